#pragma once

#include "ManualClock.h"

#include "platform/Sleeper.h"

#include <QList>

#include <chrono>
#include <memory>
#include <optional>

namespace qm::test {

// A Sleeper for retry logic under test: records each wait and returns at once
// (still throwing when the token is cancelled, as the real one does). Given a
// clock, each wait moves it forward by the time waited: virtual time.
class RecordingSleeper
{
public:
    RecordingSleeper();
    explicit RecordingSleeper(ManualClock clock);

    [[nodiscard]] Sleeper sleeper() const;
    [[nodiscard]] QList<std::chrono::milliseconds> waits() const { return *m_waits; }

private:
    std::shared_ptr<QList<std::chrono::milliseconds>> m_waits;
    std::optional<ManualClock> m_clock;
};

} // namespace qm::test
