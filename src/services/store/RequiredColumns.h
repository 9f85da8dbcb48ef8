#pragma once

#include "core/EnumTable.h"
#include "platform/sqlite/SqliteStatement.h"
#include "services/store/StoredColumn.h"

namespace qm {

// Reads the columns that a stored entity cannot do without. A missing or
// unreadable value throws the store's own `StoreError::invalidEntityData()`,
// which the store catches to skip that one row with its own message.
template <typename StoreError>
class RequiredColumns
{
public:
    explicit RequiredColumns(const SqliteStatement& row)
        : m_row(row)
    {
    }

    [[nodiscard]] QString text(int column) const { return present(m_row.optionalText(column)); }
    [[nodiscard]] qint64 integer(int column) const { return present(m_row.optionalInteger(column)); }
    [[nodiscard]] bool boolean(int column) const { return present(m_row.optionalBool(column)); }
    [[nodiscard]] QUuid uuid(int column) const { return present(StoredColumn::uuid(m_row, column)); }
    [[nodiscard]] QDateTime date(int column) const { return present(StoredColumn::date(m_row, column)); }

    // A case stored as its raw text.
    template <typename E>
    [[nodiscard]] E enumeration(int column) const
    {
        const std::optional<QString> text = m_row.optionalText(column);
        return present(text ? enumFromString<E>(*text) : std::nullopt);
    }

    // A case stored as a number, read back by `fromCode`.
    template <typename E>
    [[nodiscard]] E code(int column, std::optional<E> (*fromCode)(qint64)) const
    {
        const std::optional<qint64> code = m_row.optionalInteger(column);
        return present(code ? fromCode(*code) : std::nullopt);
    }

private:
    template <typename T>
    [[nodiscard]] static T present(const std::optional<T>& value)
    {
        if (!value)
            throw StoreError::invalidEntityData();
        return *value;
    }

    const SqliteStatement& m_row;
};

} // namespace qm
