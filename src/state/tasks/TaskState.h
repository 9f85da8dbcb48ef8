#pragma once

#include "core/Clock.h"
#include "models/EmailKey.h"
#include "models/EmailList.h"
#include "models/EmailTask.h"
#include "models/TaskStage.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

namespace qm {

class SettingsStore;
class TaskDatabaseService;
struct Email;

// Every task of the task store, the tasks whose awaited reply has come, and
// the task board's and history tab's filters, none of which outlive the
// program. Also the reload of the tasks and the one-time conversion of mail
// already sorted into "Tasks".
//
// A list model follows `tasksReset` for each reload and removal of many, and
// the per-task signals for single changes; each names the task's own id and its message's key, and
// `tasksChanged` comes with every change. Main thread only.
class TaskState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<qm::EmailTask> tasks READ tasks WRITE setTasks NOTIFY tasksChanged)
    Q_PROPERTY(QSet<QUuid> tasksWithPendingReplies READ tasksWithPendingReplies WRITE setTasksWithPendingReplies NOTIFY
                   tasksWithPendingRepliesChanged)
    Q_PROPERTY(std::optional<qm::TaskStage> selectedTaskStage READ selectedTaskStage WRITE setSelectedTaskStage NOTIFY
                   selectedTaskStageChanged)
    Q_PROPERTY(std::optional<QUuid> taskAccountFilter READ taskAccountFilter WRITE setTaskAccountFilter NOTIFY
                   taskAccountFilterChanged)
    Q_PROPERTY(std::optional<QUuid> historyAccountFilter READ historyAccountFilter WRITE setHistoryAccountFilter NOTIFY
                   historyAccountFilterChanged)

public:
    // Set once the mail of the category "Tasks" has been turned into tasks.
    static constexpr QStringView migrationCompletedKey = u"hasCompletedTaskSystemMigration";
    // The category whose mail the migration turns into tasks; compared exactly.
    static constexpr QStringView tasksCategory = u"Tasks";

    // `clock` stamps the tasks the migration creates.
    TaskState(TaskDatabaseService& store, SettingsStore& settings, Clock clock, QObject* parent = nullptr);

    [[nodiscard]] const QList<EmailTask>& tasks() const { return m_tasks; }
    // A new list: one reset.
    void setTasks(const QList<EmailTask>& tasks);
    void appendTask(const EmailTask& task);
    // Replaces the task with the same id; false when there is none.
    bool updateTask(const EmailTask& task);
    // Removes the task with the id; false when there is none.
    bool removeTask(const QUuid& id);
    // Removes every task with one of the ids as one reset; returns how many.
    qsizetype removeTasks(const QSet<QUuid>& ids);
    // The position of the task with the id, or -1.
    [[nodiscard]] qsizetype indexOf(const QUuid& id) const;
    // Whether some task points at the message.
    [[nodiscard]] bool hasTaskFor(const EmailKey& email) const;

    // Ids of waiting tasks whose awaited reply has arrived.
    [[nodiscard]] const QSet<QUuid>& tasksWithPendingReplies() const { return m_tasksWithPendingReplies; }
    void setTasksWithPendingReplies(const QSet<QUuid>& ids);

    // The task board's stage filter; none means every stage.
    [[nodiscard]] const std::optional<TaskStage>& selectedTaskStage() const { return m_selectedTaskStage; }
    void setSelectedTaskStage(const std::optional<TaskStage>& stage);
    // The tasks tab's account filter; none means every account.
    [[nodiscard]] const std::optional<QUuid>& taskAccountFilter() const { return m_taskAccountFilter; }
    void setTaskAccountFilter(const std::optional<QUuid>& accountId);
    // The history tab's account filter; none means every account.
    [[nodiscard]] const std::optional<QUuid>& historyAccountFilter() const { return m_historyAccountFilter; }
    void setHistoryAccountFilter(const std::optional<QUuid>& accountId);

    // Replaces the list with every stored task, most recently modified first.
    // A store failure is logged and leaves the list as it was.
    void loadTasksFromDatabase();
    // Once per installation: a task for every message of `emails` in the
    // category "Tasks" that has none yet, stored and then appended. A message
    // whose task cannot be stored is logged and skipped; the next start does
    // not retry it, as the pass itself completed.
    void migrateExistingTaskEmails(const EmailList& emails);

Q_SIGNALS:
    void tasksChanged();
    void tasksReset();
    void taskInserted(int index, const QUuid& id, const qm::EmailKey& email);
    void taskUpdated(int index, const QUuid& id, const qm::EmailKey& email);
    void taskRemoved(int index, const QUuid& id, const qm::EmailKey& email);
    void tasksWithPendingRepliesChanged();
    void selectedTaskStageChanged();
    void taskAccountFilterChanged();
    void historyAccountFilterChanged();

private:
    void createTasksForTaskEmails(const EmailList& emails);

    TaskDatabaseService& m_store;
    SettingsStore& m_settings;
    Clock m_clock;
    QList<EmailTask> m_tasks;
    QSet<QUuid> m_tasksWithPendingReplies;
    std::optional<TaskStage> m_selectedTaskStage;
    std::optional<QUuid> m_taskAccountFilter;
    std::optional<QUuid> m_historyAccountFilter;
};

} // namespace qm
