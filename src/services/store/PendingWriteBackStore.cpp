#include "services/store/PendingWriteBackStore.h"

#include "core/EnumTable.h"
#include "models/Email.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/store/DatabaseService.h"
#include "services/store/StoredTextList.h"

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

int PendingWriteBackStore::recordWhereMailboxLacks(const QList<Email>& copies)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement stored =
        db.prepare(u"SELECT category, secondaryLabels FROM EmailEntity WHERE id = ? AND providerAccountId = ?"_s);
    SqliteStatement insert =
        db.prepare(u"INSERT OR IGNORE INTO PendingWriteBack (messageId, providerAccountId, category, secondaryLabels) "
                   u"VALUES (?, ?, ?, ?)"_s);
    int recorded = 0;
    for (const Email& copy : copies) {
        stored.bindAll(copy.id, copy.providerAccountId);
        const bool found = stored.step();
        const QString category = found ? stored.optionalText(0).value_or(QString()) : QString();
        const QList<SecondaryLabel> labels = found ? decodeLabels(stored.optionalText(1)) : QList<SecondaryLabel>();
        stored.reset();
        const QString carried = copy.category.value_or(QString());
        const bool lacksLabels = carried == category && copy.secondaryLabels.isEmpty() && !labels.isEmpty();
        if (category.isEmpty() || !(carried.isEmpty() || lacksLabels))
            continue;
        insert.bindAll(copy.id, copy.providerAccountId, category, encodeLabels(labels));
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

QList<PendingWriteBackStore::Entry> PendingWriteBackStore::pending(const QUuid& accountId)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteStatement rows =
        db.prepare(u"SELECT pending.revision, pending.messageId, pending.category, pending.secondaryLabels, "
                   u"stored.subject, stored.category, stored.secondaryLabels "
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
                    .secondaryLabels = decodeLabels(rows.optionalText(3))};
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
