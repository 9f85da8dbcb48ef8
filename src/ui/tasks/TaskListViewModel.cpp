/*
 * Keeps the rows of the task list in step with the task state: a change of the tasks, filters,
 * sort order or search text leads to refresh, which recomputes the whole list through
 * filteredTasks and hands it to the rows model. Commands go the other way: an id text is looked up
 * as a task and the change is passed to a service, whose effect comes back through the state's
 * signals. The keyboard commands work on the attached selection model, so setSelection must come
 * first. Deleting a proposed task may pause in m_pendingDeletion until answerDismissLearning
 * settles it.
 */
#include "ui/tasks/TaskListViewModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/DateTexts.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "models/SecondaryLabel.h"
#include "models/TaskPriority.h"
#include "services/tasks/TaskSorter.h"
#include "state/AppState.h"
#include "state/mail/MailSelectors.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/mail/MessageLabels.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/emaillist/ListSearch.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskRowsModel.h"
#include "ui/tasks/TaskSelectionModel.h"
#include "ui/tasks/TaskStageTabsModel.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

TaskListViewModel::ListDependencies listDependencies()
{
    const AppContext& context = UiContext::appContext();
    // The time zone is not given here, so it takes its default, the system's zone.
    return {{context.appState(), context.taskService(), Sleeper(), context.clock()},
            context.messageLabels(),
            context.messageActions()};
}

// The loaded message's subject, sender name and address; without it the
// task's snapshot, which never matches without a subject.
bool taskMatches(const EmailTask& task, const std::optional<Email>& email, const QString& foldedSearch)
{
    using ListSearch::fold;
    // A loaded message decides alone: when it does not match, the snapshot is not tried as a
    // second chance. A missing sender name counts as empty text.
    if (email) {
        return ListSearch::matches(
            {fold(email->subject), fold(email->from.name.value_or(QString())), fold(email->from.address)},
            foldedSearch);
    }
    if (task.emailSubject.value_or(QString()).isEmpty())
        return false;
    return ListSearch::matches({fold(*task.emailSubject), fold(task.emailSenderName.value_or(QString())),
                                fold(task.emailSenderAddress.value_or(QString()))},
                               foldedSearch);
}

} // namespace

TaskListViewModel::TaskListViewModel(QObject* parent)
    : TaskListViewModel(listDependencies(), parent)
{
}

// The base class is built first, which is why state() can already be used for the stage tabs. Both
// child models have this object as their QObject parent and are deleted with it, so the rows'
// callback may capture this.
TaskListViewModel::TaskListViewModel(ListDependencies dependencies, QObject* parent)
    : TaskCardHost(std::move(dependencies.host), parent)
    , m_labels(dependencies.labels)
    , m_actions(dependencies.actions)
    , m_timeZone(std::move(dependencies.timeZone))
    , m_rows(new TaskRowsModel([this](const EmailTask& task) { return cardContent(task); }, this))
    , m_stageTabs(new TaskStageTabsModel(*state().tasks(), this))
{
    connect(this, &TaskCardHost::selectionChanged, this, &TaskListViewModel::followFocus);
    TaskState* tasks = state().tasks();
    for (const auto signal :
         {&TaskState::tasksChanged, &TaskState::taskAccountFilterChanged, &TaskState::selectedTaskStageChanged})
        connect(tasks, signal, this, &TaskListViewModel::refresh);
    connect(state().preferences(), &Preferences::taskSortOrderChanged, this, &TaskListViewModel::refresh);
    // The connections report later changes only; this first call fills the rows from what the
    // state already holds.
    refresh();
}

TaskListViewModel::~TaskListViewModel() = default;

void TaskListViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    refresh();
}

void TaskListViewModel::startAfresh()
{
    setSearchText({});
    setPendingDeletion(std::nullopt);
}

QList<EmailTask> TaskListViewModel::filteredTasks() const
{
    const AppState& app = state();
    MailSelectorInputs inputs;
    inputs.tasks = app.tasks()->tasks();
    inputs.taskAccountFilter = app.tasks()->taskAccountFilter();
    inputs.selectedTaskStage = app.tasks()->selectedTaskStage();
    QList<EmailTask> visible = MailSelectors(std::move(inputs)).filteredTasks();
    if (!m_searchText.isEmpty()) {
        // The search text is folded once here and compared with each task's folded fields, so both
        // sides must go through the same fold.
        const QString folded = ListSearch::fold(m_searchText);
        visible.removeIf([&](const EmailTask& task) { return !taskMatches(task, emailFor(task), folded); });
    }
    // Sorting comes last, on what the filters and the search have left. The row numbers sent by
    // followFocus and the arrow keys both rely on this order.
    return TaskSorter().sorted(visible, app.preferences()->taskSortOrder(), mailLookup());
}

void TaskListViewModel::refresh()
{
    m_rows->setTasks(filteredTasks());
    // Sent on each refresh, even when the list is not empty, because the message also depends on
    // the stage and the search text.
    Q_EMIT emptyStateChanged();
}

QString TaskListViewModel::emptyStateMessage() const
{
    if (hasNoTasks())
        return u"No tasks yet"_s;
    // A selected stage is named before the search is considered, so the two texts below appear
    // only when no stage is selected.
    if (const std::optional<TaskStage> stage = state().tasks()->selectedTaskStage())
        return u"No tasks in "_s + displayName(*stage);
    return m_searchText.isEmpty() ? u"No tasks to display"_s : u"No matching tasks"_s;
}

bool TaskListViewModel::hasNoTasks() const
{
    return state().tasks()->tasks().isEmpty();
}

void TaskListViewModel::deleteTaskRequested(const QString& taskId)
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    if (!task)
        return;
    // A task the model did not propose is deleted at once and without learning, whatever the
    // preference says.
    if (!task->isAIDetected) {
        deleteWithLearning(task->id, false);
        return;
    }
    switch (state().preferences()->taskDismissLearning()) {
    case TaskDismissLearning::alwaysLearn:
        deleteWithLearning(task->id, true);
        return;
    case TaskDismissLearning::neverLearn:
        deleteWithLearning(task->id, false);
        return;
    case TaskDismissLearning::askEveryTime:
        setPendingDeletion(task->id);
        return;
    }
}

void TaskListViewModel::answerDismissLearning(int button)
{
    // The id is copied before the pending state is cleared, and the clearing comes before the
    // deletion. The dialog is thus already closed when the task goes, and a second answer finds
    // nothing to delete.
    const std::optional<QUuid> pending = m_pendingDeletion;
    setPendingDeletion(std::nullopt);
    if (pending && (button == 0 || button == 1))
        deleteWithLearning(*pending, button == 0);
}

bool TaskListViewModel::editLabels(const QString& taskId)
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    const std::optional<Email> email = task ? emailFor(*task) : std::nullopt;
    if (!email)
        return false;
    Q_EMIT editLabelsRequested(email->id, email->providerAccountId.toString(QUuid::WithoutBraces));
    return true;
}

void TaskListViewModel::applyLabels(const QString& emailId, const QString& accountId, const QStringList& labels,
                                    const QStringList& customLabelIds)
{
    const MessageActions::LabelChoice choice = MessageActions::labelChoiceOf(labels, customLabelIds);
    const std::optional<Email> updated =
        m_labels.save({emailId, QUuid(accountId)}, choice.labels, choice.customLabelIds);
    // Without an updated message nothing was saved, so the settings are left unwritten too.
    if (!updated)
        return;
    state().saveSettings();
    AppLogger::ui().info(u"Updated labels for task email '%1'"_s, updated->subject);
}

QList<EmailTask> TaskListViewModel::rangeFor(const EmailTask&) const
{
    // The whole visible list is returned whichever task is asked about, so a range follows the
    // order on screen and leaves out filtered tasks.
    return filteredTasks();
}

void TaskListViewModel::cardsChanged()
{
    // The rows are brought up to date first, so that the cards are refreshed over the current set
    // and order.
    refresh();
    m_rows->refreshCards();
}

void TaskListViewModel::deleteWithLearning(const QUuid& id, bool learn)
{
    AppState& app = state();
    // A failure ends in the log instead of passing out of a method that QML calls; the steps
    // before it need no undoing here.
    try {
        service().deleteTask(id, learn, *app.tasks(), *app.preferences(), app.mail()->emails());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to delete task: %1"_s, errorDescription(failure));
    }
}

void TaskListViewModel::setPendingDeletion(const std::optional<QUuid>& id)
{
    if (id == m_pendingDeletion)
        return;
    m_pendingDeletion = id;
    Q_EMIT showingDismissLearningDialogChanged();
}

void TaskListViewModel::setSelection(TaskSelectionModel* selection)
{
    if (selection == m_selection)
        return;
    // The old model must be let go before the pointer changes; otherwise its signals would go on
    // calling takeSelection, which reads the new model.
    if (m_selection)
        disconnect(m_selection, nullptr, this, nullptr);
    m_selection = selection;
    if (!m_selection)
        return;
    connect(m_selection, &TaskSelectionModel::changed, this, &TaskListViewModel::takeSelection);
    // The model may already hold a selection, and its signal reports later changes only, so the
    // present state is taken at once.
    takeSelection();
}

// The tab pushes its selection into both of its views; the list takes it
// as well, so that the keys show at once whoever listens to the model.
void TaskListViewModel::takeSelection()
{
    setSelectedTaskIds(m_selection->selectedTaskIds());
    setFocusedTaskId(m_selection->focusedTaskId());
}

void TaskListViewModel::followFocus()
{
    const std::optional<QUuid>& focused = focusedTaskId();
    if (focused == m_followedFocus)
        return;
    // Remembered before the row is looked for, so a selection change that leaves the focus alone
    // does not scroll again. A focus on a hidden task counts as followed as well: its later
    // appearance does not scroll. Losing the focus is also stored, so focusing the same task
    // afterwards scrolls anew.
    m_followedFocus = focused;
    if (!focused)
        return;
    const QList<EmailTask>& shown = m_rows->tasks();
    for (qsizetype row = 0; row < shown.size(); ++row) {
        if (shown.at(row).id == *focused) {
            Q_EMIT scrollToRow(static_cast<int>(row));
            return;
        }
    }
}

QVariantMap TaskListViewModel::rowMenu(const QString& taskId) const
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    return task ? TaskListMenu::forTask(*task).toVariant() : QVariantMap();
}

void TaskListViewModel::updatePriority(const QString& taskId, int priority)
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    // The number comes from QML; one that maps to no priority is dropped like an unknown task.
    const std::optional<TaskPriority> value = taskPriorityFromRawValue(priority);
    if (!task || !value)
        return;
    try {
        service().updatePriority(task->id, *value, *state().tasks());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to update task priority: %1"_s, errorDescription(failure));
    }
}

void TaskListViewModel::updateDueDate(const QString& taskId, int choice)
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    // Checked before the cast to the enum. The test needs today to stay the first choice and clear
    // the last, with no gaps between: 0 to 3 pass, -1 and 4 are ignored.
    if (!task || choice < int(TaskListMenu::DueDateChoice::today) || choice > int(TaskListMenu::DueDateChoice::clear))
        return;
    try {
        service().updateDueDate(task->id, dueDateFor(TaskListMenu::DueDateChoice(choice)), *state().tasks());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to update task due date: %1"_s, errorDescription(failure));
    }
}

// Counted in local calendar days, not in hours: on the day the clocks
// change, tomorrow is still the next date.
std::optional<QDateTime> TaskListViewModel::dueDateFor(TaskListMenu::DueDateChoice choice) const
{
    using Choice = TaskListMenu::DueDateChoice;
    if (choice == Choice::clear)
        return std::nullopt;
    // The zone is applied before the date is taken. At 23:30 UTC on a Monday, a zone two hours
    // ahead already has Tuesday, so tomorrow means the end of Wednesday.
    const QDate today = clock().now().toTimeZone(m_timeZone).date();
    const int days = choice == Choice::today ? 0 : choice == Choice::tomorrow ? 1 : 7;
    // startOfDay gives the first moment that exists on that date, which matters in zones where a
    // clock change skips midnight. On a Wednesday, nextWeek adds 7 and lands on the following
    // Wednesday.
    return endOfDay(today.addDays(days).startOfDay(m_timeZone), m_timeZone);
}

// A result also proves that a selection model is attached, which toggleFocusedSelection relies on
// when it uses m_selection unchecked. A focused task hidden by a filter or the search gives none.
std::optional<EmailTask> TaskListViewModel::focusedVisibleTask() const
{
    if (!m_selection || !m_selection->focusedTaskId())
        return std::nullopt;
    const QUuid focused = *m_selection->focusedTaskId();
    for (const EmailTask& task : filteredTasks()) {
        if (task.id == focused)
            return task;
    }
    return std::nullopt;
}

void TaskListViewModel::handleArrowKeyNavigation(bool down, bool shift)
{
    if (m_selection)
        m_selection->handleArrowNavigation(down ? ArrowDirection::down : ArrowDirection::up, shift, filteredTasks());
}

void TaskListViewModel::toggleFocusedSelection()
{
    const std::optional<EmailTask> task = focusedVisibleTask();
    if (!task)
        return;
    QSet<QUuid> ids = m_selection->selectedTaskIds();
    // remove returns false when the id was not in the set, and only then is it added: with A and B
    // selected and B focused, the first press leaves A, the next gives A and B again.
    if (!ids.remove(task->id))
        ids.insert(task->id);
    m_selection->setSelectedTaskIds(ids);
}

void TaskListViewModel::clearAllSelectionState()
{
    if (!m_selection)
        return;
    m_selection->setLastSelectedTaskId(std::nullopt);
    m_selection->setRangeSelectionAnchor(std::nullopt);
    m_selection->setSelectedTaskIds({});
}

void TaskListViewModel::selectAll()
{
    if (!m_selection)
        return;
    QSet<QUuid> ids;
    for (const EmailTask& task : filteredTasks())
        ids.insert(task.id);
    m_selection->setLastSelectedTaskId(std::nullopt);
    m_selection->setRangeSelectionAnchor(std::nullopt);
    // The set replaces the old selection instead of adding to it, so tasks selected earlier but
    // now filtered out are dropped.
    m_selection->setSelectedTaskIds(ids);
}

void TaskListViewModel::openFocusedDetails()
{
    const std::optional<EmailTask> task = focusedVisibleTask();
    if (!task)
        return;
    // The callback may be unset, in which case the key does nothing.
    if (const TaskCardCallbacks callbacks = cardCallbacks(task->id); callbacks.onViewDetails)
        callbacks.onViewDetails();
}

void TaskListViewModel::editFocusedLabels()
{
    if (const std::optional<EmailTask> task = focusedVisibleTask())
        editLabels(json::uuidText(task->id));
}

void TaskListViewModel::toggleFocusedRead()
{
    const std::optional<EmailTask> task = focusedVisibleTask();
    const std::optional<Email> email = task ? emailFor(*task) : std::nullopt;
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its handle. The message is passed by value, so the coroutine owns its copy after
    // this method has returned.
    if (email)
        (void)runToggleRead(*email);
}

QCoro::Task<void> TaskListViewModel::runToggleRead(Email email)
{
    QCoro::Task<std::optional<MessageActions::Failure>> toggling = m_actions.toggleRead(std::move(email));
    // From here on only locals and the logger are used, no member, so resuming does not depend on
    // this object still being there.
    const std::optional<MessageActions::Failure> failure = co_await toggling;
    if (failure)
        AppLogger::ui().error(u"Failed to toggle read status: %1"_s, failure->description);
}

} // namespace qm
