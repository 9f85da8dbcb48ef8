#pragma once

#include "models/EmailKey.h"
#include "models/SecondaryLabel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace qm {

class DatabaseService;
struct Email;

// The category write-backs not yet known to have reached their mailbox, one
// record per message (id, account). A record lives in the store, so it
// outlasts a failed request as well as a killed program; deleting or moving
// the message's row takes its record with it.
//
// Bound to the main thread like the store; holds no state of its own. The
// database's errors pass unchanged.
class PendingWriteBackStore
{
public:
    // One pending write, with what it must write now.
    struct Entry
    {
        qint64 revision = 0;
        EmailKey key;
        // The stored message's subject, for the log; empty without a row.
        QString subject;
        QString category;
        QList<SecondaryLabel> secondaryLabels;
        // The names the stored message carries at its provider, and the
        // version they were read at (Email::labels, Email::labelsVersion).
        QStringList labels;
        std::optional<QString> labelsVersion;
        // Failed tries in a row, and when the write is due again (none: now).
        int failures = 0;
        std::optional<QDateTime> retryAfter;
    };

    explicit PendingWriteBackStore(DatabaseService& database);

    // Records that `category` and `secondaryLabels` must reach the message's
    // mailbox, in place of any earlier record of the message, and returns
    // the new record's revision. Revisions only grow, never reused.
    qint64 record(const EmailKey& key, const QString& category, const QList<SecondaryLabel>& secondaryLabels);
    // Runs `storeRows`, the caller's writes of these messages' stored rows,
    // and records each message's category and secondary labels as `record`
    // does, in one transaction: a program stopped at any moment leaves the
    // rows with their records, or neither. The revisions, in the order of
    // `emails`.
    QList<qint64> recordWithRows(const QList<Email>& emails, const std::function<void()>& storeRows);
    // A stored message's decision.
    struct Decision
    {
        QString category;
        QList<SecondaryLabel> secondaryLabels;
    };
    // What settling a listing with the store did (agreeWithMailbox).
    struct Agreement
    {
        // Writes recorded.
        int recorded = 0;
        // Stored rows that took the category their mailbox carries.
        int taken = 0;
        // Each listed message whose stored row holds a category once
        // settled, by message id: a save of the listing must leave it.
        QHash<QString, Decision> stored;
    };

    // Every distinct decision the account's stored messages hold (those
    // with a category).
    [[nodiscard]] QList<Decision> decisions(const QUuid& accountId);
    // The stored category of each of the account's messages received from
    // `from` to `to` with no write recorded, by message id, empty for none:
    // read before a listing of that window is asked for, for
    // agreeWithMailbox.
    [[nodiscard]] QHash<QString, QString> storedCategories(const QUuid& accountId, const QDateTime& from,
                                                           const QDateTime& to);
    // Settles each copy just listed from one account's mailbox with its
    // stored row, in one transaction. A copy whose names came with their
    // version gives the row both, so that a write of the row's decision goes
    // by the listing's names. Then:
    // - The copy carries one of `userCategories` that the row does not hold:
    //   the user chose it in another client, and the row takes it with the
    //   copy's secondary labels. Not while a write of the message is
    //   recorded, nor when the row no longer holds what `before` (read
    //   before the listing was asked for) says, or `before` lacks it (a
    //   write of it was recorded then): a decision made or written here
    //   since is newer than the listing.
    // - The row holds one of `userCategories` and the copy carries none of
    //   the program's, or a prefixed name that is none of `userCategories`
    //   (which counts as the program's removed), or the row's category
    //   without the row's secondary labels: the row's category and labels
    //   are recorded to be written, unless a write of the message is
    //   recorded already, or was when the listing was asked for, or the row
    //   held another decision then (as `before` says). A category the user
    //   has deleted is not written.
    [[nodiscard]] Agreement agreeWithMailbox(const QList<Email>& copies, const QHash<QString, QString>& before,
                                             const QSet<QString>& userCategories);
    // The same rule for the messages of one account whose category labels
    // another client took off (a change feed names them, each with the
    // categories the labels named; an empty name for a label that may have
    // been one): a stored row that holds one of `userCategories` among
    // those names (or with an empty one) has its category and labels
    // recorded to be written, unless a write of the message is recorded
    // already, in one transaction. The writes recorded.
    int recordTakenOff(const QUuid& accountId, const QHash<QString, QStringList>& takenOff,
                       const QSet<QString>& userCategories);
    // Records the write of each of the account's stored rows with a category
    // that `concerned` picks, unless a write of the message is recorded
    // already, in one transaction. The writes recorded.
    int recordWhere(const QUuid& accountId, const std::function<bool(const Decision&)>& concerned);
    // Removes the record of `revision`; false when it is gone or a newer
    // record of its message replaced it.
    bool remove(qint64 revision);
    // Counts one more failed try of the record of `revision`, which is not
    // due again before `retryAfter`. Its failures so far; none when it is
    // gone or a newer record (which starts afresh) replaced it.
    std::optional<int> recordFailure(qint64 revision, const QDateTime& retryAfter);
    // The account's records, oldest first. Each carries what the store says
    // now: the stored message's category and secondary labels when its row
    // has a category, otherwise those of the record.
    [[nodiscard]] QList<Entry> pending(const QUuid& accountId);

private:
    DatabaseService& m_database;
};

} // namespace qm
