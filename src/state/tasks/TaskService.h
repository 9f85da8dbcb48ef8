#pragma once

#include "core/Clock.h"
#include "models/EmailKey.h"
#include "models/EmailList.h"
#include "models/EmailTask.h"
#include "models/TaskPriority.h"
#include "models/TaskStage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

class AccountsState;
class DatabaseService;
class EmailFetchService;
class RefreshTokenPersistence;
class LoadedMail;
class Preferences;
class ProcessingState;
class TaskDatabaseService;
class TaskState;
struct Email;

// The one place where tasks are created, changed, completed and deleted.
// Every change goes to the task store first and reaches the task part of the
// state only once the store has taken it: when the store refuses, its error
// goes to the caller unchanged, nothing is logged, and the tasks in memory
// stay as they were. A task the store changed but memory does not hold is
// simply not changed there.
//
// A task is found by its id; the task of a message is the one pointing at
// the message's key (id and account). Each operation takes its own
// arguments, then the parts of the state it works on: the tasks first. Main
// thread only; keeps no state of its own.
class TaskService
{
public:
    // The length of each list of action examples.
    static constexpr qint64 maxActionExamples = 10;

    // `refreshTokens` keeps the refresh token of an account renewed while
    // archiving; `clock` stamps the tasks and the changes made in memory.
    TaskService(TaskDatabaseService& store, DatabaseService& database, EmailFetchService& mail,
                RefreshTokenPersistence& refreshTokens, Clock clock = Clock::system());

    // --- Creation

    // A new inbox task for the message, stored and then appended; when the
    // message already has a task, that task, unchanged and not stored again.
    EmailTask createTask(const Email& email, bool isManuallyCreated, bool isAIDetected,
                         const std::optional<QString>& actionSummary, TaskState& tasks);
    // The user made the message a task: records a positive action example
    // (and saves the settings) first, kept even when the store then
    // refuses, and creates the task as above.
    EmailTask createTaskManually(const Email& email, TaskState& tasks, Preferences& preferences);

    // --- Changes of one task, found by id. The store's `taskNotFound` for
    // an id it does not hold.

    // Any stage may follow any stage; the stage bookkeeping is that of
    // `EmailTask::moveTo`.
    void moveTask(const QUuid& id, TaskStage stage, const std::optional<QString>& waitingFor,
                  const std::optional<QString>& waitingForEmail, TaskState& tasks);
    // Moves the task to done. Its loaded message then carries the label
    // "Completed Task" in memory at once; afterwards its labels alone are
    // written onto its stored row, found again by its key (never a new row). With `archiveEmail`, the message
    // is also archived at its provider afterwards, when it is loaded and
    // its account connected. Neither later step reaches the caller: a
    // failure is logged; an archive without network is logged as skipped;
    // one that needs a new sign-in sets the account as `pendingReauthAccount`.
    // An account renewed on the way replaces its entry in `accounts` and its
    // refresh token is saved.
    void completeTask(const QUuid& id, bool archiveEmail, TaskState& tasks, LoadedMail& mail, AccountsState& accounts,
                      ProcessingState& processing);
    void updatePriority(const QUuid& id, TaskPriority priority, TaskState& tasks);
    // None clears the due date.
    void updateDueDate(const QUuid& id, const std::optional<QDateTime>& dueDate, TaskState& tasks);
    // The waiting texts of a task that stays waiting; the start of the wait
    // and a detected reply stay. None clears a text.
    void updateWaitingDetails(const QUuid& id, const std::optional<QString>& waitingFor,
                              const std::optional<QString>& waitingForEmail, TaskState& tasks);
    // None clears the summary.
    void updateActionSummary(const QUuid& id, const std::optional<QString>& actionSummary, TaskState& tasks);
    // The message's task keeps its subject and sender, for when the message
    // is gone. Memory first; a store failure is only logged, and a task the
    // store no longer holds is not stored again. Never throws.
    void snapshotEmailContext(const Email& email, TaskState& tasks);

    // --- Deletion

    // Deletes the task; with `learnFromDismissal`, a task the model proposed
    // whose message is among `emails` first teaches a negative action
    // example (and saves the settings), kept even when the store refuses.
    void deleteTask(const QUuid& id, bool learnFromDismissal, TaskState& tasks, Preferences& preferences,
                    const EmailList& emails);
    // Many tasks deleted as `deleteTask` deletes one, the store's work done
    // on a worker: the learning first, in one change and one save of the
    // settings; then each task in the store on its own, so that a refusal
    // keeps only its own task; then the tasks the store deleted leave `tasks`
    // in one change. Returns, for each id not deleted, its error's
    // description. Throws, deleting nothing, when no store is open.
    [[nodiscard]] QCoro::Task<QHash<QUuid, QString>> deleteTasks(QList<QUuid> ids, bool learnFromDismissal,
                                                                 QPointer<TaskState> tasks, Preferences& preferences,
                                                                 EmailList emails);
    // `deleteTask` with learning.
    void dismissAsNotTask(const QUuid& id, TaskState& tasks, Preferences& preferences, const EmailList& emails);
    // Deletes every task of the message from the store and exactly those
    // from memory; nothing when the store has none.
    void deleteTaskForEmail(const EmailKey& email, TaskState& tasks);

    // --- Maintenance

    // Marks the stored waiting tasks whose awaited reply is among
    // `newEmails`: a message of the task's account, not the task's own
    // message, received after the wait began and, when the task's message is
    // among `loadedEmails` with a conversation, in that conversation and not
    // sent by the user, otherwise from the monitored address (letter case
    // ignored). Each is marked in the store, flagged in memory while it is
    // still waiting there, and added to the pending replies. Returns the
    // newly marked tasks that memory holds, as it holds them. The store's
    // error at once; what was marked before stays marked.
    QList<EmailTask> checkForWaitingReplies(const QList<Email>& newEmails, TaskState& tasks,
                                            const EmailList& loadedEmails);
    // Deletes the tasks whose message id is not among `loadedEmails` (of any
    // account) and that kept no subject; returns how many.
    qsizetype cleanupOrphanedTasks(TaskState& tasks, const EmailList& loadedEmails);

private:
    // Adds the example as one change of the learning, then saves the settings.
    void recordActionExample(const Email& email, bool actionRequired, Preferences& preferences) const;
    // A negative example from the message of each of the tasks that the
    // model proposed, in the tasks' order, as one change and one save.
    void learnFromDismissals(const QList<QUuid>& ids, const TaskState& tasks, Preferences& preferences,
                             const EmailList& emails) const;
    // Applies `change` to the in-memory task with the id, renewing its
    // modification date; false when memory does not hold it.
    template <typename Change>
    bool changeInMemory(const QUuid& id, TaskState& tasks, Change change) const;
    void startCompletedLabelSave(const EmailKey& email, LoadedMail& mail);
    void startArchive(const EmailKey& email, LoadedMail& mail, AccountsState& accounts, ProcessingState& processing);

    TaskDatabaseService& m_store;
    DatabaseService& m_database;
    EmailFetchService& m_mail;
    RefreshTokenPersistence& m_refreshTokens;
    Clock m_clock;
};

} // namespace qm
