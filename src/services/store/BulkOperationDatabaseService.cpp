#include "services/store/BulkOperationDatabaseService.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "core/SharedDefault.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/store/BulkOperationDatabaseError.h"
#include "services/store/DatabaseService.h"
#include "services/store/RequiredColumns.h"
#include "services/store/StoredEmailKeys.h"
#include "services/store/StoredTextList.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

enum OperationColumn {
    id,
    actionType,
    status,
    totalCount,
    completedEmailIds,
    failedEmailIds,
    pendingEmailIds,
    accountIds,
    createdDate,
    lastUpdatedDate,
    retryCount,
    lastError,
    unansweredEmails,
};

const QStringList& columnNames()
{
    static const QStringList names{
        u"id"_s,
        u"actionType"_s,
        u"status"_s,
        u"totalCount"_s,
        u"completedEmailIds"_s,
        u"failedEmailIds"_s,
        u"pendingEmailIds"_s,
        u"accountIds"_s,
        u"createdDate"_s,
        u"lastUpdatedDate"_s,
        u"retryCount"_s,
        u"lastError"_s,
        u"unansweredEmails"_s,
    };
    return names;
}

// A status group as the stored JSON list that `json_each` reads.
QString statusGroup(std::initializer_list<BulkOperationStatus> statuses)
{
    QStringList texts;
    for (const BulkOperationStatus s : statuses)
        texts.append(enumToString(s));
    return StoredTextList::encode(texts);
}

const QString incompleteStatuses =
    statusGroup({BulkOperationStatus::pending, BulkOperationStatus::inProgress, BulkOperationStatus::partiallyFailed});
const QString terminalStatuses = statusGroup({BulkOperationStatus::completed, BulkOperationStatus::failed});
const QString staleStatuses = statusGroup({BulkOperationStatus::pending, BulkOperationStatus::partiallyFailed});

constexpr int staleAfterDays = 7;

} // namespace

BulkOperationDatabaseService& BulkOperationDatabaseService::shared()
{
    return SharedDefault<BulkOperationDatabaseService>::get();
}

BulkOperationDatabaseService::BulkOperationDatabaseService(DatabaseService& database, Clock clock)
    : m_database(database)
    , m_clock(std::move(clock))
{
}

// ---- Reading -----------------------------------------------------------------

BulkOperation BulkOperationDatabaseService::convertToModel(const SqliteStatement& row)
{
    const RequiredColumns<BulkOperationDatabaseError> required(row);
    BulkOperation operation;
    operation.id = required.uuid(OperationColumn::id);
    operation.actionType = required.enumeration<BulkEmailAction>(OperationColumn::actionType);
    operation.status = required.enumeration<BulkOperationStatus>(OperationColumn::status);
    operation.totalCount = qint32(required.integer(OperationColumn::totalCount));
    operation.completedEmailIds = StoredColumn::textList(row, OperationColumn::completedEmailIds);
    operation.failedEmailIds = StoredColumn::textList(row, OperationColumn::failedEmailIds);
    operation.pendingEmailIds = StoredColumn::textList(row, OperationColumn::pendingEmailIds);
    operation.accountIds = StoredColumn::textList(row, OperationColumn::accountIds);
    operation.createdDate = required.date(OperationColumn::createdDate);
    operation.lastUpdatedDate = required.date(OperationColumn::lastUpdatedDate);
    operation.retryCount = qint16(row.optionalInteger(OperationColumn::retryCount).value_or(0));
    operation.lastError = row.optionalText(OperationColumn::lastError);
    operation.unansweredEmails =
        StoredEmailKeys::decode(row.optionalText(OperationColumn::unansweredEmails)).value_or(QList<EmailKey>());
    return operation;
}

std::optional<BulkOperation> BulkOperationDatabaseService::fetchOperation(const QUuid& operationId)
{
    SqliteStatement query = prepareSelect(u"WHERE id = ? LIMIT 1"_s);
    query.bindAll(operationId);
    if (!query.step())
        return std::nullopt;
    return convertToModel(query);
}

SqliteStatement BulkOperationDatabaseService::prepareSelect(const QString& clause)
{
    return m_database.persistentContainer().connection().prepare(
        u"SELECT %1 FROM BulkOperationEntity %2"_s.arg(columnNames().join(u", "_s), clause));
}

QList<BulkOperation> BulkOperationDatabaseService::convertList(SqliteStatement& query)
{
    QList<BulkOperation> operations;
    while (query.step()) {
        try {
            operations.append(convertToModel(query));
        } catch (const BulkOperationDatabaseError& error) {
            AppLogger::general().error(u"Skipped bulk operation %1 that cannot be read: %2"_s,
                                       pub(query.text(OperationColumn::id)), pub(error.message()));
        }
    }
    return operations;
}

QList<BulkOperation> BulkOperationDatabaseService::fetchIncompleteOperations()
{
    SqliteStatement query =
        prepareSelect(u"WHERE status IN (SELECT value FROM json_each(?)) ORDER BY createdDate ASC"_s);
    query.bindAll(incompleteStatuses);
    return convertList(query);
}

QList<BulkOperation> BulkOperationDatabaseService::fetchAllOperations()
{
    SqliteStatement query = prepareSelect(u"ORDER BY createdDate DESC"_s);
    return convertList(query);
}

QList<BulkOperation> BulkOperationDatabaseService::fetchOperations(const QString& accountId)
{
    QList<BulkOperation> operations = fetchAllOperations();
    operations.removeIf([&](const BulkOperation& o) { return !o.accountIds.contains(accountId); });
    return operations;
}

// ---- Writing -------------------------------------------------------------------

void BulkOperationDatabaseService::saveOperation(const BulkOperation& o)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    const QStringList marks(columnNames().size(), u"?"_s);
    QStringList overwrites;
    for (const QString& column : columnNames())
        overwrites.append(column + u" = excluded."_s + column);
    // The id is unique: an existing row is overwritten in place.
    db.prepare(u"INSERT INTO BulkOperationEntity (%1) VALUES (%2) ON CONFLICT (id) DO UPDATE SET %3"_s.arg(
                   columnNames().join(u", "_s), marks.join(u", "_s), overwrites.join(u", "_s)))
        .bindAll(o.id, enumToString(o.actionType), enumToString(o.status), o.totalCount,
                 StoredTextList::encode(o.completedEmailIds), StoredTextList::encode(o.failedEmailIds),
                 StoredTextList::encode(o.pendingEmailIds), StoredTextList::encode(o.accountIds), o.createdDate,
                 o.lastUpdatedDate, o.retryCount, o.lastError, StoredEmailKeys::encode(o.unansweredEmails))
        .run();
    transaction.commit();
    AppLogger::general().debug(u"Saved bulk operation: %1"_s, json::uuidText(o.id));
}

template <typename... Values>
void BulkOperationDatabaseService::updateOperation(const QUuid& operationId, const QString& assignments,
                                                   const Values&... values)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    db.prepare(u"UPDATE BulkOperationEntity SET %1, lastUpdatedDate = ? WHERE id = ?"_s.arg(assignments))
        .bindAll(values..., m_clock.now(), operationId)
        .run();
    if (db.changes() == 0)
        throw BulkOperationDatabaseError::operationNotFound(operationId);
    transaction.commit();
}

void BulkOperationDatabaseService::updateStatus(const QUuid& operationId, BulkOperationStatus newStatus,
                                                const std::optional<QString>& newLastError)
{
    updateOperation(operationId, u"status = ?, lastError = ?"_s, enumToString(newStatus), newLastError);
}

void BulkOperationDatabaseService::updateProgress(const QUuid& operationId, const QStringList& completedIds,
                                                  const QStringList& failedIds, const QStringList& pendingIds,
                                                  const QList<EmailKey>& unanswered)
{
    updateOperation(operationId,
                    u"completedEmailIds = ?, failedEmailIds = ?, pendingEmailIds = ?, unansweredEmails = ?"_s,
                    StoredTextList::encode(completedIds), StoredTextList::encode(failedIds),
                    StoredTextList::encode(pendingIds), StoredEmailKeys::encode(unanswered));
}

void BulkOperationDatabaseService::incrementRetryCount(const QUuid& operationId)
{
    updateOperation(operationId, u"retryCount = min(retryCount + 1, ?)"_s, std::numeric_limits<qint16>::max());
}

void BulkOperationDatabaseService::resetRetryCount(const QUuid& operationId)
{
    updateOperation(operationId, u"retryCount = 0"_s);
}

// ---- Clean-up ------------------------------------------------------------------

qint64 BulkOperationDatabaseService::forgetAccount(const QString& accountId)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    qint64 deleted = 0;
    for (const BulkOperation& operation : fetchOperations(accountId)) {
        if (const std::optional<BulkOperation> kept = operation.withoutAccount(accountId)) {
            saveOperation(*kept);
            continue;
        }
        db.prepare(u"DELETE FROM BulkOperationEntity WHERE id = ?"_s).bindAll(operation.id).run();
        ++deleted;
    }
    transaction.commit();
    return deleted;
}

qint64 BulkOperationDatabaseService::purgeZombieRecords(SqliteConnection& db)
{
    // Seven calendar days of local time, so a change of daylight-saving time
    // moves the cut-off with the clock on the wall.
    const QDateTime cutoff = m_clock.now().toLocalTime().addDays(-staleAfterDays);
    db.prepare(u"DELETE FROM BulkOperationEntity WHERE status IN (SELECT value FROM json_each(?)) "
               u"AND createdDate < ?"_s)
        .bindAll(staleStatuses, cutoff)
        .run();
    return db.changes();
}

void BulkOperationDatabaseService::deleteCompletedOperations(const QDateTime& olderThan)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    db.prepare(u"DELETE FROM BulkOperationEntity WHERE status IN (SELECT value FROM json_each(?)) "
               u"AND createdDate < ?"_s)
        .bindAll(terminalStatuses, olderThan)
        .run();
    const qint64 old = db.changes();
    const qint64 stale = purgeZombieRecords(db);
    if (old + stale == 0)
        return;
    transaction.commit();
    if (stale == 0)
        AppLogger::general().info(u"Cleaned up %1 old bulk operation(s)"_s, old);
    else
        AppLogger::general().info(u"Cleaned up %1 old + %2 stale bulk operation(s)"_s, old, stale);
}

void BulkOperationDatabaseService::deleteAllTerminalOperations()
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    db.prepare(u"DELETE FROM BulkOperationEntity WHERE status IN (SELECT value FROM json_each(?))"_s)
        .bindAll(terminalStatuses)
        .run();
    const qint64 terminal = db.changes();
    const qint64 stale = purgeZombieRecords(db);
    if (terminal + stale == 0)
        return;
    transaction.commit();
    if (stale == 0)
        AppLogger::general().info(u"Cleared %1 terminal bulk operation(s)"_s, terminal);
    else
        AppLogger::general().info(u"Cleared %1 terminal + %2 stale bulk operation(s)"_s, terminal, stale);
}

} // namespace qm
