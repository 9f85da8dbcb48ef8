#pragma once

#include "platform/sqlite/SqliteStatement.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

namespace qm {

class SqliteConnection;

// Keeps message rows attached to live accounts, on the write connection
// inside a transaction the caller holds.
//
// A message is stored once per account: the pair (id, account) is its
// identity. Moving a row onto an account that already holds the same message
// makes two rows of one pair; the better of the two is kept by the ranking
// of duplicates (a category first, then in the inbox, then the later
// received date, then the older row) and the other is deleted.
class EmailReassociation
{
public:
    struct OrphanCounts
    {
        qint64 reassociated = 0;
        qint64 deduplicated = 0;
        qint64 deleted = 0;
        // Tasks of re-pointed rows that followed their message.
        qint64 tasks = 0;
    };

    EmailReassociation(SqliteConnection& connection, QDateTime now);

    // Moves every row of `from` to `to`; returns the number of rows now held
    // by `to` that came from `from`. Adds the rows a clash removed to `removed`.
    qint64 moveAll(const QUuid& from, const QUuid& to, qint64* removed);

    // Rows of accounts outside `activeAccountIds` go to the account whose
    // address (lower-case key) is among their recipients, else their sender,
    // and their tasks with them; rows that match no account are deleted,
    // their tasks left as they are. Rows whose account id cannot be read are
    // left alone.
    [[nodiscard]] OrphanCounts attachOrphans(const QSet<QUuid>& activeAccountIds,
                                             const QHash<QString, QUuid>& accountsByEmail);

    // Surplus rows over all (id, account) pairs.
    [[nodiscard]] qint64 duplicateCount();
    // Deletes every row but the best of each (id, account) pair; returns how many.
    qint64 deduplicate();

private:
    // Moves one row; false when the row lost a clash and was deleted instead.
    bool move(qint64 rowId, const QUuid& to, qint64* removed);

    SqliteConnection& m_connection;
    QDateTime m_now;
    SqliteStatement m_findClash;
    SqliteStatement m_better;
    SqliteStatement m_delete;
    SqliteStatement m_repoint;
    // Moves the tasks of a message to the account its row moves to.
    SqliteStatement m_moveTasks;
};

} // namespace qm
