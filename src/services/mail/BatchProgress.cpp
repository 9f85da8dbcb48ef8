#include "services/mail/BatchProgress.h"

#include "services/mail/BatchActionOutcome.h"

namespace qm {

BatchProgress::BatchProgress(BatchListener listener)
    : m_listener(std::move(listener))
{
}

void BatchProgress::sending(const QStringList& ids) const
{
    if (m_listener.sending)
        m_listener.sending(ids);
}

void BatchProgress::report(const BatchActionOutcome& outcome)
{
    if (m_listener.succeeded && outcome.succeeded.size() > m_reported)
        m_listener.succeeded(outcome.succeeded.mid(m_reported));
    skip(outcome);
}

void BatchProgress::skip(const BatchActionOutcome& outcome)
{
    m_reported = outcome.succeeded.size();
}

} // namespace qm
