/*
 * Keeps the task list and the task filters in memory and announces changes through Qt signals.
 * Changes to the list are made first, then a specific signal goes out, followed by tasksChanged,
 * so a listener reads the new list. The setters for filters and pending replies signal only when
 * the value differs. Loading replaces the whole list from the store, while a migration guarded by
 * a settings flag stores and appends tasks for messages of the Tasks category.
 */
#include "state/tasks/TaskState.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/Email.h"
#include "platform/SettingsStore.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AssignIfChanged.h"

using namespace Qt::StringLiterals;

namespace qm {

TaskState::TaskState(TaskDatabaseService& store, SettingsStore& settings, Clock clock, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
    , m_clock(std::move(clock))
{
}

// Signals even when the new list equals the old one, as no comparison is made.
void TaskState::setTasks(const QList<EmailTask>& tasks)
{
    m_tasks = tasks;
    Q_EMIT tasksReset();
    Q_EMIT tasksChanged();
}

void TaskState::appendTask(const EmailTask& task)
{
    m_tasks.append(task);
    // The index is taken after the append, so the first task of an empty list is announced at 0.
    Q_EMIT taskInserted(int(m_tasks.size() - 1), task.id, task.emailKey());
    Q_EMIT tasksChanged();
}

bool TaskState::updateTask(const EmailTask& task)
{
    const qsizetype index = indexOf(task.id);
    if (index < 0)
        return false;
    // Replaces the whole entry, so the caller must pass a complete task and not just the changed
    // fields. With a repeated id only the first entry is replaced.
    m_tasks[index] = task;
    Q_EMIT taskUpdated(int(index), task.id, task.emailKey());
    Q_EMIT tasksChanged();
    return true;
}

bool TaskState::removeTask(const QUuid& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    // The signal carries the message's key, which has to be read from the entry as it is taken
    // out.
    const EmailKey email = m_tasks.takeAt(index).emailKey();
    Q_EMIT taskRemoved(int(index), id, email);
    Q_EMIT tasksChanged();
    return true;
}

qsizetype TaskState::removeTasks(const QSet<QUuid>& ids)
{
    // Drops every entry with one of the ids, where removeTask takes only the first. Positions
    // shift with each removal, so a single reset is sent instead of one taskRemoved per task.
    const qsizetype removed = m_tasks.removeIf([&ids](const EmailTask& task) { return ids.contains(task.id); });
    if (removed == 0)
        return 0;
    Q_EMIT tasksReset();
    Q_EMIT tasksChanged();
    return removed;
}

qsizetype TaskState::indexOf(const QUuid& id) const
{
    // Returns the first match, which is the entry that updateTask and removeTask then work on.
    for (qsizetype i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].id == id)
            return i;
    }
    return -1;
}

bool TaskState::hasTaskFor(const EmailKey& email) const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [&email](const EmailTask& task) { return task.emailKey() == email; });
}

void TaskState::setTasksWithPendingReplies(const QSet<QUuid>& ids)
{
    // Setting an equal set sends no signal, so callers may hand back an unchanged copy freely.
    if (assignIfChanged(m_tasksWithPendingReplies, ids))
        Q_EMIT tasksWithPendingRepliesChanged();
}

void TaskState::setSelectedTaskStage(const std::optional<TaskStage>& stage)
{
    if (assignIfChanged(m_selectedTaskStage, stage))
        Q_EMIT selectedTaskStageChanged();
}

void TaskState::setTaskAccountFilter(const std::optional<QUuid>& accountId)
{
    if (assignIfChanged(m_taskAccountFilter, accountId))
        Q_EMIT taskAccountFilterChanged();
}

void TaskState::setHistoryAccountFilter(const std::optional<QUuid>& accountId)
{
    if (assignIfChanged(m_historyAccountFilter, accountId))
        Q_EMIT historyAccountFilterChanged();
}

void TaskState::loadTasksFromDatabase()
{
    AppLogger::general().info(u"Loading tasks from database"_s);
    // Fetched into a local list first, so a failed read leaves the tasks already in memory as they
    // are.
    QList<EmailTask> stored;
    try {
        stored = m_store.fetchAllTasks();
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to load tasks from database: %1"_s, pub(errorDescription(error)));
        return;
    }
    setTasks(stored);
    AppLogger::general().info(u"✅ Loaded %1 tasks from database"_s, stored.size());
}

void TaskState::migrateExistingTaskEmails(const EmailList& emails)
{
    const QString key = migrationCompletedKey.toString();
    // A flag that was never written counts as not completed.
    if (m_settings.boolValue(key).value_or(false))
        return;
    AppLogger::general().info(u"Running task system migration for existing Tasks emails"_s);
    createTasksForTaskEmails(emails);
    // Set only after the tasks are created, so a run that ends early is repeated at the next call.
    m_settings.setBool(key, true);
    AppLogger::general().info(u"Task system migration completed"_s);
}

void TaskState::createTasksForTaskEmails(const EmailList& emails)
{
    // The pointers refer to entries of `emails`, which stays unchanged throughout this method.
    QList<const Email*> candidates;
    for (const Email& email : emails) {
        if (email.category == tasksCategory)
            candidates.append(&email);
    }
    if (candidates.isEmpty()) {
        AppLogger::general().info(u"No existing Tasks emails to migrate"_s);
        return;
    }
    AppLogger::general().info(u"Migrating %1 existing Tasks emails to task system"_s, candidates.size());

    // One set rather than a scan of the tasks per message; it grows with each
    // new task, so a message listed twice still gets only one.
    QSet<EmailKey> withTask;
    // Knows only the tasks in memory, so the stored tasks must be loaded before the migration.
    // Otherwise a message whose task is only in the store would get a second one.
    for (const EmailTask& task : std::as_const(m_tasks))
        withTask.insert(task.emailKey());
    for (const Email* email : std::as_const(candidates)) {
        if (withTask.contains(email->key()))
            continue;
        const EmailTask task = EmailTask::create(*email, m_clock);
        // Caught for each message, so one that cannot be stored does not stop the rest.
        try {
            m_store.saveTask(task);
        } catch (const std::exception& error) {
            AppLogger::general().error(u"Failed to migrate task for email %1: %2"_s, email->id,
                                       pub(errorDescription(error)));
            continue;
        }
        // Entered only after the save succeeded, so if a message is listed twice and its first
        // save fails, the second listing tries again.
        withTask.insert(email->key());
        appendTask(task);
    }
    AppLogger::general().info(u"✅ Migrated %1 Tasks emails to task system"_s, candidates.size());
}

} // namespace qm
