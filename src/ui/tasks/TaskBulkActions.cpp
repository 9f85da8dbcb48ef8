/*
 * Turns the tasks tab's selection into bulk runs and into the texts that ask for them. An action
 * first copies the selected tasks' ids and message keys, so later changes of the selection or the
 * board don't alter what it works on. Delete and spam go on as coroutines that, after a wait,
 * touch this object only if it still exists; both delete tasks through `deleteTasks`. A spam run
 * also excludes its messages from the mail at the start and lifts the exclusion of those not moved
 * at the end.
 */
#include "ui/tasks/TaskBulkActions.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "models/BulkEmailAction.h"
#include "models/BulkOperation.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailKey.h"
#include "services/mail/BulkActionResult.h"
#include "services/store/DatabaseService.h"
#include "services/store/DeleteEachInBackground.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskSelectionModel.h"

#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The past form of the summaries' actions.
QString bulkPastTense(const QString& action)
{
    // The summaries here pass only two actions, "delete" and "mark as spam"; a third would read as
    // spam until it gets its own form.
    return action == u"delete" ? u"deleted"_s : u"marked as spam"_s;
}

QVariantMap bulkAlertButton(const QString& text, const QString& role)
{
    return {{u"text"_s, text}, {u"role"_s, role}};
}

// The ids in their order, each once.
QList<QUuid> withoutRepeats(QList<QUuid> ids)
{
    QSet<QUuid> seen;
    // The first occurrence stays: a, b, a becomes a, b.
    ids.removeIf([&seen](const QUuid& id) {
        if (seen.contains(id))
            return true;
        seen.insert(id);
        return false;
    });
    return ids;
}

} // namespace

// A selected task as the bulk actions use it. Not the task itself: a copy of
// a thousand tasks would hold the main thread for milliseconds.
struct TaskBulkActions::SelectedTask
{
    QUuid id;
    EmailKey emailKey;
};

// The messages of one spam run and the tasks they belong to.
struct TaskBulkActions::SpamBatch
{
    QList<Email> emails;
    QHash<EmailKey, QUuid> taskIdsByKey;
    QList<EmailAccount> accounts;
    // Selected tasks without a loaded message. They don't enter the bulk run, so the final count
    // adds them to its failures.
    int notFound = 0;
};

TaskBulkActions::Dependencies TaskBulkActions::dependenciesOf(const AppContext& context)
{
    // The result holds references only: copying it for a run copies no state, and the objects must
    // live as long as they are used through it.
    AppState& state = context.appState();
    return {*state.tasks(),
            *state.mail(),
            *state.accounts(),
            *state.processing(),
            *state.preferences(),
            context.taskService(),
            context.bulkOperationService(),
            context.databaseService(),
            context.recategorisation(),
            context.reassessment()};
}

TaskBulkActions::TaskBulkActions(Dependencies dependencies, TaskSelectionModel& selection, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_selection(&selection)
{
    // Both signals matter: the number of AI-detected tasks depends on the selected ids and on the
    // tasks they match.
    connect(&selection, &TaskSelectionModel::changed, this, &TaskBulkActions::textsChanged);
    connect(&m_deps.tasks, &TaskState::tasksChanged, this, &TaskBulkActions::textsChanged);
}

// ---- Texts -----------------------------------------------------------------------

int TaskBulkActions::selectionSize() const
{
    return m_selection ? int(m_selection->selectedTaskIds().size()) : 0;
}

int TaskBulkActions::aiDetectedTaskCount() const
{
    if (!m_selection)
        return 0;
    const QSet<QUuid>& ids = m_selection->selectedTaskIds();
    const QList<EmailTask>& tasks = m_deps.tasks.tasks();
    return int(std::count_if(tasks.cbegin(), tasks.cend(),
                             [&ids](const EmailTask& task) { return task.isAIDetected && ids.contains(task.id); }));
}

QString TaskBulkActions::deleteMessage() const
{
    const QString tasks = countText(selectionSize(), u"task", u"tasks");
    if (const int detected = aiDetectedTaskCount(); detected > 0) {
        return u"Delete "_s + tasks + u"? "_s + numberText(detected)
               + countNoun(detected, u" was AI-detected.", u" were AI-detected.")
               + u" Learning will help improve future action detection."_s;
    }
    return u"Are you sure you want to delete "_s + tasks + u"? This cannot be undone."_s;
}

QVariantList TaskBulkActions::deleteButtons() const
{
    // The order is a contract with `answerDeleteAlert`, which knows a button only by its place:
    // with AI-detected tasks 0 learns, 1 only deletes and 2 cancels; without them 0 deletes and 1
    // cancels. Change both together.
    const QVariantMap cancel = bulkAlertButton(u"Cancel"_s, u"cancel"_s);
    if (hasAIDetectedTasksInSelection())
        return {bulkAlertButton(u"Delete & Learn (Teach AI)"_s, u"destructive"_s),
                bulkAlertButton(u"Delete Only"_s, u"destructive"_s), cancel};
    return {bulkAlertButton(u"Delete "_s + countText(selectionSize(), u"Task", u"Tasks"), u"destructive"_s), cancel};
}

QString TaskBulkActions::reassessMessage() const
{
    return u"Re-assess "_s + countText(selectionSize(), u"task email", u"task emails")
           + u" with AI?\n\nThis runs in the background. You can continue working."_s;
}

QString TaskBulkActions::spamMessage() const
{
    return u"Mark "_s + countText(selectionSize(), u"task email", u"task emails")
           + u" as spam? The emails will be moved to Junk and tasks will be deleted."_s;
}

QList<TaskBulkActions::SelectedTask> TaskBulkActions::selectedTasks() const
{
    if (!m_selection)
        return {};
    const QSet<QUuid>& ids = m_selection->selectedTaskIds();
    const QList<EmailTask>& tasks = m_deps.tasks.tasks();
    QList<SelectedTask> selected;
    // An upper bound, as ids may lack a task: five ids on a board of three tasks can match three
    // at most.
    selected.reserve(std::min(ids.size(), tasks.size()));
    for (const EmailTask& task : tasks) {
        if (ids.contains(task.id))
            selected.append({task.id, task.emailKey()});
    }
    return selected;
}

void TaskBulkActions::clearSelection(bool anchor)
{
    if (!m_selection)
        return;
    m_selection->setSelectedTaskIds({});
    m_selection->setLastSelectedTaskId(std::nullopt);
    if (anchor)
        m_selection->setRangeSelectionAnchor(std::nullopt);
}

// ---- Delete ----------------------------------------------------------------------

void TaskBulkActions::answerDeleteAlert(int button)
{
    // Places without a delete button, such as Cancel's 2 here or its 1 below, start no run.
    if (hasAIDetectedTasksInSelection()) {
        if (button == 0 || button == 1)
            performBulkDelete(button == 0);
        return;
    }
    if (button == 0)
        performBulkDelete(false);
}

void TaskBulkActions::performBulkDelete(bool learn)
{
    if (m_learnFromDismissal != learn) {
        m_learnFromDismissal = learn;
        Q_EMIT bulkDeleteLearnFromDismissalChanged();
    }
    (void)runBulkDelete(selectedTasks(), learn);
}

// QCoro starts a task when it is called and lets it run on when its handle is dropped, which is
// why `performBulkDelete` can discard it.
QCoro::Task<void> TaskBulkActions::runBulkDelete(QList<SelectedTask> tasks, bool learn)
{
    // The object may be destroyed during the wait. What the run needs across it is in its
    // parameters and locals; members are touched again only after the check.
    const QPointer<TaskBulkActions> self(this);
    QList<QUuid> ids;
    for (const SelectedTask& task : std::as_const(tasks))
        ids.append(task.id);
    ids = withoutRepeats(std::move(ids));
    QCoro::Task<QHash<QUuid, QString>> deleting = deleteTasks(m_deps, ids, learn);
    const QHash<QUuid, QString> failures = co_await deleting;
    if (!self)
        co_return;
    clearSelection(true);
    const int failed = int(failures.size());
    // Ids are counted after repeats are gone: ten tasks with two failures give 8 and 2.
    showBulkActionSummary(int(ids.size()) - failed, failed, u"delete"_s, u"task"_s);
    Q_EMIT runFinished();
}

// Static, with its arguments by value, so it needs no living object and the coroutine keeps what
// it uses across the wait. Both ways to fail end in the one map: failures per task as the service
// returns them, and an exception entered for each id.
QCoro::Task<QHash<QUuid, QString>> TaskBulkActions::deleteTasks(Dependencies deps, QList<QUuid> ids, bool learn)
{
    QHash<QUuid, QString> failures;
    try {
        QCoro::Task<QHash<QUuid, QString>> deleting =
            deps.taskService.deleteTasks(ids, learn, &deps.tasks, deps.preferences, deps.mail.emails());
        failures = co_await deleting;
    } catch (const std::exception& error) {
        // No store to delete from: every task stays.
        for (const QUuid& id : std::as_const(ids))
            failures.insert(id, errorDescription(error));
    }
    // Walks the ids and not the hash, whose order is arbitrary, so the log follows the order of
    // the request.
    for (const QUuid& id : std::as_const(ids)) {
        const auto failure = failures.constFind(id);
        if (failure != failures.cend())
            AppLogger::general().error(u"Failed to delete task %1: %2"_s, json::uuidText(id), pub(*failure));
    }
    co_return failures;
}

// ---- Recategorise and re-assess --------------------------------------------------

void TaskBulkActions::bulkRecategorize(const QString& category)
{
    // Taken before the first move, since the moves may change the lists it is read from.
    const QList<SelectedTask> tasks = selectedTasks();
    if (tasks.isEmpty())
        return;
    for (const SelectedTask& task : tasks) {
        // Looked up afresh: the move before may have changed the mail. Moved
        // as a copy, since the move changes the list the found message is in.
        if (const Email* email = m_deps.mail.find(task.emailKey))
            m_deps.recategorisation.recategorizeEmail(Email(*email), category);
    }
    clearSelection(false);
    Q_EMIT runFinished();
}

void TaskBulkActions::bulkReassess()
{
    const QList<SelectedTask> tasks = selectedTasks();
    if (tasks.isEmpty())
        return;
    QList<EmailKey> keys;
    keys.reserve(tasks.size());
    for (const SelectedTask& task : tasks)
        keys.append(task.emailKey);
    const int queued = m_deps.reassessment.startBackgroundReassessment(keys);
    if (queued > 0)
        AppLogger::ui().info(u"Started background AI reassessment for %1 task emails"_s, queued);
    clearSelection(false);
}

// ---- Spam ------------------------------------------------------------------------

void TaskBulkActions::bulkMarkAsSpam()
{
    const QList<SelectedTask> tasks = selectedTasks();
    if (tasks.isEmpty())
        return;
    SpamBatch batch;
    batch.accounts = m_deps.accounts.accounts();
    batch.emails.reserve(tasks.size());
    batch.taskIdsByKey.reserve(tasks.size());
    for (const SelectedTask& task : tasks) {
        // The first loaded message of the task's (id, account), from the
        // mail's index rather than a pass over the mail per task.
        const Email* email = m_deps.mail.find(task.emailKey);
        if (!email) {
            ++batch.notFound;
            AppLogger::email().error(u"No email found for task: %1"_s, json::uuidText(task.id));
            continue;
        }
        // A copy, because the run outlasts the pointer: the mail's list can change while it waits.
        batch.emails.append(*email);
        batch.taskIdsByKey.insert(email->key(), task.id);
    }
    // At least one task was selected, so `notFound` is above 0 here and the summary raises the
    // alert; no bulk run starts.
    if (batch.emails.isEmpty()) {
        showBulkActionSummary(0, batch.notFound, u"mark as spam"_s, u"task"_s);
        clearSelection(false);
        Q_EMIT runFinished();
        return;
    }
    // The whole batch joins the exclusions already set, which stay, before the run starts;
    // `runBulkSpam` takes out the messages that weren't moved.
    QSet<EmailKey> excluded = m_deps.mail.temporarilyExcludedEmailIds();
    for (const Email& email : std::as_const(batch.emails))
        excluded.insert(email.key());
    m_deps.mail.setTemporarilyExcludedEmailIds(excluded);
    (void)runBulkSpam(std::move(batch));
}

QCoro::Task<void> TaskBulkActions::runBulkSpam(SpamBatch batch)
{
    const QPointer<TaskBulkActions> self(this);
    const Dependencies deps = m_deps;
    // Each answered batch's messages leave the board, the store and the mail
    // while the run goes on, one batch after another: the run may wait
    // minutes before it gives up on a failure.
    QCoro::Task<void> dropping = nothingToDrop();
    // Messages reported as moved so far. It keeps one reported twice from being dropped twice, and
    // at the end tells which exclusions to lift.
    QSet<EmailKey> moved;
    // Borrows locals of this coroutine, so it must not be called once `running` has ended.
    BulkBatchApplied onApplied = [&dropping, &moved, &deps, &batch](const QList<Email>& done) {
        QList<EmailKey> keys;
        for (const Email& email : done) {
            if (!moved.contains(email.key())) {
                moved.insert(email.key());
                keys.append(email.key());
            }
        }
        // Each drop takes over the one before it and waits for it first. After batches A, B and C,
        // `dropping` holds C's, which waits for B's, which waits for A's.
        dropping = dropMovedMessages(std::move(dropping), deps, batch.taskIdsByKey, std::move(keys));
    };
    QCoro::Task<BulkActionResult> running =
        deps.bulk.startOperation(BulkEmailAction::spam, batch.emails, batch.accounts, {}, std::move(onApplied));
    const BulkActionResult result = co_await running;
    // Renewed accounts are kept, and an account that must sign in again is
    // prompted for.
    deps.bulk.applyResult(result);
    // Waiting for the last drop waits for the whole chain, which must end before the exclusions
    // are settled.
    QCoro::Task<void> lastDrop = std::move(dropping);
    co_await lastDrop;
    // Every message not moved is still in its mailbox.
    QSet<EmailKey> excluded = deps.mail.temporarilyExcludedEmailIds();
    // The set was read again because it may have changed during the waits. Moved messages stay
    // excluded.
    for (const Email& email : std::as_const(batch.emails)) {
        if (!moved.contains(email.key()))
            excluded.remove(email.key());
    }
    deps.mail.setTemporarilyExcludedEmailIds(excluded);
    if (!self)
        co_return;
    const int successes = int(result.successfulEmailIds.size());
    // Ten tasks, two without a message and one that failed to move, make 7 successes and 3
    // failures.
    const int failures = batch.notFound + int(result.failedEmailIds.size());
    reportSpam(successes, failures, result);
    clearSelection(false);
    Q_EMIT runFinished();
}

// Start of the chain, so that the first drop has something to wait for.
QCoro::Task<void> TaskBulkActions::nothingToDrop()
{
    co_return;
}

QCoro::Task<void> TaskBulkActions::dropMovedMessages(QCoro::Task<void> before, Dependencies deps,
                                                     QHash<EmailKey, QUuid> taskIdsByKey, QList<EmailKey> moved)
{
    // Comes before the check for an empty list: a batch with nothing new must still hold back the
    // drops behind it until the earlier ones are done.
    co_await before;
    if (moved.isEmpty())
        co_return;
    // The mail may be destroyed during the deletions below; the pointer then turns null and the
    // last step is left out.
    const QPointer<MailState> mail(&deps.mail);
    QList<QUuid> taskIds;
    for (const EmailKey& key : std::as_const(moved))
        taskIds.append(taskIdsByKey.value(key));
    // The message is in spam either way; a task the store kept stays until
    // deleted by hand.
    QCoro::Task<QHash<QUuid, QString>> deletingTasks = deleteTasks(deps, withoutRepeats(std::move(taskIds)), false);
    co_await deletingTasks;
    try {
        QCoro::Task<QHash<EmailKey, QString>> deletingRows = deleteEmailRowsInBackground(deps.database, moved);
        co_await deletingRows;
    } catch (const std::exception&) {
        // The next sync drops the row of a message no longer in the inbox.
    }
    if (!mail)
        co_return;
    const QSet<EmailKey> movedKeys(moved.cbegin(), moved.cend());
    // Reached even when deleting the rows threw, since the messages have left the inbox anyway.
    mail->removeEmails(movedKeys);
    mail->removeEmailsFromCaches(movedKeys);
}

void TaskBulkActions::reportSpam(int successes, int failures, const BulkActionResult& result)
{
    if (failures == 0) {
        if (successes > 0)
            AppLogger::ui().info(u"Marked %1 task emails as spam"_s, successes);
        return;
    }
    // The sign-in prompt (raised with the result) or the offer to resume
    // speaks for the failures.
    if (result.authErrorAccount || pendingSpamOperationCovers(result.failedEmailIds))
        return;
    // Tasks without a message can lead here on their own: they add to `failures` but not to the
    // failed ids, so no pending operation covers them.
    showBulkActionSummary(successes, failures, u"mark as spam"_s, u"task"_s);
}

bool TaskBulkActions::pendingSpamOperationCovers(const QStringList& failedIds) const
{
    const QSet<QString> failed(failedIds.cbegin(), failedIds.cend());
    for (const BulkOperation& operation : m_deps.processing.pendingBulkOperations()) {
        if (operation.actionType != BulkEmailAction::spam)
            continue;
        // One shared id is enough; an empty list of failed ids is never covered.
        for (const QString& id : operation.pendingEmailIds + operation.failedEmailIds) {
            if (failed.contains(id))
                return true;
        }
    }
    return false;
}

// ---- Summary ---------------------------------------------------------------------

void TaskBulkActions::showBulkActionSummary(int successes, int failures, const QString& action, const QString& itemName)
{
    // Tested first, so zero of both counts as a success, as when a delete finds no task.
    if (failures == 0) {
        AppLogger::ui().info(u"Successfully completed %1 for %2 %3(s)"_s, pub(action), successes, pub(itemName));
        return;
    }
    if (successes == 0) {
        Q_EMIT errorAlertRaised(u"Failed to "_s + action + u" all "_s + itemName + u"s. Check logs for details."_s);
        return;
    }
    // For 8 and 2 with "delete" and "task" this reads "8 of 10 tasks deleted successfully. 2
    // failed."
    Q_EMIT errorAlertRaised(numberText(successes) + u" of "_s + numberText(successes + failures) + u" "_s + itemName
                            + u"s "_s + bulkPastTense(action) + u" successfully. "_s + numberText(failures)
                            + u" failed."_s);
}

} // namespace qm
