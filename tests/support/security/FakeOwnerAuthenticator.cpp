#include "security/FakeOwnerAuthenticator.h"

namespace qm::test {

QCoro::Task<OwnerAuthenticationResult> FakeOwnerAuthenticator::authenticate(QString reason)
{
    m_reasons.append(reason);
    co_return m_queued.isEmpty() ? m_default : m_queued.takeFirst();
}

} // namespace qm::test
