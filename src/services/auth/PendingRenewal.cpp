#include "services/auth/PendingRenewal.h"

#include "core/PendingWait.h"

#include <QCoroSignal>

namespace qm {

void PendingRenewal::succeed(const EmailAccount& renewed)
{
    m_renewed = renewed;
    finish();
}

void PendingRenewal::fail(std::exception_ptr failure)
{
    m_failure = std::move(failure);
    finish();
}

void PendingRenewal::finish()
{
    m_isFinished = true;
    // Emitted once only: QCoro resumes signal waiters through queued calls.
    Q_EMIT finished();
}

EmailAccount PendingRenewal::outcome() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    return *m_renewed;
}

QCoro::Task<EmailAccount> PendingRenewal::wait(std::shared_ptr<PendingRenewal> renewal)
{
    if (!renewal->m_isFinished) {
        const PendingWait pending;
        co_await qCoro(renewal.get(), &PendingRenewal::finished);
    }
    co_return renewal->outcome();
}

} // namespace qm
