#pragma once

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qm {

class SqliteStatement;

// Column values in the forms every store writes them, read from the current
// row. A value that is missing or unreadable gives none (or an empty list);
// each store decides whether that skips the row.
namespace StoredColumn {

// An id written as text, in either letter case.
[[nodiscard]] std::optional<QUuid> uuid(const SqliteStatement& row, int column);
// A date that is present and valid.
[[nodiscard]] std::optional<QDateTime> date(const SqliteStatement& row, int column);
// A list of texts in its stored form; empty when missing or unreadable.
[[nodiscard]] QStringList textList(const SqliteStatement& row, int column);

} // namespace StoredColumn

} // namespace qm
