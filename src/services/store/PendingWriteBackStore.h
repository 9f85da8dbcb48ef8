#pragma once

#include "models/EmailKey.h"
#include "models/SecondaryLabel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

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
    // For each copy just listed from its mailbox whose stored row holds what
    // the mailbox does not carry (a category where the copy has none of the
    // program's, or secondary labels where the copy has the same category
    // and none), records the row's category and labels to be written, unless
    // a write of the message is recorded already. A copy that carries another
    // category is another decision, made elsewhere, and is left alone. One
    // transaction; returns how many were recorded.
    int recordWhereMailboxLacks(const QList<Email>& copies);
    // Removes the record of `revision`; false when it is gone or a newer
    // record of its message replaced it.
    bool remove(qint64 revision);
    // The account's records, oldest first. Each carries what the store says
    // now: the stored message's category and secondary labels when its row
    // has a category, otherwise those of the record.
    [[nodiscard]] QList<Entry> pending(const QUuid& accountId);

private:
    DatabaseService& m_database;
};

} // namespace qm
