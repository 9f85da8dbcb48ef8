#include "services/mail/MailboxNames.h"

namespace qm::MailboxNames {

CategoryNames parseCategoryNames(const QStringList& names)
{
    CategoryNames result;
    for (const QString& name : names) {
        if (!result.category && name.startsWith(categoryPrefix))
            result.category = name.mid(categoryPrefix.size());
        if (!name.startsWith(labelPrefix))
            continue;
        if (const auto label = enumFromString<SecondaryLabel>(name.mid(labelPrefix.size())))
            result.secondaryLabels.append(*label);
    }
    return result;
}

QString stripCategoryPrefix(const QString& name)
{
    if (name.startsWith(categoryPrefix))
        return name.mid(categoryPrefix.size());
    if (name.startsWith(labelPrefix))
        return name.mid(labelPrefix.size());
    return name;
}

} // namespace qm::MailboxNames
