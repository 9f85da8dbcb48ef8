/*
 * Copies a result row out of SQLite into one buffer plus a small table of cells, so the row stays
 * usable after the statement steps on. Reading fills the cells with type, integer value, offset
 * and size; the accessors then only look up a cell and return a view or a decoded copy. The select
 * list, the cell table and the column enum share one order, and the accessors depend on it.
 */
#include "services/store/EmailRow.h"

#include "platform/sqlite/SqliteConnection.h"

#include <QHashFunctions>

#include <cstring>

using namespace Qt::StringLiterals;

namespace qm {

// A column's place in this list must equal its value in `Column`, because cells are read and
// looked up by that number. `references` is quoted because it is an SQL keyword.
const QString& EmailRow::columns()
{
    static const QString list =
        u"rowid, id, fromAddress, subject, snippet, category, fromName, conversationId, messageId, inReplyTo, "
        u"\"references\", replyTo, returnPath, authenticationResults, xMailer, phishingRisk, phishingLLMReason, "
        u"receivedDate, isRead, hasAttachments, isSentByUser, inInbox, archivedAt, providerAccountId, "
        u"encryptedBody, toAddresses, toNames, ccAddresses, ccNames, labels, secondaryLabels, customLabelIds, "
        u"extractedLinkDomains, phishingSignalsData, lastActionVerb, bodyFormat, labelsVersion"_s;
    return list;
}

EmailRow EmailRow::read(const SqliteStatement& statement)
{
    EmailRow row;
    row.readFrom(statement);
    return row;
}

void EmailRow::readFrom(const SqliteStatement& statement)
{
    EmailRow& row = *this;
    // Each value is asked of SQLite once: the full read waits for this
    // thread, and its calls into SQLite are most of what it does. A value's
    // bytes stay in place until the statement steps on.
    std::array<const char*, std::size_t(Column::count)> values{};
    qsizetype total = 0;
    // The first pass measures and the second copies, so the buffer is sized once. A text of 5
    // bytes followed by a blob of 300 get offsets 0 and 5, and the total is 305.
    for (std::size_t c = 0; c < row.m_cells.size(); ++c) {
        Cell& cell = row.m_cells[c];
        // A recycled row still holds the previous row's cells, so each is cleared first.
        cell = Cell();
        cell.type = statement.columnType(int(c));
        if (cell.type == SqliteType::integer) {
            cell.integer = statement.integer(int(c));
        } else if (cell.type == SqliteType::text || cell.type == SqliteType::blob) {
            const QByteArrayView value = statement.bytes(int(c));
            values[c] = value.data();
            cell.offset = total;
            cell.size = value.size();
            total += cell.size;
        }
    }
    row.m_data.resize(total);
    char* out = row.m_data.data();
    for (std::size_t c = 0; c < row.m_cells.size(); ++c) {
        const Cell& cell = row.m_cells[c];
        // Empty values are skipped, as their source pointer may be null.
        if (cell.size > 0)
            std::memcpy(out + cell.offset, values[c], std::size_t(cell.size));
    }
}

size_t EmailRow::stamp() const
{
    size_t digest = qHashBits(m_data.constData(), size_t(m_data.size()), QHashSeed::globalSeed());
    // Type and size go into the digest besides the bytes, so "ab" followed by "c" is not hashed as
    // the same input as "a" followed by "bc", though the joined buffers are equal.
    for (const Cell& cell : m_cells)
        digest = qHashMulti(digest, int(cell.type), cell.integer, cell.size);
    return digest;
}

SqliteStatement EmailRow::prepareSelect(SqliteConnection& connection, const QString& clauses)
{
    return connection.prepare(u"SELECT "_s + columns() + u" FROM EmailEntity "_s + clauses);
}

std::optional<qint64> EmailRow::integer(Column column) const
{
    const Cell& cell = m_cells[std::size_t(column)];
    if (cell.type != SqliteType::integer)
        return std::nullopt;
    return cell.integer;
}

std::optional<QByteArrayView> EmailRow::bytes(Column column) const
{
    const Cell& cell = m_cells[std::size_t(column)];
    if (cell.type != SqliteType::text && cell.type != SqliteType::blob)
        return std::nullopt;
    // The view points into `m_data`, so it must not be used after `readFrom` has refilled this
    // row.
    return QByteArrayView(m_data.constData() + cell.offset, cell.size);
}

std::optional<QString> EmailRow::text(Column column) const
{
    const std::optional<QByteArrayView> bytes = utf8(column);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::optional<QByteArrayView> EmailRow::utf8(Column column) const
{
    const Cell& cell = m_cells[std::size_t(column)];
    if (cell.type != SqliteType::text)
        return std::nullopt;
    return QByteArrayView(m_data.constData() + cell.offset, cell.size);
}

} // namespace qm
