#pragma once

#include "models/Email.h"
#include "platform/sqlite/SqliteStatement.h"
#include "services/store/EmailRowCodec.h"

#include <QDateTime>
#include <QSet>
#include <QUuid>

namespace qm {

class SqliteConnection;

// The writes of message rows on the write connection, inside a transaction
// the caller holds. One writer serves a whole batch: its statements are
// prepared once, and every row it writes carries the same `now`.
class EmailRowWriter
{
public:
    // How a report of the inbox state moved `archivedAt`.
    enum class InboxChange { none, archived, returned };

    // `activeAccountIds`: the accounts whose rows a save must never take over.
    // While it is empty no account is known to be gone, so no row is taken.
    EmailRowWriter(SqliteConnection& connection, QSet<QUuid> activeAccountIds, QDateTime now);

    // Inserts the message's row or updates the one stored for its (id,
    // account) pair. A row of the same message id left behind by an account
    // that is no longer active is taken over instead of inserting, and keeps
    // its labels when the message brings no category.
    void save(const Email& email, const QByteArray& sealedBody);

    // Saves a copy just fetched from the provider over its own row. Where the
    // copy brings no category, secondary labels, custom labels or phishing
    // verdict, the row keeps its own: they are decisions made here, which the
    // provider never sends back. The inbox flag and `archivedAt` move as
    // `updateInboxStatus` moves them; a copy that does not say whether it is
    // in the inbox leaves both. Without a row of its own the copy is saved as
    // `save` saves it.
    void saveFetched(const Email& email, const QByteArray& sealedBody);

    // Copies read state, provider labels and inbox state onto the stored row.
    // Throws DatabaseError::emailNotFound when there is no row for the pair.
    void updateMetadata(const Email& email);

    // Records one report of whether the message is in the inbox. Throws
    // DatabaseError::emailNotFound when there is no row for the pair.
    InboxChange updateInboxStatus(const QString& emailId, const QUuid& accountId, bool inInbox);

    // Throws DatabaseError::emailNotFound when there is no row for the pair.
    void deleteEmail(const QString& emailId, const QUuid& accountId);

private:
    struct StoredRow
    {
        qint64 rowId = 0;
        std::optional<qint64> inInbox;
        std::optional<qint64> archivedAt;
    };

    [[nodiscard]] std::optional<StoredRow> findPair(const QString& emailId, const QUuid& accountId);
    [[nodiscard]] std::optional<qint64> findLeftBehind(const QString& emailId, const QUuid& accountId,
                                                       std::optional<QString>* category,
                                                       std::optional<QString>* secondaryLabels,
                                                       std::optional<QString>* customLabelIds);
    // The local decisions of a stored row, in their stored form.
    struct StoredDecisions
    {
        EmailRowCodec::LabelColumns labels;
        std::optional<QString> phishingRisk;
        std::optional<QString> phishingLLMReason;
        std::optional<QByteArray> phishingSignalsData;
    };

    [[nodiscard]] StoredDecisions findDecisions(qint64 rowId);
    // `merged` takes the inbox state that the report of `fetched` leaves on `row`.
    void mergeInboxState(const StoredRow& row, const Email& fetched, Email* merged) const;
    void writeRow(qint64 rowId, const Email& email, const QByteArray& sealedBody,
                  const EmailRowCodec::LabelColumns& labels);
    [[nodiscard]] InboxChange applyInboxReport(const StoredRow& row, bool inInbox,
                                               std::optional<qint64>* archivedAt) const;

    SqliteConnection& m_connection;
    QSet<QUuid> m_activeAccountIds;
    QDateTime m_now;
    SqliteStatement m_findPair;
    SqliteStatement m_findOther;
    SqliteStatement m_insert;
    SqliteStatement m_update;
    SqliteStatement m_findDecisions;
    SqliteStatement m_restorePhishing;
};

} // namespace qm
