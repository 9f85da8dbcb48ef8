#include "services/mail/BatchProgress.h"

#include "services/mail/BatchActionOutcome.h"

namespace qm {

BatchProgress::BatchProgress(BatchSucceeded listener)
    : m_listener(std::move(listener))
{
}

void BatchProgress::report(const BatchActionOutcome& outcome)
{
    if (m_listener && outcome.succeeded.size() > m_reported)
        m_listener(outcome.succeeded.mid(m_reported));
    skip(outcome);
}

void BatchProgress::skip(const BatchActionOutcome& outcome)
{
    m_reported = outcome.succeeded.size();
}

} // namespace qm
