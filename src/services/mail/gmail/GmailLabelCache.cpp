#include "services/mail/gmail/GmailLabelCache.h"

namespace qm {

GmailLabelCache::GmailLabelCache(Clock clock)
    : m_clock(std::move(clock))
{
}

void GmailLabelCache::setLabels(const LabelMap& labels, const QUuid& accountId)
{
    m_cache.insert(accountId, labels);
    m_timestamps.insert(accountId, m_clock.now());
}

GmailLabelCache::LabelMap GmailLabelCache::labels(const QUuid& accountId) const
{
    return m_cache.value(accountId);
}

bool GmailLabelCache::needsRefresh(const QUuid& accountId) const
{
    const auto stamp = m_timestamps.constFind(accountId);
    if (stamp == m_timestamps.constEnd())
        return true;
    return stamp->msecsTo(m_clock.now()) >= std::chrono::milliseconds(expiry).count();
}

} // namespace qm
