#pragma once

#include "core/Clock.h"

#include <memory>

namespace qm::test {

// A clock that stands still until the test moves it. Copies of `clock()` all
// follow the same time.
class ManualClock
{
public:
    explicit ManualClock(const QDateTime& start)
        : m_now(std::make_shared<QDateTime>(start))
    {
    }

    [[nodiscard]] Clock clock() const
    {
        return Clock([now = m_now] { return *now; });
    }
    [[nodiscard]] QDateTime now() const { return *m_now; }
    void set(const QDateTime& at) { *m_now = at; }
    void advance(qint64 seconds) { *m_now = m_now->addSecs(seconds); }

private:
    std::shared_ptr<QDateTime> m_now;
};

} // namespace qm::test
