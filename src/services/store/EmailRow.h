#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace qm {

class SqliteConnection;
class SqliteStatement;

// One EmailEntity row exactly as stored, before any of it is interpreted:
// lists are still JSON text, the body is still sealed. Reads collect rows like
// this first so that the costly part, decoding and decryption, can run in
// parallel afterwards.
struct EmailRow
{
    qint64 rowId = 0;
    std::optional<QString> id;
    std::optional<QString> fromAddress;
    std::optional<QString> subject;
    std::optional<QString> snippet;
    std::optional<QString> category;
    std::optional<QString> fromName;
    std::optional<QString> conversationId;
    std::optional<QString> messageId;
    std::optional<QString> inReplyTo;
    std::optional<QString> references;
    std::optional<QString> replyTo;
    std::optional<QString> returnPath;
    std::optional<QString> authenticationResults;
    std::optional<QString> xMailer;
    std::optional<QString> phishingRisk;
    std::optional<QString> phishingLLMReason;
    std::optional<qint64> receivedDate;
    std::optional<qint64> isRead;
    std::optional<qint64> hasAttachments;
    std::optional<qint64> isSentByUser;
    std::optional<qint64> inInbox;
    std::optional<qint64> archivedAt;
    std::optional<QString> providerAccountId;
    std::optional<QByteArray> encryptedBody;
    std::optional<QString> toAddresses;
    std::optional<QString> toNames;
    std::optional<QString> ccAddresses;
    std::optional<QString> ccNames;
    std::optional<QString> labels;
    std::optional<QString> secondaryLabels;
    std::optional<QString> customLabelIds;
    std::optional<QString> extractedLinkDomains;
    std::optional<QByteArray> phishingSignalsData;
    std::optional<qint64> lastActionVerb;

    // The select list that `read` expects, for "SELECT <columns> FROM EmailEntity ...".
    [[nodiscard]] static const QString& columns();
    // The current row of a statement selecting `columns()`.
    [[nodiscard]] static EmailRow read(const SqliteStatement& statement);
    // "SELECT <columns> FROM EmailEntity <clauses>" with the parameters bound
    // by `bind`; every row, in the order the query gives.
    [[nodiscard]] static QList<EmailRow> select(SqliteConnection& connection, const QString& clauses,
                                                const std::function<void(SqliteStatement&)>& bind);
};

} // namespace qm
