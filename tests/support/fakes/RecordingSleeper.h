#pragma once

#include "platform/Sleeper.h"

#include <QList>

#include <chrono>
#include <memory>

namespace qm::test {

// A Sleeper for retry logic under test: records each wait and returns at once
// (still throwing when the token is cancelled, as the real one does).
class RecordingSleeper
{
public:
    RecordingSleeper();

    [[nodiscard]] Sleeper sleeper() const;
    [[nodiscard]] QList<std::chrono::milliseconds> waits() const { return *m_waits; }

private:
    std::shared_ptr<QList<std::chrono::milliseconds>> m_waits;
};

} // namespace qm::test
