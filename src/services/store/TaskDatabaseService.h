#pragma once

#include "core/Clock.h"
#include "models/EmailKey.h"
#include "models/EmailTask.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

class DatabaseService;
class SqliteConnection;
class SqliteStatement;

// The tasks of the task board, one TaskEntity row per task, unique on `id`.
// Stage and priority are kept as their codes (0 to 4).
//
// Bound to the main thread like the store it works on, but for the one
// operation that says it runs on a worker; holds no state of its own. Every operation that writes is one transaction:
// it commits whole or leaves the store as it was. Failures: `TaskDatabaseError` for a missing task, the database's own
// errors unchanged.
class TaskDatabaseService
{
public:
    // The application context's instance (see SharedDefault).
    [[nodiscard]] static TaskDatabaseService& shared();

    // `clock` stamps `modifiedDate` and the stage bookkeeping dates.
    explicit TaskDatabaseService(DatabaseService& database, Clock clock = Clock::system());

    // Most recently modified first. A row that cannot be read back (an
    // unknown stage or priority code, an unreadable id) is left out and
    // logged, so that one bad row never hides the others.
    [[nodiscard]] QList<EmailTask> fetchAllTasks();
    // Waiting tasks that name an address to watch, longest waiting first;
    // unreadable rows as above.
    [[nodiscard]] QList<EmailTask> fetchWaitingTasksWithEmailMonitor();

    // Inserts the task or overwrites every attribute of its row, including
    // `modifiedDate` as the task holds it.
    void saveTask(const EmailTask& task);
    // Overwrites every attribute of the task's row as `saveTask` does, but
    // never inserts: `taskNotFound` when no row has the id, so a task deleted
    // meanwhile is not brought back.
    void updateTask(const EmailTask& task);
    // Moves every task of `from` to `to`, all stamped with one time. Returns
    // the number moved.
    qint64 bulkReassociateTasks(const QUuid& from, const QUuid& to);
    // The same move on `connection`, inside a transaction the caller holds;
    // nothing is logged.
    static qint64 moveTasks(SqliteConnection& connection, const QUuid& from, const QUuid& to, const QDateTime& now);
    // Deletes the tasks with these ids; nothing at all for an empty list.
    void deleteTasks(const QList<QUuid>& ids);
    void deleteTask(const QUuid& id);
    // Deletes each task as `deleteTask(id)` does, each in a transaction of
    // its own, on a worker with a connection of its own: one refusal keeps
    // no other task. Returns, for each id not deleted, the description of
    // its error. Throws, deleting nothing, when no store is open. Each
    // deletion is logged, on the worker.
    [[nodiscard]] QCoro::Task<QHash<QUuid, QString>> deleteTasksInBackground(QList<QUuid> ids);
    // Deletes every task of the message; false when it has none.
    bool deleteTask(const EmailKey& email);
    void deleteAllTasks(const QUuid& accountId);

    // The updates below throw `TaskDatabaseError::taskNotFound` for an id
    // without a row and stamp `modifiedDate` with the current time.
    void markReplyDetected(const QUuid& id);
    // Sets the stage and keeps its bookkeeping: entering waiting (again)
    // starts the wait afresh with the two texts (none clears them); leaving
    // waiting clears the start date and the detected reply but keeps the
    // texts; entering done (again) stamps the completion date, leaving done
    // clears it. A stored stage code that is not known counts as inbox.
    void updateStage(const QUuid& id, TaskStage stage, const std::optional<QString>& waitingFor,
                     const std::optional<QString>& waitingForEmail);
    void updatePriority(const QUuid& id, TaskPriority priority);
    void updateDueDate(const QUuid& id, const std::optional<QDateTime>& dueDate);
    void updateActionSummary(const QUuid& id, const std::optional<QString>& actionSummary);
    // The two waiting texts alone: the stage, the start of the wait and a
    // detected reply stay as they are.
    void updateWaitingDetails(const QUuid& id, const std::optional<QString>& waitingFor,
                              const std::optional<QString>& waitingForEmail);

private:
    [[nodiscard]] QList<EmailTask> fetchTasks(const QString& clause);
    // Throws `TaskDatabaseError::invalidEntityData` for a row that cannot be read back.
    [[nodiscard]] static EmailTask convertToTask(const SqliteStatement& row);
    // Applies `assignments` (bound to `values`) and the current time as
    // `modifiedDate` to the task's row, in one transaction; throws
    // `TaskDatabaseError::taskNotFound` when there is no row.
    template <typename... Values>
    void updateTask(const QUuid& id, const QString& assignments, const Values&... values);

    DatabaseService& m_database;
    Clock m_clock;
};

} // namespace qm
