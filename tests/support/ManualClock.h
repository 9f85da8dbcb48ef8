#pragma once

#include "core/Clock.h"

#include <memory>
#include <mutex>

namespace qm::test {

// A clock that stands still until the test moves it. Copies of `clock()` all
// follow the same time. It may be moved from a fake server's thread while
// the program waits for an answer.
class ManualClock
{
public:
    explicit ManualClock(const QDateTime& start)
        : m_time(std::make_shared<Time>(start))
    {
    }

    [[nodiscard]] Clock clock() const
    {
        return Clock([time = m_time] { return time->get(); });
    }
    [[nodiscard]] QDateTime now() const { return m_time->get(); }
    void set(const QDateTime& at) { m_time->set(at); }
    void advance(qint64 seconds) { m_time->advance(seconds); }

private:
    class Time
    {
    public:
        explicit Time(QDateTime at)
            : m_at(std::move(at))
        {
        }
        [[nodiscard]] QDateTime get()
        {
            std::lock_guard lock(m_mutex);
            return m_at;
        }
        void set(const QDateTime& at)
        {
            std::lock_guard lock(m_mutex);
            m_at = at;
        }
        void advance(qint64 seconds)
        {
            std::lock_guard lock(m_mutex);
            m_at = m_at.addSecs(seconds);
        }

    private:
        std::mutex m_mutex;
        QDateTime m_at;
    };

    std::shared_ptr<Time> m_time;
};

} // namespace qm::test
