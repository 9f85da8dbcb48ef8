#include "services/store/StoredColumn.h"

#include "core/JsonCoding.h"
#include "platform/sqlite/SqliteStatement.h"
#include "services/store/StoredTextList.h"

namespace qm::StoredColumn {

std::optional<QUuid> uuid(const SqliteStatement& row, int column)
{
    const std::optional<QString> text = row.optionalText(column);
    return text ? json::parseUuid(*text) : std::nullopt;
}

std::optional<QDateTime> date(const SqliteStatement& row, int column)
{
    std::optional<QDateTime> date = row.optionalDate(column);
    if (!date || !date->isValid())
        return std::nullopt;
    return date;
}

QStringList textList(const SqliteStatement& row, int column)
{
    return StoredTextList::decode(row.optionalText(column)).value_or(QStringList());
}

} // namespace qm::StoredColumn
