/*
 * Applies task operations to the task store and then to TaskState, where a task is copied out,
 * changed and handed back through updateTask so that listeners hear of it. A store call that
 * throws leaves before memory is touched, except in snapshotEmailContext, which changes memory
 * first and logs the store's error. Completing a task also starts up to two coroutines that nobody
 * awaits, one saving the message's label and one archiving it, and these check that the state
 * still exists once they resume. Reply detection and orphan cleanup compare tasks with the loaded
 * mail, and dismissals feed examples back into the preferences.
 */
#include "state/tasks/TaskService.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/Graphemes.h"
#include "core/JsonCoding.h"
#include "models/Email.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/LoadedMail.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/tasks/TaskState.h"

#include <QCoroTimer>
#include <QPointer>

#include <memory>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

LogPublic taskIdText(const QUuid& id)
{
    return pub(json::uuidText(id));
}

// The first loaded message with the key, as the screens find a task's message.
std::optional<Email> emailFor(const EmailList& emails, const EmailKey& key)
{
    for (const Email& email : emails) {
        if (email.key() == key)
            return email;
    }
    return std::nullopt;
}

// Gives a copy, so a change made to it shows only after it goes back through
// TaskState::updateTask.
std::optional<EmailTask> taskFor(const TaskState& tasks, const EmailKey& key)
{
    for (const EmailTask& task : tasks.tasks()) {
        if (task.emailKey() == key)
            return task;
    }
    return std::nullopt;
}

std::optional<EmailTask> taskWithId(const TaskState& tasks, const QUuid& id)
{
    const qsizetype index = tasks.indexOf(id);
    return index < 0 ? std::nullopt : std::optional(tasks.tasks().at(index));
}

void removeEveryTaskWithId(TaskState& tasks, const QUuid& id)
{
    // removeTask takes only the first entry with the id and returns false once none is left, which
    // ends the loop. A single call would leave a second entry with the same id behind.
    while (tasks.removeTask(id)) {
    }
}

// ---- Work that completing a task leaves for later ------------------------------------
//
// Each job owns copies of what it uses, re-checks after every suspension that
// the state it changes is still there, and lets nothing escape.

QCoro::Task<void> saveCompletedLabel(DatabaseService* database, QPointer<LoadedMail> mail, EmailKey key)
{
    // The caller drops the returned task, so an exception leaving this coroutine would reach
    // nobody. It is caught and logged here instead.
    try {
        // After the operation that started it has returned.
        QCoro::Task<void> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
        // A QCoro task starts running as soon as it is called. Without this suspension the row
        // would be written inside completeTask, before it returns.
        co_await nextTurn;
        // The QPointer turns null when the loaded mail is destroyed during the wait.
        if (!mail)
            co_return;
        // Found again by its key: the list may have changed meanwhile, and a
        // message gone from it is not written back.
        std::optional<Email> email = emailFor(mail->emails(), key);
        if (!email)
            co_return;
        if (!email->secondaryLabels.contains(SecondaryLabel::completedTask)) {
            // A reload meanwhile brought the stored copy back without it.
            email->secondaryLabels.append(SecondaryLabel::completedTask);
            mail->updateEmail(*email);
        }
        // Only the labels: the loaded copy's read and inbox state may be
        // older than the row's, and a row deleted meanwhile stays deleted.
        database->updateLabels(*email);
    } catch (...) {
        AppLogger::general().error(u"Failed to save email with completedTask label: %1"_s,
                                   pub(errorDescription(std::current_exception())));
    }
}

// Logs the failure in any case, then sorts it. The network test comes first, so an error that
// passes both tests does not ask the user to sign in again.
void reportArchiveFailure(const std::exception_ptr& failure, const EmailAccount& account, ProcessingState& processing)
{
    AppLogger::general().error(u"Failed to archive email: %1"_s, pub(errorDescription(failure)));
    if (AuthenticationError::isNetworkUnavailable(failure))
        AppLogger::general().info(u"Task archive skipped: no network connection"_s);
    else if (AuthenticationError::isAuthError(failure))
        processing.setPendingReauthAccount(account);
}

QCoro::Task<void> archiveCompletedTaskEmail(EmailFetchService* mailService, QPointer<RefreshTokenPersistence> tokens,
                                            Email email, EmailAccount account, QPointer<AccountsState> accounts,
                                            QPointer<ProcessingState> processing)
{
    // Heard also when the archive then fails: the provider may have rotated
    // the refresh token, which must not be lost.
    auto renewed = std::make_shared<std::optional<EmailAccount>>();
    // Kept rather than handled in the catch block, because reporting may write to `processing`,
    // which has to be checked for existence after the suspension.
    std::exception_ptr failure;
    try {
        // Captures the shared pointer by value, so the holder lives as long as the callback does,
        // even if that outlasts this coroutine.
        const AccountUpdate onRenewal = [renewed](const EmailAccount& renewedAccount) { *renewed = renewedAccount; };
        QCoro::Task<std::optional<EmailAccount>> archive =
            mailService->performBulkAction(BulkEmailAction::archive, email, account, onRenewal);
        // An account returned here replaces the one the callback recorded; an empty result leaves
        // the recorded one in place.
        const std::optional<EmailAccount> returned = co_await archive;
        if (returned)
            *renewed = returned;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!accounts || !processing)
        co_return;
    // Nobody awaits this coroutine, so errors from updating the account or saving its token need a
    // catch of their own.
    try {
        if (failure)
            reportArchiveFailure(failure, account, *processing);
        else
            AppLogger::general().info(u"Archived email for completed task: %1"_s, email.id);
        // An account disconnected meanwhile is not brought back.
        if (*renewed && accounts->updateAccount(**renewed) && tokens)
            tokens->saveRefreshToken(**renewed);
    } catch (...) {
        AppLogger::general().error(u"Failed to archive email: %1"_s, pub(errorDescription(std::current_exception())));
    }
}

// ---- Reply detection -----------------------------------------------------------------

enum class ReplyRule { conversation, sender };

// The conversation of every loaded message that belongs to one; of a key
// listed twice the first message's.
QHash<EmailKey, QString> conversationsByKey(const EmailList& emails)
{
    // Messages without a conversation are passed over before the key is looked up. When the first
    // copy of a key has none and a later copy has one, the later copy's conversation is therefore
    // used.
    QHash<EmailKey, QString> conversations;
    for (const Email& email : emails) {
        if (email.conversationId && !conversations.contains(email.key()))
            conversations.insert(email.key(), *email.conversationId);
    }
    return conversations;
}

// A message that could answer the task at all: of its account, not its own
// message, and received after the wait began.
bool canAnswer(const Email& email, const EmailTask& task)
{
    // Once the accounts are known to be equal, comparing the bare message ids is enough to
    // recognise the task's own message.
    if (email.providerAccountId != task.providerAccountId || email.id == task.emailId)
        return false;
    // The comparison is strict: with a wait begun at 10:00:00, a message received at 10:00:00 does
    // not count and one at 10:00:01 does. A task without a start date accepts any date.
    return !task.waitingStartDate || email.receivedDate > *task.waitingStartDate;
}

// Which rule finds the task's reply among `newEmails`, if one does. A task
// whose own message sits in a conversation is answered only within it.
std::optional<ReplyRule> findReply(const EmailTask& task, const QList<Email>& newEmails,
                                   const QHash<EmailKey, QString>& conversations)
{
    const auto conversation = conversations.constFind(task.emailKey());
    // Finding a conversation rules out the sender rule below. For a task in conversation c1, a new
    // message from the monitored address in conversation c2 is no reply.
    if (conversation != conversations.constEnd()) {
        for (const Email& email : newEmails) {
            // Within the conversation anyone but the user may answer; the monitored address is not
            // compared.
            if (canAnswer(email, task) && email.conversationId == *conversation && !email.isSentByUser)
                return ReplyRule::conversation;
        }
        return std::nullopt;
    }
    // Needs `waitingForEmail` to be set, as it is read without a test. checkForWaitingReplies
    // skips tasks without one before calling.
    const QString monitored = task.waitingForEmail->toLower();
    for (const Email& email : newEmails) {
        if (canAnswer(email, task) && email.from.address.toLower() == monitored)
            return ReplyRule::sender;
    }
    return std::nullopt;
}

} // namespace

// Keeps references, so the four services must outlive this object. The database and mail services
// also go as plain pointers to the coroutines that completeTask starts, and must outlive those as
// well.
TaskService::TaskService(TaskDatabaseService& store, DatabaseService& database, EmailFetchService& mail,
                         RefreshTokenPersistence& refreshTokens, Clock clock)
    : m_store(store)
    , m_database(database)
    , m_mail(mail)
    , m_refreshTokens(refreshTokens)
    , m_clock(std::move(clock))
{
}

// ---- Creation ------------------------------------------------------------------------

EmailTask TaskService::createTask(const Email& email, bool isManuallyCreated, bool isAIDetected,
                                  const std::optional<QString>& actionSummary, TaskState& tasks)
{
    // Looks in memory only and does not ask the store. For an existing task the flags and the
    // summary passed in are ignored.
    if (std::optional<EmailTask> existing = taskFor(tasks, email.key())) {
        AppLogger::general().info(u"Task already exists for email: %1"_s, email.id);
        return *existing;
    }
    EmailTask task = EmailTask::create(email, m_clock);
    task.isManuallyCreated = isManuallyCreated;
    task.isAIDetected = isAIDetected;
    task.actionSummary = actionSummary;
    // A throw here leaves before the append, so listeners never hear of a task that was not
    // stored.
    m_store.saveTask(task);
    tasks.appendTask(task);

    // Only the fixed word is marked with `pub`; a real summary is passed to the logger without
    // that mark.
    const LogArg summary = actionSummary ? LogArg(*actionSummary) : LogArg(pub(u"none"_s));
    // Limits the subject to 50 graphemes, so a long one does not fill the log and no visible
    // character is cut in half.
    AppLogger::general().info(u"Created task for email: %1 (manual: %2, AI: %3, summary: %4)"_s,
                              Graphemes::prefix(email.subject, 50), isManuallyCreated, isAIDetected, summary);
    return task;
}

EmailTask TaskService::createTaskManually(const Email& email, TaskState& tasks, Preferences& preferences)
{
    // Runs before createTask looks for an existing task, so a message that already has one still
    // adds a positive example.
    recordActionExample(email, true, preferences);
    return createTask(email, true, false, std::nullopt, tasks);
}

// ---- Changes -------------------------------------------------------------------------

template <typename Change>
bool TaskService::changeInMemory(const QUuid& id, TaskState& tasks, Change change) const
{
    // Works on a copy and puts it back through updateTask, which sends the change signals. The
    // callers ignore the result, because the store has already taken the change and a task absent
    // from memory needs nothing more.
    std::optional<EmailTask> task = taskWithId(tasks, id);
    if (!task)
        return false;
    change(*task);
    task->modifiedDate = m_clock.now();
    return tasks.updateTask(*task);
}

void TaskService::moveTask(const QUuid& id, TaskStage stage, const std::optional<QString>& waitingFor,
                           const std::optional<QString>& waitingForEmail, TaskState& tasks)
{
    m_store.updateStage(id, stage, waitingFor, waitingForEmail);
    if (std::optional<EmailTask> task = taskWithId(tasks, id)) {
        // moveTo is given the clock and does the stage bookkeeping itself, so this path does not
        // go through changeInMemory.
        task->moveTo(stage, waitingFor, waitingForEmail, m_clock);
        tasks.updateTask(*task);
    }
    AppLogger::general().info(u"Moved task %1 to stage: %2"_s, taskIdText(id), pub(enumToString(stage)));
}

void TaskService::completeTask(const QUuid& id, bool archiveEmail, TaskState& tasks, LoadedMail& mail,
                               AccountsState& accounts, ProcessingState& processing)
{
    // Both waiting texts are passed as none, so a finished task no longer names anyone it waits
    // for.
    m_store.updateStage(id, TaskStage::done, std::nullopt, std::nullopt);
    // The message's key comes from the task in memory. A task that only the store holds is moved
    // to done there, but no label is saved and no archive started.
    if (std::optional<EmailTask> task = taskWithId(tasks, id)) {
        const EmailKey email = task->emailKey();
        task->moveTo(TaskStage::done, std::nullopt, std::nullopt, m_clock);
        tasks.updateTask(*task);
        // Goes before the archive, so the message that startArchive copies already carries the
        // label.
        startCompletedLabelSave(email, mail);
        if (archiveEmail)
            startArchive(email, mail, accounts, processing);
    }
    AppLogger::general().info(u"Completed task: %1"_s, taskIdText(id));
}

void TaskService::startCompletedLabelSave(const EmailKey& key, LoadedMail& mail)
{
    std::optional<Email> email = emailFor(mail.emails(), key);
    // Labelled once: completing the task again saves nothing again.
    if (!email || email->secondaryLabels.contains(SecondaryLabel::completedTask))
        return;
    // Memory is labelled before the coroutine starts, so the screens need not wait for the
    // database. On resuming, the coroutine normally finds the label in place and only writes the
    // row.
    email->secondaryLabels.append(SecondaryLabel::completedTask);
    mail.updateEmail(*email);
    (void)saveCompletedLabel(&m_database, QPointer<LoadedMail>(&mail), key);
}

void TaskService::startArchive(const EmailKey& key, LoadedMail& mail, AccountsState& accounts,
                               ProcessingState& processing)
{
    // The message and its account are copied into the coroutine, so later changes to either list
    // do not alter what is archived. If the message is not loaded or the account not listed,
    // nothing is started or logged.
    const std::optional<Email> email = emailFor(mail.emails(), key);
    if (!email)
        return;
    const qsizetype accountIndex = accounts.indexOf(email->providerAccountId);
    if (accountIndex < 0)
        return;
    (void)archiveCompletedTaskEmail(&m_mail, &m_refreshTokens, *email, accounts.accounts().at(accountIndex),
                                    QPointer<AccountsState>(&accounts), QPointer<ProcessingState>(&processing));
}

void TaskService::updatePriority(const QUuid& id, TaskPriority priority, TaskState& tasks)
{
    m_store.updatePriority(id, priority);
    changeInMemory(id, tasks, [priority](EmailTask& task) { task.priority = priority; });
    AppLogger::general().info(u"Updated task priority: %1 -> %2"_s, taskIdText(id), rawValue(priority));
}

void TaskService::updateDueDate(const QUuid& id, const std::optional<QDateTime>& dueDate, TaskState& tasks)
{
    m_store.updateDueDate(id, dueDate);
    // Capturing by reference is enough, since changeInMemory runs the lambda before it returns.
    changeInMemory(id, tasks, [&dueDate](EmailTask& task) { task.dueDate = dueDate; });
    AppLogger::general().info(u"Updated task due date: %1"_s, taskIdText(id));
}

void TaskService::updateWaitingDetails(const QUuid& id, const std::optional<QString>& waitingFor,
                                       const std::optional<QString>& waitingForEmail, TaskState& tasks)
{
    m_store.updateWaitingDetails(id, waitingFor, waitingForEmail);
    // Sets the two texts directly rather than through moveTo, which leaves the stage, the start of
    // the wait and a detected reply alone.
    changeInMemory(id, tasks, [&](EmailTask& task) {
        task.waitingFor = waitingFor;
        task.waitingForEmail = waitingForEmail;
    });
    AppLogger::general().info(u"Updated task waiting details: %1"_s, taskIdText(id));
}

void TaskService::updateActionSummary(const QUuid& id, const std::optional<QString>& actionSummary, TaskState& tasks)
{
    m_store.updateActionSummary(id, actionSummary);
    changeInMemory(id, tasks, [&actionSummary](EmailTask& task) { task.actionSummary = actionSummary; });
    AppLogger::general().info(u"Updated task action summary: %1"_s, taskIdText(id));
}

void TaskService::snapshotEmailContext(const Email& email, TaskState& tasks)
{
    // Without a task in memory the store is not touched either. A subject kept by the snapshot
    // also spares the task in cleanupOrphanedTasks once its message is gone.
    std::optional<EmailTask> task = taskFor(tasks, email.key());
    if (!task)
        return;
    // Memory first: the snapshot shows even when the store will not keep it.
    task->takeSnapshot(email);
    tasks.updateTask(*task);
    try {
        // Never inserted: a task whose row a delete on a worker took is gone.
        m_store.updateTask(*task);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to persist task snapshot for email %1: %2"_s, email.id,
                                   pub(errorDescription(error)));
    }
}

// ---- Deletion ------------------------------------------------------------------------

void TaskService::deleteTask(const QUuid& id, bool learnFromDismissal, TaskState& tasks, Preferences& preferences,
                             const EmailList& emails)
{
    // Only what the model proposed teaches; the user's own tasks never do.
    const std::optional<EmailTask> task = taskWithId(tasks, id);
    // If the task is not in memory, was not proposed by the model or its message is not loaded,
    // the deletion goes ahead without an example. The lookup has to come before the deletion, as
    // the message's key is known only from the task.
    if (task && learnFromDismissal && task->isAIDetected) {
        if (const std::optional<Email> email = emailFor(emails, task->emailKey()))
            recordActionExample(*email, false, preferences);
    }
    // A throw here leaves the task in memory, while an example recorded above stays saved.
    m_store.deleteTask(id);
    removeEveryTaskWithId(tasks, id);
    AppLogger::general().info(u"Deleted task: %1"_s, taskIdText(id));
}

// The ids, the mail list and the QPointer are taken by value because they must last across the
// suspension. `preferences` is a plain reference and may be used only before the co_await.
QCoro::Task<QHash<QUuid, QString>> TaskService::deleteTasks(QList<QUuid> ids, bool learnFromDismissal,
                                                            QPointer<TaskState> tasks, Preferences& preferences,
                                                            EmailList emails)
{
    if (learnFromDismissal && tasks)
        learnFromDismissals(ids, *tasks, preferences, emails);
    QCoro::Task<QHash<QUuid, QString>> deleting = m_store.deleteTasksInBackground(ids);
    QHash<QUuid, QString> failures = co_await deleting;
    // What did not fail was deleted: for ids A, B and C with a failure for B, A and C leave memory
    // and B stays.
    QSet<QUuid> deleted;
    for (const QUuid& id : std::as_const(ids)) {
        if (!failures.contains(id))
            deleted.insert(id);
    }
    // The task state may have been destroyed while the worker ran; the failures are returned all
    // the same.
    if (tasks)
        tasks->removeTasks(deleted);
    co_return failures;
}

// A task the user made is deleted too, but teaches nothing, because deleteTask checks who proposed
// it.
void TaskService::dismissAsNotTask(const QUuid& id, TaskState& tasks, Preferences& preferences, const EmailList& emails)
{
    deleteTask(id, true, tasks, preferences, emails);
    AppLogger::general().info(u"Dismissed task as 'not a task' with learning: %1"_s, taskIdText(id));
}

void TaskService::deleteTaskForEmail(const EmailKey& email, TaskState& tasks)
{
    if (!m_store.deleteTask(email))
        return;
    // Exactly what the store deleted, so that a reload does not differ.
    QList<QUuid> ids;
    // Collects the ids first, because removing a task changes the list this loop walks.
    for (const EmailTask& task : tasks.tasks()) {
        if (task.emailKey() == email)
            ids.append(task.id);
    }
    // An id collected twice does no harm: the first pass removes all its entries and the second
    // finds none.
    for (const QUuid& id : std::as_const(ids))
        removeEveryTaskWithId(tasks, id);
    AppLogger::general().info(u"Deleted task for email: %1"_s, email.id);
}

// ---- Maintenance ---------------------------------------------------------------------

QList<EmailTask> TaskService::checkForWaitingReplies(const QList<Email>& newEmails, TaskState& tasks,
                                                     const EmailList& loadedEmails)
{
    // Asks the store rather than memory, so a waiting task that is not loaded can be marked as
    // well.
    const QList<EmailTask> waiting = m_store.fetchWaitingTasksWithEmailMonitor();
    if (waiting.isEmpty())
        return {};
    // Built once for all waiting tasks, so the loaded mail is not searched again for each of them.
    const QHash<EmailKey, QString> conversations = conversationsByKey(loadedEmails);

    QList<EmailTask> answered;
    for (const EmailTask& stored : waiting) {
        // Marked before: never reported twice, whatever arrives since.
        if (stored.replyDetected || !stored.waitingForEmail)
            continue;
        const std::optional<ReplyRule> rule = findReply(stored, newEmails, conversations);
        if (!rule)
            continue;
        // The store is marked before memory, so a throw here leaves this task unflagged in memory
        // and out of the pending replies.
        m_store.markReplyDetected(stored.id);

        if (std::optional<EmailTask> task = taskWithId(tasks, stored.id)) {
            // The user may have moved it on meanwhile: only a task still
            // waiting shows the reply.
            if (task->stage == TaskStage::waiting) {
                task->replyDetected = true;
                task->modifiedDate = m_clock.now();
                tasks.updateTask(*task);
            }
            // A task that has moved on in memory is returned too, just as it stands there, without
            // the flag being set.
            answered.append(*task);
        }
        // Extends a copy and hands it back, since the setter signals only when the set differs.
        // This also happens for a task that memory does not hold.
        QSet<QUuid> pending = tasks.tasksWithPendingReplies();
        pending.insert(stored.id);
        tasks.setTasksWithPendingReplies(pending);
        AppLogger::general().info(u"Reply detected for waiting task: %1 via %2 matching"_s, taskIdText(stored.id),
                                  pub(*rule == ReplyRule::conversation ? u"conversation"_s : u"sender"_s));
    }
    return answered;
}

qsizetype TaskService::cleanupOrphanedTasks(TaskState& tasks, const EmailList& loadedEmails)
{
    // Message ids alone, whatever the account: a task whose id is still
    // loaded anywhere is kept rather than lost. Only the few ids of tasks
    // without a subject of their own are looked for, not every loaded id
    // gathered.
    QSet<QString> missing;
    // Starts with the message ids of all tasks without a subject and strikes out those that are
    // loaded. With such tasks for m1 and m2 and only m1 loaded, m2 remains and its task is the
    // orphan. With no mail loaded, every task without a subject counts as an orphan.
    for (const EmailTask& task : tasks.tasks()) {
        if (!task.emailSubject)
            missing.insert(task.emailId);
    }
    // Stops as soon as nothing is left to look for, often long before the end of the mail.
    for (auto email = loadedEmails.cbegin(); email != loadedEmails.cend() && !missing.isEmpty(); ++email)
        missing.remove(email->id);
    QList<QUuid> orphans;
    for (const EmailTask& task : tasks.tasks()) {
        if (!task.emailSubject && missing.contains(task.emailId))
            orphans.append(task.id);
    }
    if (orphans.isEmpty()) {
        AppLogger::general().debug(u"No orphaned tasks found during cleanup"_s);
        return 0;
    }
    AppLogger::general().info(u"Found %1 orphaned task(s), cleaning up..."_s, orphans.size());
    // Memory follows only after this returns; if it throws, the orphans stay in the list.
    m_store.deleteTasks(orphans);
    for (const QUuid& id : std::as_const(orphans))
        removeEveryTaskWithId(tasks, id);
    AppLogger::general().info(u"Cleaned up %1 orphaned task(s)"_s, orphans.size());
    return orphans.size();
}

void TaskService::learnFromDismissals(const QList<QUuid>& ids, const TaskState& tasks, Preferences& preferences,
                                      const EmailList& emails) const
{
    const QSet<QUuid> chosen(ids.cbegin(), ids.cend());
    // Follows the order of the task list, not that of `ids`, and so fixes the order in which
    // examples are added.
    QList<EmailKey> keys;
    for (const EmailTask& task : tasks.tasks()) {
        if (task.isAIDetected && chosen.contains(task.id))
            keys.append(task.emailKey());
    }
    if (keys.isEmpty())
        return;
    // One pass over the mail, the first loaded message of each key.
    QHash<EmailKey, const Email*> messages;
    // A key present with a null pointer means wanted but not found yet. The pointers set below
    // point into `emails`, which must not change while they are in use.
    for (const EmailKey& key : std::as_const(keys))
        messages.insert(key, nullptr);
    for (const Email& email : emails) {
        const auto wanted = messages.find(email.key());
        if (wanted != messages.end() && !*wanted)
            *wanted = &email;
    }
    ActionLearning learning = preferences.actionLearning();
    bool learned = false;
    // Goes through the list of keys because a hash has no fixed order. A key whose message is not
    // loaded still has its null pointer and is skipped.
    for (const EmailKey& key : std::as_const(keys)) {
        if (const Email* email = messages.value(key)) {
            learning.addExample(*email, false, maxActionExamples, m_clock.now());
            learned = true;
        }
    }
    // When none of the messages was loaded, the settings are neither changed nor saved.
    if (!learned)
        return;
    preferences.setActionLearning(learning);
    preferences.saveSettings();
}

void TaskService::recordActionExample(const Email& email, bool actionRequired, Preferences& preferences) const
{
    // Changes a copy of the learning, so it has to be set back before saveSettings or the new
    // example would not be saved.
    ActionLearning learning = preferences.actionLearning();
    learning.addExample(email, actionRequired, maxActionExamples, m_clock.now());
    preferences.setActionLearning(learning);
    preferences.saveSettings();
}

} // namespace qm
