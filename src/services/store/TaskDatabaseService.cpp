#include "services/store/TaskDatabaseService.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonCoding.h"
#include "core/SharedDefault.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/content/EncodedWords.h"
#include "services/store/DatabaseService.h"
#include "services/store/DeleteEachInBackground.h"
#include "services/store/RequiredColumns.h"
#include "services/store/StoredTextList.h"
#include "services/store/TaskDatabaseError.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Every attribute, in the order rows are read and written.
enum Column {
    id,
    emailId,
    providerAccountId,
    sourceCategory,
    stage,
    priority,
    dueDate,
    waitingFor,
    waitingForEmail,
    waitingStartDate,
    replyDetected,
    completedDate,
    createdDate,
    modifiedDate,
    isManuallyCreated,
    isAIDetected,
    actionSummary,
    emailSubject,
    emailSenderName,
    emailSenderAddress,
};

const QStringList& columnNames()
{
    static const QStringList names{
        u"id"_s,
        u"emailId"_s,
        u"providerAccountId"_s,
        u"sourceCategory"_s,
        u"stage"_s,
        u"priority"_s,
        u"dueDate"_s,
        u"waitingFor"_s,
        u"waitingForEmail"_s,
        u"waitingStartDate"_s,
        u"replyDetected"_s,
        u"completedDate"_s,
        u"createdDate"_s,
        u"modifiedDate"_s,
        u"isManuallyCreated"_s,
        u"isAIDetected"_s,
        u"actionSummary"_s,
        u"emailSubject"_s,
        u"emailSenderName"_s,
        u"emailSenderAddress"_s,
    };
    return names;
}

void bindTask(SqliteStatement& statement, const EmailTask& t)
{
    statement.bindAll(t.id, t.emailId, t.providerAccountId, t.sourceCategory, intValue(t.stage), rawValue(t.priority),
                      t.dueDate, t.waitingFor, t.waitingForEmail, t.waitingStartDate, t.replyDetected, t.completedDate,
                      t.createdDate, t.modifiedDate, t.isManuallyCreated, t.isAIDetected, t.actionSummary,
                      t.emailSubject, t.emailSenderName, t.emailSenderAddress);
}

// Writes every attribute of the task onto the row with its id, if any.
void overwriteRow(SqliteConnection& db, const EmailTask& task)
{
    SqliteStatement update =
        db.prepare(u"UPDATE TaskEntity SET %1 = ? WHERE id = ?"_s.arg(columnNames().join(u" = ?, "_s)));
    bindTask(update, task);
    update.bind(int(columnNames().size()) + 1, task.id);
    update.run();
}

std::optional<QString> decoded(const std::optional<QString>& text)
{
    return text ? std::optional(EncodedWords::decode(*text)) : std::nullopt;
}

// Deletes the row of the task in a transaction of its own.
void deleteTaskRow(SqliteConnection& db, const QUuid& taskId)
{
    SqliteTransaction transaction(db);
    db.prepare(u"DELETE FROM TaskEntity WHERE id = ?"_s).bindAll(taskId).run();
    if (db.changes() == 0)
        throw TaskDatabaseError::taskNotFound(taskId);
    transaction.commit();
}

} // namespace

TaskDatabaseService& TaskDatabaseService::shared()
{
    return SharedDefault<TaskDatabaseService>::get();
}

TaskDatabaseService::TaskDatabaseService(DatabaseService& database, Clock clock)
    : m_database(database)
    , m_clock(std::move(clock))
{
}

// ---- Reading -----------------------------------------------------------------

EmailTask TaskDatabaseService::convertToTask(const SqliteStatement& row)
{
    const RequiredColumns<TaskDatabaseError> required(row);
    EmailTask task;
    task.id = required.uuid(Column::id);
    task.emailId = required.text(Column::emailId);
    task.providerAccountId = required.uuid(Column::providerAccountId);
    task.sourceCategory = row.optionalText(Column::sourceCategory);
    task.stage = required.code(Column::stage, &taskStageFromIntValue);
    task.priority = required.code(Column::priority, &taskPriorityFromRawValue);
    task.dueDate = row.optionalDate(Column::dueDate);
    task.waitingFor = row.optionalText(Column::waitingFor);
    task.waitingForEmail = row.optionalText(Column::waitingForEmail);
    task.waitingStartDate = row.optionalDate(Column::waitingStartDate);
    task.replyDetected = required.boolean(Column::replyDetected);
    task.completedDate = row.optionalDate(Column::completedDate);
    task.createdDate = required.date(Column::createdDate);
    task.modifiedDate = required.date(Column::modifiedDate);
    task.isManuallyCreated = required.boolean(Column::isManuallyCreated);
    task.isAIDetected = required.boolean(Column::isAIDetected);
    task.actionSummary = row.optionalText(Column::actionSummary);
    // Copied from messages that earlier versions stored as the headers wrote
    // them.
    task.emailSubject = decoded(row.optionalText(Column::emailSubject));
    task.emailSenderName = decoded(row.optionalText(Column::emailSenderName));
    task.emailSenderAddress = row.optionalText(Column::emailSenderAddress);
    return task;
}

QList<EmailTask> TaskDatabaseService::fetchTasks(const QString& clause)
{
    SqliteStatement query = m_database.persistentContainer().connection().prepare(
        u"SELECT %1 FROM TaskEntity %2"_s.arg(columnNames().join(u", "_s), clause));
    QList<EmailTask> tasks;
    while (query.step()) {
        try {
            tasks.append(convertToTask(query));
        } catch (const TaskDatabaseError& error) {
            AppLogger::general().error(u"Skipped task %1 that cannot be read: %2"_s, pub(query.text(Column::id)),
                                       pub(error.message()));
        }
    }
    return tasks;
}

QList<EmailTask> TaskDatabaseService::fetchAllTasks()
{
    return fetchTasks(u"ORDER BY modifiedDate DESC"_s);
}

QList<EmailTask> TaskDatabaseService::fetchWaitingTasksWithEmailMonitor()
{
    return fetchTasks(u"WHERE stage = %1 AND waitingForEmail IS NOT NULL ORDER BY waitingStartDate ASC"_s.arg(
        intValue(TaskStage::waiting)));
}

// ---- Writing -------------------------------------------------------------------

void TaskDatabaseService::saveTask(const EmailTask& task)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement lookup = db.prepare(u"SELECT 1 FROM TaskEntity WHERE id = ?"_s);
    lookup.bindAll(task.id);
    const QString idText = json::uuidText(task.id);
    if (lookup.step()) {
        AppLogger::general().debug(u"Updating existing task: %1"_s, idText);
        overwriteRow(db, task);
    } else {
        AppLogger::general().debug(u"Creating new task: %1"_s, idText);
        const QStringList marks(columnNames().size(), u"?"_s);
        SqliteStatement insert = db.prepare(
            u"INSERT INTO TaskEntity (%1) VALUES (%2)"_s.arg(columnNames().join(u", "_s), marks.join(u", "_s)));
        bindTask(insert, task);
        insert.run();
    }
    transaction.commit();
    AppLogger::general().info(u"Successfully saved task to database: %1"_s, idText);
}

void TaskDatabaseService::updateTask(const EmailTask& task)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    overwriteRow(db, task);
    if (db.changes() == 0)
        throw TaskDatabaseError::taskNotFound(task.id);
    transaction.commit();
    AppLogger::general().info(u"Successfully saved task to database: %1"_s, json::uuidText(task.id));
}

qint64 TaskDatabaseService::bulkReassociateTasks(const QUuid& from, const QUuid& to)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    const qint64 moved = moveTasks(db, from, to, m_clock.now());
    if (moved == 0) {
        AppLogger::general().debug(u"No tasks found for account %1 to reassociate"_s, json::uuidText(from));
        return 0;
    }
    transaction.commit();
    AppLogger::general().info(u"Reassociated %1 tasks from %2 to %3"_s, moved, json::uuidText(from),
                              json::uuidText(to));
    return moved;
}

qint64 TaskDatabaseService::moveTasks(SqliteConnection& connection, const QUuid& from, const QUuid& to,
                                      const QDateTime& now)
{
    connection.prepare(u"UPDATE TaskEntity SET providerAccountId = ?, modifiedDate = ? WHERE providerAccountId = ?"_s)
        .bindAll(to, now, from)
        .run();
    return connection.changes();
}

void TaskDatabaseService::deleteTasks(const QList<QUuid>& ids)
{
    if (ids.isEmpty())
        return;
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid& taskId : ids)
        texts.append(json::uuidText(taskId));
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    // One statement for any number of ids, without a parameter per id.
    db.prepare(u"DELETE FROM TaskEntity WHERE id IN (SELECT value FROM json_each(?))"_s)
        .bindAll(StoredTextList::encode(texts))
        .run();
    const qint64 deleted = db.changes();
    transaction.commit();
    AppLogger::general().info(u"Deleted %1 task(s)"_s, deleted);
}

void TaskDatabaseService::deleteTask(const QUuid& taskId)
{
    deleteTaskRow(m_database.persistentContainer().connection(), taskId);
    AppLogger::general().info(u"Deleted task: %1"_s, json::uuidText(taskId));
}

QCoro::Task<QHash<QUuid, QString>> TaskDatabaseService::deleteTasksInBackground(QList<QUuid> ids)
{
    return deleteEachInBackground(m_database.workerConnectionOpener(), std::move(ids),
                                  [](SqliteConnection& db, const QUuid& taskId) {
        deleteTaskRow(db, taskId);
        AppLogger::general().info(u"Deleted task: %1"_s, json::uuidText(taskId));
    });
}

bool TaskDatabaseService::deleteTask(const EmailKey& email)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    // The message id alone is unique only within an account.
    db.prepare(u"DELETE FROM TaskEntity WHERE emailId = ? AND providerAccountId = ?"_s)
        .bindAll(email.id, email.providerAccountId)
        .run();
    if (db.changes() == 0)
        return false;
    transaction.commit();
    AppLogger::general().info(u"Deleted task for email: %1"_s, email.id);
    return true;
}

void TaskDatabaseService::deleteAllTasks(const QUuid& accountId)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    db.prepare(u"DELETE FROM TaskEntity WHERE providerAccountId = ?"_s).bindAll(accountId).run();
    transaction.commit();
    AppLogger::general().info(u"Deleted all tasks for account: %1"_s, json::uuidText(accountId));
}

// ---- Single-task updates ------------------------------------------------------------

template <typename... Values>
void TaskDatabaseService::updateTask(const QUuid& taskId, const QString& assignments, const Values&... values)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    db.prepare(u"UPDATE TaskEntity SET %1, modifiedDate = ? WHERE id = ?"_s.arg(assignments))
        .bindAll(values..., m_clock.now(), taskId)
        .run();
    if (db.changes() == 0)
        throw TaskDatabaseError::taskNotFound(taskId);
    transaction.commit();
}

void TaskDatabaseService::markReplyDetected(const QUuid& taskId)
{
    updateTask(taskId, u"replyDetected = ?"_s, true);
    AppLogger::general().info(u"Marked reply detected for task: %1"_s, json::uuidText(taskId));
}

void TaskDatabaseService::updatePriority(const QUuid& taskId, TaskPriority newPriority)
{
    updateTask(taskId, u"priority = ?"_s, rawValue(newPriority));
}

void TaskDatabaseService::updateDueDate(const QUuid& taskId, const std::optional<QDateTime>& newDueDate)
{
    updateTask(taskId, u"dueDate = ?"_s, newDueDate);
}

void TaskDatabaseService::updateActionSummary(const QUuid& taskId, const std::optional<QString>& newSummary)
{
    updateTask(taskId, u"actionSummary = ?"_s, newSummary);
    AppLogger::general().info(u"Updated action summary for task: %1"_s, json::uuidText(taskId));
}

void TaskDatabaseService::updateWaitingDetails(const QUuid& taskId, const std::optional<QString>& newWaitingFor,
                                               const std::optional<QString>& newWaitingForEmail)
{
    updateTask(taskId, u"waitingFor = ?, waitingForEmail = ?"_s, newWaitingFor, newWaitingForEmail);
}

void TaskDatabaseService::updateStage(const QUuid& taskId, TaskStage newStage,
                                      const std::optional<QString>& newWaitingFor,
                                      const std::optional<QString>& newWaitingForEmail)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    SqliteTransaction transaction(db);
    SqliteStatement lookup = db.prepare(u"SELECT rowid, stage FROM TaskEntity WHERE id = ?"_s);
    lookup.bindAll(taskId);
    if (!lookup.step())
        throw TaskDatabaseError::taskNotFound(taskId);
    const qint64 rowId = lookup.integer(0);
    const TaskStage oldStage = taskStageFromIntValue(lookup.integer(1)).value_or(TaskStage::inbox);
    const QDateTime now = m_clock.now();

    db.prepare(u"UPDATE TaskEntity SET stage = ?, modifiedDate = ? WHERE rowid = ?"_s)
        .bindAll(intValue(newStage), now, rowId)
        .run();
    if (newStage == TaskStage::waiting) {
        db.prepare(u"UPDATE TaskEntity SET waitingFor = ?, waitingForEmail = ?, waitingStartDate = ?, "
                   u"replyDetected = 0 WHERE rowid = ?"_s)
            .bindAll(newWaitingFor, newWaitingForEmail, now, rowId)
            .run();
    } else if (oldStage == TaskStage::waiting) {
        db.prepare(u"UPDATE TaskEntity SET waitingStartDate = NULL, replyDetected = 0 WHERE rowid = ?"_s)
            .bindAll(rowId)
            .run();
    }
    if (newStage == TaskStage::done) {
        db.prepare(u"UPDATE TaskEntity SET completedDate = ? WHERE rowid = ?"_s).bindAll(now, rowId).run();
    } else if (oldStage == TaskStage::done) {
        db.prepare(u"UPDATE TaskEntity SET completedDate = NULL WHERE rowid = ?"_s).bindAll(rowId).run();
    }
    transaction.commit();
}

} // namespace qm
