#pragma once

#include <QTimer>

#include <algorithm>
#include <chrono>

#include <time.h>

namespace qm::bench {

// The longest stretch the main thread held on to between two turns of its
// event loop while measuring, in wall time and in the thread's CPU time over
// that stretch: a tick every millisecond, and a late tick means the thread
// was busy. Work that blocks the loop without an event turn shows whole.
// On a loaded machine the longest stretch in wall time may be one where the
// thread waited for a processor; the most CPU time of any stretch is kept as
// well.
class MainThreadStalls
{
public:
    MainThreadStalls()
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(std::chrono::milliseconds(1));
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { tick(); });
    }

    // Measures from now on, keeping the longest stretch seen so far.
    void start()
    {
        m_lastWall = now(CLOCK_MONOTONIC);
        m_lastCpu = now(CLOCK_THREAD_CPUTIME_ID);
        m_ticks.start();
    }
    // Ends the stretch going on (the work may end without another turn).
    void stop()
    {
        tick();
        m_ticks.stop();
    }

    [[nodiscard]] double longestMs() const { return double(m_longestWall) / 1e6; }
    [[nodiscard]] double longestCpuMs() const { return double(m_longestCpu) / 1e6; }
    [[nodiscard]] double busiestCpuMs() const { return double(m_busiestCpu) / 1e6; }

private:
    static qint64 now(clockid_t clock)
    {
        timespec time{};
        clock_gettime(clock, &time);
        return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    }

    void tick()
    {
        const qint64 wall = now(CLOCK_MONOTONIC);
        const qint64 cpu = now(CLOCK_THREAD_CPUTIME_ID);
        if (wall - m_lastWall > m_longestWall) {
            m_longestWall = wall - m_lastWall;
            m_longestCpu = cpu - m_lastCpu;
        }
        m_busiestCpu = std::max(m_busiestCpu, cpu - m_lastCpu);
        m_lastWall = wall;
        m_lastCpu = cpu;
    }

    QTimer m_ticks;
    qint64 m_lastWall = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestWall = 0;
    qint64 m_longestCpu = 0;
    qint64 m_busiestCpu = 0;
};

} // namespace qm::bench
