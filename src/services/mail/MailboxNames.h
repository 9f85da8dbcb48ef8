#pragma once

#include "models/SecondaryLabel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// The names the program writes into a user's mailbox (Outlook categories,
// Gmail labels) and their reading back. A primary category is written as
// "Quillmarsh-" + its name exactly as the user wrote it, a secondary label as
// "QM-" + its display name. Names with neither prefix are the user's and are
// never interpreted. Prefixes are matched case-sensitively, untrimmed.
namespace MailboxNames {

inline constexpr QStringView categoryPrefix = u"Quillmarsh-";
inline constexpr QStringView labelPrefix = u"QM-";

struct CategoryNames
{
    // The first prefixed category name without its prefix (possibly empty);
    // none when no name has the prefix.
    std::optional<QString> category;
    // Every "QM-" name that is exactly a label's display name, in order,
    // repeats kept; other "QM-" names are skipped.
    QList<SecondaryLabel> secondaryLabels;

    friend bool operator==(const CategoryNames&, const CategoryNames&) = default;
};

[[nodiscard]] CategoryNames parseCategoryNames(const QStringList& names);

// The name without one program prefix, the category prefix tested first.
[[nodiscard]] QString stripCategoryPrefix(const QString& name);

} // namespace MailboxNames

} // namespace qm
