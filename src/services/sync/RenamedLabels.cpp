#include "services/sync/RenamedLabels.h"

#include "core/EnumTable.h"
#include "services/mail/MailboxNames.h"

#include <algorithm>

namespace qm {

RenamedLabels::RenamedLabels(const QStringList& names)
{
    for (const QString& name : names) {
        if (name.startsWith(MailboxNames::categoryPrefix)) {
            m_categories.insert(name.mid(MailboxNames::categoryPrefix.size()));
            continue;
        }
        if (!name.startsWith(MailboxNames::labelPrefix))
            continue;
        const auto label = enumFromString<SecondaryLabel>(QStringView(name).mid(MailboxNames::labelPrefix.size()));
        if (label && !m_labels.contains(*label))
            m_labels.append(*label);
    }
}

bool RenamedLabels::isEmpty() const
{
    return m_categories.isEmpty() && m_labels.isEmpty();
}

bool RenamedLabels::concern(const PendingWriteBackStore::Decision& decision) const
{
    if (m_categories.contains(decision.category))
        return true;
    return std::any_of(decision.secondaryLabels.cbegin(), decision.secondaryLabels.cend(),
                       [this](SecondaryLabel label) { return m_labels.contains(label); });
}

} // namespace qm
