#include "services/mail/gmail/GmailLabelCache.h"

#include "services/mail/MailboxNames.h"
#include "services/mail/gmail/GmailLabel.h"

namespace qm {

GmailLabelCache::GmailLabelCache(Clock clock)
    : m_clock(std::move(clock))
{
}

namespace {

bool isProgramName(const QString& name)
{
    return name.startsWith(MailboxNames::categoryPrefix) || name.startsWith(MailboxNames::labelPrefix);
}

} // namespace

void GmailLabelCache::setLabels(const LabelMap& labels, const QUuid& accountId)
{
    LabelMap& table = m_cache[accountId];
    for (auto label = labels.cbegin(); label != labels.cend(); ++label) {
        const auto known = table.constFind(label.key());
        if (known != table.cend() && *known != label.value() && isProgramName(*known)
            && !m_renamed[accountId].contains(*known))
            m_renamed[accountId].append(*known);
        table.insert(label.key(), label.value());
    }
    m_timestamps.insert(accountId, m_clock.now());
}

QStringList GmailLabelCache::takeRenamed(const QUuid& accountId)
{
    return m_renamed.take(accountId);
}

void GmailLabelCache::setLabels(const QList<GmailLabel>& labels, const QUuid& accountId)
{
    LabelMap table;
    for (const GmailLabel& label : labels)
        table.insert(label.id, label.name);
    setLabels(table, accountId);
}

void GmailLabelCache::addLabel(const GmailLabel& label, const QUuid& accountId)
{
    const auto table = m_cache.find(accountId);
    if (table != m_cache.end())
        table->insert(label.id, label.name);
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
