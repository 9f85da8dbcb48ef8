/*
 * Moves message rows between accounts by updating them in place, and settles the case where the
 * target account already holds the same message. The bulk move and the adoption of orphans first
 * collect the rows they need, then hand them one by one to `move`, which keeps the better row of a
 * clashing pair. Duplicates within one account are counted and deleted by set-wide statements
 * instead. Both ways of removing duplicates sort by the same ranking text, so they agree on which
 * row survives. The prepared member statements are shared between calls, so each use resets and
 * binds them again.
 */
#include "services/store/EmailReassociation.h"

#include "core/JsonCoding.h"
#include "platform/sqlite/SqliteConnection.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Best row first. A missing inbox flag ranks as false here.
const QString ranking = u"(category IS NOT NULL AND category <> '') DESC, (inInbox IS 1) DESC, "
                        u"receivedDate IS NULL, receivedDate DESC, rowid ASC"_s;

// What is needed to place one orphan once the scan is over. `account` is the account the row
// leaves, which the update of its tasks has to match.
struct OrphanCandidate
{
    qint64 rowId = 0;
    QString id;
    QUuid account;
    std::optional<QString> toAddresses;
    std::optional<QString> fromAddress;
};

// The recipients as texts; none when the stored list is not a list of texts.
std::optional<QStringList> recipientAddresses(const std::optional<QString>& stored)
{
    // A NULL column counts as unreadable, which is not the same as an empty list: for `[]` this
    // returns an empty list, and the sender is still tried.
    if (!stored)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (!document.isArray())
        return std::nullopt;
    QStringList addresses;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        addresses.append(value.toString());
    }
    return addresses;
}

// The first recipient in stored order that belongs to a known account wins; the sender is
// consulted only when no recipient matched. Addresses are lowered before the lookup because the
// keys of the map are lower case.
std::optional<QUuid> matchingAccount(const OrphanCandidate& row, const QStringList& recipients,
                                     const QHash<QString, QUuid>& accountsByEmail)
{
    for (const QString& address : recipients) {
        const auto hit = accountsByEmail.constFind(address.toLower());
        if (hit != accountsByEmail.cend())
            return *hit;
    }
    if (row.fromAddress) {
        const auto hit = accountsByEmail.constFind(row.fromAddress->toLower());
        if (hit != accountsByEmail.cend())
            return *hit;
    }
    return std::nullopt;
}

} // namespace

// The statements are prepared once here and bound anew for each row. `now` is fixed for the
// object's lifetime, so rows and tasks changed through it carry the same time.
EmailReassociation::EmailReassociation(SqliteConnection& connection, QDateTime now)
    : m_connection(connection)
    , m_now(std::move(now))
    , m_findClash(connection.prepare(u"SELECT other.rowid FROM EmailEntity AS moving JOIN EmailEntity AS other "
                                     u"ON other.id = moving.id AND other.providerAccountId = ? "
                                     u"AND other.rowid <> moving.rowid WHERE moving.rowid = ?"_s))
    , m_better(connection.prepare(u"SELECT rowid FROM EmailEntity WHERE rowid IN (?, ?) ORDER BY "_s + ranking
                                  + u" LIMIT 1"_s))
    , m_delete(connection.prepare(u"DELETE FROM EmailEntity WHERE rowid = ?"_s))
    , m_repoint(connection.prepare(u"UPDATE EmailEntity SET providerAccountId = ?, lastSyncedAt = ? WHERE rowid = ?"_s))
    , m_moveTasks(connection.prepare(u"UPDATE TaskEntity SET providerAccountId = ?, modifiedDate = ? "
                                     u"WHERE emailId = ? AND providerAccountId = ?"_s))
{
}

bool EmailReassociation::move(qint64 rowId, const QUuid& to, qint64* removed)
{
    m_findClash.reset();
    // The order follows the placeholders in the query: the target account stands in the join
    // condition, the moving row in the final WHERE.
    m_findClash.bindAll(to, rowId);
    if (m_findClash.step()) {
        const qint64 clash = m_findClash.integer(0);
        m_better.reset();
        m_better.bindAll(rowId, clash);
        m_better.step();
        // If row 12 moves to an account that holds the same message as row 7 and row 7 ranks
        // better, `keep` is 7, row 12 is deleted and the result is false. If row 12 ranks better,
        // row 7 is deleted first and row 12 is re-pointed below.
        const qint64 keep = m_better.integer(0);
        m_delete.reset();
        m_delete.bindAll(keep == rowId ? clash : rowId);
        m_delete.run();
        ++*removed;
        if (keep != rowId)
            return false;
    }
    m_repoint.reset();
    m_repoint.bindAll(to, m_now, rowId);
    m_repoint.run();
    return true;
}

qint64 EmailReassociation::moveAll(const QUuid& from, const QUuid& to, qint64* removed)
{
    // The ids are collected before the first move, because `move` changes the column this query
    // filters on and may delete rows.
    QList<qint64> rowIds;
    SqliteStatement rows = m_connection.prepare(u"SELECT rowid FROM EmailEntity WHERE providerAccountId = ?"_s);
    rows.bindAll(from);
    while (rows.step())
        rowIds.append(rows.integer(0));

    qint64 moved = 0;
    for (const qint64 rowId : rowIds)
        moved += move(rowId, to, removed) ? 1 : 0;
    return moved;
}

EmailReassociation::OrphanCounts EmailReassociation::attachOrphans(const QSet<QUuid>& activeAccountIds,
                                                                   const QHash<QString, QUuid>& accountsByEmail)
{
    // Collected first: the rows change while they are worked through.
    // The accounts come from the account index; only the orphans' own rows
    // are read, so the bodies of all the others stay on disk.
    QList<OrphanCandidate> orphans;
    SqliteStatement rows = m_connection.prepare(u"SELECT rowid, providerAccountId FROM EmailEntity"_s);
    SqliteStatement details =
        m_connection.prepare(u"SELECT id, toAddresses, fromAddress FROM EmailEntity WHERE rowid = ?"_s);
    while (rows.step()) {
        const auto account = json::parseUuid(rows.text(1));
        if (!account || activeAccountIds.contains(*account))
            continue;
        details.reset();
        details.bindAll(rows.integer(0));
        if (details.step())
            orphans.append(
                {rows.integer(0), details.text(0), *account, details.optionalText(1), details.optionalText(2)});
    }

    OrphanCounts counts;
    QList<qint64> unmatched;
    for (const OrphanCandidate& orphan : orphans) {
        const std::optional<QStringList> recipients = recipientAddresses(orphan.toAddresses);
        // Without a readable recipient list there is no target, and the sender is not tried; the
        // row joins the unmatched ones.
        const std::optional<QUuid> target = recipients ? matchingAccount(orphan, *recipients, accountsByEmail)
                                                       : std::nullopt;
        if (!target) {
            unmatched.append(orphan.rowId);
            continue;
        }
        // The message's tasks go where the message goes, even when the
        // account held a better copy of it already.
        m_moveTasks.reset();
        // Tasks are matched on both message id and old account, so tasks that another account
        // holds for the same message stay where they are.
        m_moveTasks.bindAll(*target, m_now, orphan.id, orphan.account);
        m_moveTasks.run();
        // Read before `move` runs, since its own statements would replace the change count.
        counts.tasks += m_connection.changes();
        if (move(orphan.rowId, *target, &counts.deduplicated))
            ++counts.reassociated;
    }
    for (const qint64 rowId : unmatched) {
        m_delete.reset();
        m_delete.bindAll(rowId);
        m_delete.run();
    }
    // Counts only rows without a target; rows lost in a clash are counted in `deduplicated`.
    counts.deleted = unmatched.size();
    return counts;
}

qint64 EmailReassociation::duplicateCount()
{
    // A pair with three copies adds 2 and a pair with two copies adds 1, so together they give 3.
    // With no duplicates the sum is NULL, which COALESCE turns into 0.
    SqliteStatement count = m_connection.prepare(
        u"SELECT COALESCE(SUM(copies - 1), 0) FROM "
        u"(SELECT count(*) AS copies FROM EmailEntity GROUP BY id, providerAccountId HAVING copies > 1)"_s);
    count.step();
    return count.integer(0);
}

qint64 EmailReassociation::deduplicate()
{
    // Rows are numbered within each pair, best first, so position 1 survives and the later
    // positions are deleted.
    m_connection.execute(u"DELETE FROM EmailEntity WHERE rowid IN (SELECT rowid FROM "
                         u"(SELECT rowid, row_number() OVER (PARTITION BY id, providerAccountId ORDER BY "_s
                         + ranking + u") AS position FROM EmailEntity) WHERE position > 1)"_s);
    return m_connection.changes();
}

} // namespace qm
