#include "fakes/RecordingSleeper.h"

namespace qm::test {

namespace {

QCoro::Task<void> noWait(CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return;
}

} // namespace

RecordingSleeper::RecordingSleeper()
    : m_waits(std::make_shared<QList<std::chrono::milliseconds>>())
{
}

RecordingSleeper::RecordingSleeper(ManualClock clock)
    : m_waits(std::make_shared<QList<std::chrono::milliseconds>>())
    , m_clock(std::move(clock))
{
}

Sleeper RecordingSleeper::sleeper() const
{
    return Sleeper([waits = m_waits, clock = m_clock](std::chrono::milliseconds duration, CancelToken cancel) mutable {
        waits->append(duration);
        if (clock && !cancel.isCancelled() && duration.count() > 0)
            clock->set(clock->now().addMSecs(duration.count()));
        return noWait(std::move(cancel));
    });
}

} // namespace qm::test
