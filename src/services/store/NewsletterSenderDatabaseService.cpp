/*
 * Keeps one database row per newsletter sender address: reads rows back as NewsletterSender
 * values, merges the result of a scan, and saves or deletes single senders. Each writing operation
 * opens a transaction first and commits it as its last step. insertSender and updateSender write
 * the name, count, date and subjects, while the four unsubscribe columns are written only by
 * writeUnsubscribeResult. That split lets a merge refresh a sender without disturbing the outcome
 * of its link search.
 */
#include "services/store/NewsletterSenderDatabaseService.h"

#include "core/SharedDefault.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/content/EncodedWords.h"
#include "services/store/DatabaseService.h"
#include "services/store/StoredColumn.h"
#include "services/store/StoredTextList.h"

#include <QHash>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Positions in a row selected with selectColumns. The two lists must keep the same order, or
// convertToSender reads the wrong columns.
enum SenderColumn {
    id,
    senderAddress,
    senderName,
    emailCount,
    lastEmailDate,
    sampleSubjects,
    unsubscribeStatus,
    unsubscribeLink,
    unsubscribeLinkConfidence,
    unsubscribeSourceEmailId,
};

const QString selectColumns = u"id, senderAddress, senderName, emailCount, lastEmailDate, sampleSubjects, "
                              u"unsubscribeStatus, unsubscribeLink, unsubscribeLinkConfidence, "
                              u"unsubscribeSourceEmailId"_s;

// The column holds 32 bits; a larger count is kept at the largest it can hold.
qint64 storedCount(qint64 count)
{
    // A count of 3,000,000,000 is stored as 2,147,483,647; the lower end is bounded in the same
    // way.
    return std::clamp<qint64>(count, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}

// The stored outcomes a scan may still replace: none yet, or a search that
// never finished.
bool isOpenOutcome(const std::optional<QString>& status)
{
    return !status || *status == u"notSearched" || *status == u"searching";
}

// What mergeSenders remembers of a row: where to update it and the status it holds, kept in step
// as the merge writes.
struct KnownRow
{
    qint64 rowId = 0;
    std::optional<QString> status;
};

} // namespace

NewsletterSenderDatabaseService& NewsletterSenderDatabaseService::shared()
{
    return SharedDefault<NewsletterSenderDatabaseService>::get();
}

NewsletterSenderDatabaseService::NewsletterSenderDatabaseService(DatabaseService& database, Clock clock)
    : m_database(database)
    , m_clock(std::move(clock))
{
}

// A row without an address, a name or a readable date gives none, and fetchAllSenders leaves it
// out. Other gaps are filled, such as 0 for a missing count.
std::optional<NewsletterSender> NewsletterSenderDatabaseService::convertToSender(const SqliteStatement& row)
{
    const std::optional<QString> address = row.optionalText(SenderColumn::senderAddress);
    const std::optional<QString> name = row.optionalText(SenderColumn::senderName);
    const std::optional<QDateTime> lastDate = StoredColumn::date(row, SenderColumn::lastEmailDate);
    if (!address || !name || !lastDate)
        return std::nullopt;

    NewsletterSender sender;
    // An id made up here is not written back, so such a row gets a different one at each fetch.
    sender.id = StoredColumn::uuid(row, SenderColumn::id).value_or(QUuid::createUuid());
    sender.senderAddress = *address;
    // Taken from messages that earlier versions stored as the headers wrote
    // them.
    sender.senderName = EncodedWords::decode(*name);
    sender.emailCount = row.optionalInteger(SenderColumn::emailCount).value_or(0);
    sender.lastEmailDate = *lastDate;
    sender.sampleSubjects = StoredColumn::textList(row, SenderColumn::sampleSubjects);
    for (QString& subject : sender.sampleSubjects)
        subject = EncodedWords::decode(subject);
    sender.unsubscribeResult = UnsubscribeLinkResult::fromPersistence(
        row.optionalText(SenderColumn::unsubscribeStatus), row.optionalText(SenderColumn::unsubscribeLink),
        row.optionalReal(SenderColumn::unsubscribeLinkConfidence).value_or(0.0),
        row.optionalText(SenderColumn::unsubscribeSourceEmailId));
    return sender;
}

QList<NewsletterSender> NewsletterSenderDatabaseService::fetchAllSenders()
{
    SqliteStatement query = m_database.persistentContainer().connection().prepare(
        u"SELECT %1 FROM NewsletterSenderEntity ORDER BY lastEmailDate DESC"_s.arg(selectColumns));
    QList<NewsletterSender> senders;
    while (query.step()) {
        if (std::optional<NewsletterSender> sender = convertToSender(query))
            senders.append(std::move(*sender));
    }
    return senders;
}

void NewsletterSenderDatabaseService::writeUnsubscribeResult(SqliteConnection& db, qint64 rowId,
                                                             const std::optional<UnsubscribeLinkResult>& result)
{
    UnsubscribeLinkResult::Persisted columns;
    if (result)
        columns = result->persisted();
    // No result binds a null status instead of the default in Persisted, and isOpenOutcome takes
    // null as open to a later scan.
    const std::optional<QString> status = result ? std::optional<QString>(columns.status) : std::nullopt;
    db.prepare(u"UPDATE NewsletterSenderEntity SET unsubscribeStatus = ?, unsubscribeLink = ?, "
               u"unsubscribeLinkConfidence = ?, unsubscribeSourceEmailId = ? WHERE rowid = ?"_s)
        .bindAll(status, columns.link, columns.confidence, columns.sourceEmailId, rowId)
        .run();
}

// Leaves the unsubscribe columns out; a caller that has an outcome writes it afterwards through
// the returned row id.
qint64 NewsletterSenderDatabaseService::insertSender(SqliteConnection& db, const NewsletterSender& sender,
                                                     const QDateTime& scannedAt)
{
    db.prepare(u"INSERT INTO NewsletterSenderEntity (id, senderAddress, senderName, emailCount, lastEmailDate, "
               u"sampleSubjects, lastScannedDate) VALUES (?, ?, ?, ?, ?, ?, ?)"_s)
        .bindAll(sender.id, sender.senderAddress, sender.senderName, storedCount(sender.emailCount),
                 sender.lastEmailDate, StoredTextList::encode(sender.sampleSubjects), scannedAt)
        .run();
    // Must be read before anything else is inserted on this connection, since SQLite reports only
    // the latest insert.
    return db.lastInsertRowId();
}

// The id and address stay untouched, as do the unsubscribe columns; the caller has already matched
// the row by address.
void NewsletterSenderDatabaseService::updateSender(SqliteConnection& db, qint64 rowId, const NewsletterSender& sender,
                                                   const QDateTime& scannedAt)
{
    db.prepare(u"UPDATE NewsletterSenderEntity SET senderName = ?, emailCount = ?, lastEmailDate = ?, "
               u"sampleSubjects = ?, lastScannedDate = ? WHERE rowid = ?"_s)
        .bindAll(sender.senderName, storedCount(sender.emailCount), sender.lastEmailDate,
                 StoredTextList::encode(sender.sampleSubjects), scannedAt, rowId)
        .run();
}

void NewsletterSenderDatabaseService::mergeSenders(const QList<NewsletterSender>& senders)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    // Opened before the table is read, so that the lookup and the writes based on it belong to one
    // transaction.
    SqliteTransaction transaction(db);
    QHash<QString, KnownRow> known;
    // One pass over the table fills the hash, so each scanned sender costs a hash lookup instead
    // of a query.
    SqliteStatement rows = db.prepare(u"SELECT rowid, senderAddress, unsubscribeStatus FROM NewsletterSenderEntity"_s);
    while (rows.step()) {
        // Columns 1 and 2 follow the short select above, not SenderColumn. A row without an
        // address cannot be matched and is passed over.
        if (const std::optional<QString> address = rows.optionalText(1))
            known.insert(*address, KnownRow{rows.integer(0), rows.optionalText(2)});
    }

    // Taken once, so every row touched by this scan carries the same time.
    const QDateTime scannedAt = m_clock.now();
    for (const NewsletterSender& sender : senders) {
        const auto row = known.find(sender.senderAddress);
        if (row == known.end()) {
            KnownRow inserted{insertSender(db, sender, scannedAt), std::nullopt};
            if (sender.unsubscribeResult) {
                writeUnsubscribeResult(db, inserted.rowId, sender.unsubscribeResult);
                // Remembered so that a repeat of the address later in the scan cannot replace a
                // finished outcome written here.
                inserted.status = sender.unsubscribeResult->persisted().status;
            }
            // A scan may name an address twice; the address is unique in
            // the table, so the repeat must find this row.
            known.insert(sender.senderAddress, inserted);
            continue;
        }
        updateSender(db, row->rowId, sender, scannedAt);
        // A finished search outcome survives every scan.
        if (sender.unsubscribeResult && isOpenOutcome(row->status)) {
            writeUnsubscribeResult(db, row->rowId, sender.unsubscribeResult);
            // If the row stood at "searching" and the scan brings a finished outcome, the
            // remembered status is now finished too, and a second entry for the address updates
            // only the other columns.
            row->status = sender.unsubscribeResult->persisted().status;
        }
    }
    // An exception for any sender skips this, so a scan is stored whole or not at all.
    transaction.commit();
}

void NewsletterSenderDatabaseService::saveSender(const NewsletterSender& sender)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement lookup = db.prepare(u"SELECT rowid FROM NewsletterSenderEntity WHERE senderAddress = ?"_s);
    lookup.bindAll(sender.senderAddress);
    const QDateTime scannedAt = m_clock.now();
    qint64 rowId = 0;
    // The address is unique in the table, so one step settles whether the row exists.
    if (lookup.step()) {
        rowId = lookup.integer(0);
        updateSender(db, rowId, sender, scannedAt);
    } else {
        rowId = insertSender(db, sender, scannedAt);
    }
    // Runs for new and existing rows without looking at the stored status, so unlike a merge it
    // can replace or clear a finished outcome.
    writeUnsubscribeResult(db, rowId, sender.unsubscribeResult);
    transaction.commit();
}

void NewsletterSenderDatabaseService::deleteSender(const QString& address)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    // An address without a row deletes nothing, and the transaction still commits.
    db.prepare(u"DELETE FROM NewsletterSenderEntity WHERE senderAddress = ?"_s).bindAll(address).run();
    transaction.commit();
}

} // namespace qm
