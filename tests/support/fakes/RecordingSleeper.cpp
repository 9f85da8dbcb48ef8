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

Sleeper RecordingSleeper::sleeper() const
{
    return Sleeper([waits = m_waits](std::chrono::milliseconds duration, CancelToken cancel) {
        waits->append(duration);
        return noWait(std::move(cancel));
    });
}

} // namespace qm::test
