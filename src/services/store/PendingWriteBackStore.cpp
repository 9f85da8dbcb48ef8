#include "services/store/PendingWriteBackStore.h"

#include "core/EnumTable.h"
#include "models/Email.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/store/DatabaseService.h"
#include "services/store/StoredTextList.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString encodeLabels(const QList<SecondaryLabel>& labels)
{
    QStringList names;
    for (const SecondaryLabel label : labels)
        names.append(enumToString(label));
    return StoredTextList::encode(names);
}

// Names this program no longer knows are left out, as a stored row's are.
QList<SecondaryLabel> decodeLabels(const std::optional<QString>& stored)
{
    QList<SecondaryLabel> labels;
    for (const QString& name : StoredTextList::decode(stored).value_or(QStringList())) {
        if (const auto label = enumFromString<SecondaryLabel>(name))
            labels.append(*label);
    }
    return labels;
}

// A count of failed tries as the store holds it, which a store written
// elsewhere may have taken past what an int holds.
int failureCount(qint64 stored)
{
    return int(std::clamp<qint64>(stored, 0, std::numeric_limits<int>::max()));
}

SqliteStatement prepareRecord(SqliteConnection& db)
{
    return db.prepare(u"INSERT OR REPLACE INTO PendingWriteBack (messageId, providerAccountId, category, "
                      u"secondaryLabels) VALUES (?, ?, ?, ?)"_s);
}

// Records one message with `insert` (prepareRecord's) and returns its revision.
qint64 recordWith(SqliteConnection& db, SqliteStatement& insert, const EmailKey& key, const QString& category,
                  const QList<SecondaryLabel>& secondaryLabels)
{
    insert.bindAll(key.id, key.providerAccountId, category, encodeLabels(secondaryLabels));
    insert.run();
    insert.reset();
    return db.lastInsertRowId();
}

// A stored row's decision and whether a write of it is recorded, for readRow.
SqliteStatement prepareStoredRow(SqliteConnection& db)
{
    return db.prepare(u"SELECT category, secondaryLabels, EXISTS (SELECT 1 FROM PendingWriteBack "
                      u"WHERE messageId = EmailEntity.id AND providerAccountId = EmailEntity.providerAccountId) "
                      u"FROM EmailEntity WHERE id = ? AND providerAccountId = ?"_s);
}

// Records a write unless one of the message is recorded already.
SqliteStatement prepareMissingRecord(SqliteConnection& db)
{
    return db.prepare(u"INSERT OR IGNORE INTO PendingWriteBack (messageId, providerAccountId, category, "
                      u"secondaryLabels) VALUES (?, ?, ?, ?)"_s);
}

struct StoredRow
{
    PendingWriteBackStore::Decision decision;
    // A write of the message is recorded.
    bool pending = false;
};

// The row of `key` through `select` (prepareStoredRow's); none without one.
std::optional<StoredRow> readRow(SqliteStatement& select, const EmailKey& key)
{
    select.bindAll(key.id, key.providerAccountId);
    std::optional<StoredRow> row;
    if (select.step())
        row = StoredRow{{select.optionalText(0).value_or(QString()), decodeLabels(select.optionalText(1))},
                        select.integer(2) != 0};
    select.reset();
    return row;
}

// What a listed copy asks of its stored row (PendingWriteBackStore::agreeWithMailbox).
enum class Settling { none, take, writeBack };

Settling settle(const Email& copy, const PendingWriteBackStore::Decision& row, bool pending,
                const std::optional<QString>& beforeListing, const QSet<QString>& userCategories)
{
    const QString carried = copy.category.value_or(QString());
    if (!carried.isEmpty() && carried != row.category && userCategories.contains(carried))
        return !pending && beforeListing == row.category ? Settling::take : Settling::none;
    // A category the user deleted here stays on its messages, but is not
    // made again in their mailbox. A copy listed while the row held another
    // decision, or while a write of it was under way, may predate that
    // write: it tells nothing of what the mailbox lacks now.
    if (row.category.isEmpty() || !userCategories.contains(row.category) || beforeListing != row.category)
        return Settling::none;
    const bool lacksLabels = carried == row.category && copy.secondaryLabels.isEmpty()
                             && !row.secondaryLabels.isEmpty();
    return carried != row.category || lacksLabels ? Settling::writeBack : Settling::none;
}

} // namespace

PendingWriteBackStore::PendingWriteBackStore(DatabaseService& database)
    : m_database(database)
{
}

qint64 PendingWriteBackStore::record(const EmailKey& key, const QString& category,
                                     const QList<SecondaryLabel>& secondaryLabels)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement insert = prepareRecord(db);
    const qint64 revision = recordWith(db, insert, key, category, secondaryLabels);
    transaction.commit();
    return revision;
}

QList<qint64> PendingWriteBackStore::recordWithRows(const QList<Email>& emails, const std::function<void()>& storeRows)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    storeRows();
    SqliteStatement insert = prepareRecord(db);
    QList<qint64> revisions;
    revisions.reserve(emails.size());
    for (const Email& email : emails)
        revisions.append(
            recordWith(db, insert, email.key(), email.category.value_or(QString()), email.secondaryLabels));
    transaction.commit();
    return revisions;
}

QList<PendingWriteBackStore::Decision> PendingWriteBackStore::decisions(const QUuid& accountId)
{
    SqliteStatement rows = m_database.persistentContainer().connection().prepare(
        u"SELECT DISTINCT category, secondaryLabels FROM EmailEntity "
        u"WHERE providerAccountId = ? AND category IS NOT NULL AND category <> ''"_s);
    rows.bindAll(accountId);
    QList<Decision> decisions;
    while (rows.step())
        decisions.append({rows.text(0), decodeLabels(rows.optionalText(1))});
    return decisions;
}

QHash<QString, QString> PendingWriteBackStore::storedCategories(const QUuid& accountId, const QDateTime& from,
                                                                const QDateTime& to)
{
    SqliteStatement rows = m_database.persistentContainer().connection().prepare(
        u"SELECT id, category FROM EmailEntity "
        u"WHERE providerAccountId = ? AND receivedDate >= ? AND receivedDate <= ? AND NOT EXISTS "
        u"(SELECT 1 FROM PendingWriteBack WHERE messageId = EmailEntity.id "
        u"AND providerAccountId = EmailEntity.providerAccountId)"_s);
    rows.bindAll(accountId, from, to);
    QHash<QString, QString> categories;
    while (rows.step())
        categories.insert(rows.text(0), rows.optionalText(1).value_or(QString()));
    return categories;
}

PendingWriteBackStore::Agreement PendingWriteBackStore::agreeWithMailbox(const QList<Email>& copies,
                                                                         const QHash<QString, QString>& before,
                                                                         const QSet<QString>& userCategories)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement stored = prepareStoredRow(db);
    SqliteStatement insert = prepareMissingRecord(db);
    SqliteStatement names =
        db.prepare(u"UPDATE EmailEntity SET labels = ?, labelsVersion = ? WHERE id = ? AND providerAccountId = ?"_s);
    Agreement agreement;
    for (const Email& copy : copies) {
        std::optional<StoredRow> found = readRow(stored, copy.key());
        if (!found)
            continue;
        if (copy.labelsVersion) {
            names.bindAll(StoredTextList::encode(copy.labels), copy.labelsVersion, copy.id, copy.providerAccountId);
            names.run();
            names.reset();
        }
        Decision& row = found->decision;
        const auto earlier = before.constFind(copy.id);
        const std::optional<QString> beforeListing = earlier == before.cend() ? std::nullopt
                                                                              : std::optional<QString>(*earlier);
        switch (settle(copy, row, found->pending, beforeListing, userCategories)) {
        case Settling::take:
            (void)m_database.updateCategory(copy);
            row = {copy.category.value_or(QString()), copy.secondaryLabels};
            ++agreement.taken;
            break;
        case Settling::writeBack:
            insert.bindAll(copy.id, copy.providerAccountId, row.category, encodeLabels(row.secondaryLabels));
            insert.run();
            agreement.recorded += int(db.changes());
            insert.reset();
            break;
        case Settling::none:
            break;
        }
        if (!row.category.isEmpty())
            agreement.stored.insert(copy.id, row);
    }
    transaction.commit();
    return agreement;
}

int PendingWriteBackStore::recordTakenOff(const QUuid& accountId, const QHash<QString, QStringList>& takenOff,
                                          const QSet<QString>& userCategories)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement stored = prepareStoredRow(db);
    SqliteStatement insert = prepareMissingRecord(db);
    int recorded = 0;
    for (auto message = takenOff.cbegin(); message != takenOff.cend(); ++message) {
        const std::optional<StoredRow> found = readRow(stored, {message.key(), accountId});
        if (!found || found->pending)
            continue;
        const Decision& row = found->decision;
        const bool ours = message->contains(row.category) || message->contains(QString());
        if (row.category.isEmpty() || !userCategories.contains(row.category) || !ours)
            continue;
        insert.bindAll(message.key(), accountId, row.category, encodeLabels(row.secondaryLabels));
        insert.run();
        recorded += int(db.changes());
        insert.reset();
    }
    transaction.commit();
    return recorded;
}

int PendingWriteBackStore::recordWhere(const QUuid& accountId, const std::function<bool(const Decision&)>& concerned)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement rows = db.prepare(
        u"SELECT id, category, secondaryLabels FROM EmailEntity WHERE providerAccountId = ? AND category IS NOT NULL "
        u"AND category <> '' AND NOT EXISTS (SELECT 1 FROM PendingWriteBack WHERE messageId = EmailEntity.id "
        u"AND providerAccountId = EmailEntity.providerAccountId)"_s);
    rows.bindAll(accountId);
    QList<std::pair<QString, Decision>> picked;
    while (rows.step()) {
        Decision decision{rows.text(1), decodeLabels(rows.optionalText(2))};
        if (concerned(decision))
            picked.append({rows.text(0), std::move(decision)});
    }
    SqliteStatement insert = prepareMissingRecord(db);
    int recorded = 0;
    for (const auto& [id, decision] : std::as_const(picked)) {
        insert.bindAll(id, accountId, decision.category, encodeLabels(decision.secondaryLabels));
        insert.run();
        recorded += int(db.changes());
        insert.reset();
    }
    transaction.commit();
    return recorded;
}

bool PendingWriteBackStore::remove(qint64 revision)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    db.prepare(u"DELETE FROM PendingWriteBack WHERE revision = ?"_s).bindAll(revision).run();
    const bool removed = db.changes() > 0;
    transaction.commit();
    return removed;
}

std::optional<int> PendingWriteBackStore::recordFailure(qint64 revision, const QDateTime& retryAfter)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement update =
        db.prepare(u"UPDATE PendingWriteBack SET failures = MIN(failures + 1, ?), retryAfter = ? WHERE revision = ? "
                   u"RETURNING failures"_s);
    update.bindAll(qint64(std::numeric_limits<int>::max()), retryAfter, revision);
    std::optional<int> failures;
    if (update.step())
        failures = failureCount(update.integer(0));
    update.reset();
    transaction.commit();
    return failures;
}

QList<PendingWriteBackStore::Entry> PendingWriteBackStore::pending(const QUuid& accountId)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteStatement rows =
        db.prepare(u"SELECT pending.revision, pending.messageId, pending.category, pending.secondaryLabels, "
                   u"stored.subject, stored.category, stored.secondaryLabels, stored.labels, stored.labelsVersion, "
                   u"pending.failures, pending.retryAfter "
                   u"FROM PendingWriteBack AS pending LEFT JOIN EmailEntity AS stored "
                   u"ON stored.id = pending.messageId AND stored.providerAccountId = pending.providerAccountId "
                   u"WHERE pending.providerAccountId = ? ORDER BY pending.revision"_s);
    rows.bindAll(accountId);
    QList<Entry> entries;
    while (rows.step()) {
        Entry entry{.revision = rows.integer(0),
                    .key = {rows.text(1), accountId},
                    .subject = rows.text(4),
                    .category = rows.text(2),
                    .secondaryLabels = decodeLabels(rows.optionalText(3)),
                    .labels = StoredTextList::decode(rows.optionalText(7)).value_or(QStringList()),
                    .labelsVersion = rows.optionalText(8),
                    .failures = failureCount(rows.integer(9)),
                    .retryAfter = rows.optionalDate(10)};
        // A stored category is the newest decision, whatever the record says.
        const std::optional<QString> storedCategory = rows.optionalText(5);
        if (storedCategory && !storedCategory->isEmpty()) {
            entry.category = *storedCategory;
            entry.secondaryLabels = decodeLabels(rows.optionalText(6));
        }
        entries.append(std::move(entry));
    }
    return entries;
}

} // namespace qm
