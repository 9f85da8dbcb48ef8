#pragma once

#include <QString>
#include <QStringList>

namespace qm::test {

// The program's own names that a person should never read: the stored names
// of the bulk actions and of their statuses that are no words ("markRead",
// "partiallyFailed"), and those of `symbols` that are no words either: the
// dotted symbol names ("doc.text").
[[nodiscard]] QStringList developerNames(const QStringList& symbols);

// The names of `names` that `text` holds as whole words.
[[nodiscard]] QStringList developerWordsIn(const QString& text, const QStringList& names);

} // namespace qm::test
