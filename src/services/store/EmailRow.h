#pragma once

#include "platform/sqlite/SqliteStatement.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace qm {

class SqliteConnection;

// One EmailEntity row exactly as stored, before any of it is interpreted:
// text still UTF-8, lists still JSON, the body still sealed. Reads collect
// rows like this (one allocation per row) so that the costly part, decoding
// and decryption, can run on other threads while reading goes on.
class EmailRow
{
public:
    // The columns in select order.
    enum class Column {
        rowId,
        id,
        fromAddress,
        subject,
        snippet,
        category,
        fromName,
        conversationId,
        messageId,
        inReplyTo,
        references,
        replyTo,
        returnPath,
        authenticationResults,
        xMailer,
        phishingRisk,
        phishingLLMReason,
        receivedDate,
        isRead,
        hasAttachments,
        isSentByUser,
        inInbox,
        archivedAt,
        providerAccountId,
        encryptedBody,
        toAddresses,
        toNames,
        ccAddresses,
        ccNames,
        labels,
        secondaryLabels,
        customLabelIds,
        extractedLinkDomains,
        phishingSignalsData,
        lastActionVerb,
        bodyFormat,
        labelsVersion,
        count
    };

    // The select list that `read` expects, for "SELECT <columns> FROM EmailEntity ...".
    [[nodiscard]] static const QString& columns();
    // The current row of a statement selecting `columns()`.
    [[nodiscard]] static EmailRow read(const SqliteStatement& statement);
    // Replaces this row by the statement's current one, reusing the storage
    // this row already holds: long reads recycle their rows.
    void readFrom(const SqliteStatement& statement);
    // "SELECT <columns> FROM EmailEntity <clauses>", ready for its parameters.
    [[nodiscard]] static SqliteStatement prepareSelect(SqliteConnection& connection, const QString& clauses);

    // None when the value is NULL or of another storage class.
    [[nodiscard]] std::optional<qint64> integer(Column column) const;
    [[nodiscard]] std::optional<QString> text(Column column) const;
    // The UTF-8 bytes `text` would decode, valid while the row lives.
    [[nodiscard]] std::optional<QByteArrayView> utf8(Column column) const;
    // The stored bytes of a text or blob value, valid while the row lives.
    [[nodiscard]] std::optional<QByteArrayView> bytes(Column column) const;
    // A 64-bit digest of every value the row holds, its id and sealed body
    // included: a row read again with the same stamp converts to the same
    // message.
    [[nodiscard]] size_t stamp() const;

private:
    struct Cell
    {
        SqliteType type = SqliteType::null;
        qint64 integer = 0;
        qsizetype offset = 0;
        qsizetype size = 0;
    };

    QByteArray m_data;
    std::array<Cell, std::size_t(Column::count)> m_cells{};
};

} // namespace qm
