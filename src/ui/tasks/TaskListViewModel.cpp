#include "ui/tasks/TaskListViewModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/SecondaryLabel.h"
#include "services/tasks/TaskSorter.h"
#include "state/AppState.h"
#include "state/MailSelectors.h"
#include "state/MailState.h"
#include "state/MessageLabels.h"
#include "state/Preferences.h"
#include "state/TaskService.h"
#include "state/TaskState.h"
#include "ui/emaillist/ListSearch.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskRowsModel.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

TaskListViewModel::ListDependencies listDependencies()
{
    const AppContext& context = UiContext::appContext();
    return {{context.appState(), context.taskService(), Sleeper(), context.clock()}, context.messageLabels()};
}

// The loaded message's subject, sender name and address; without it the
// task's snapshot, which never matches without a subject.
bool taskMatches(const EmailTask& task, const std::optional<Email>& email, const QString& foldedSearch)
{
    using ListSearch::fold;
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

TaskListViewModel::TaskListViewModel(ListDependencies dependencies, QObject* parent)
    : TaskCardHost(std::move(dependencies.host), parent)
    , m_labels(dependencies.labels)
    , m_rows(new TaskRowsModel([this](const EmailTask& task) { return cardContent(task); }, this))
{
    TaskState* tasks = state().tasks();
    for (const auto signal :
         {&TaskState::tasksChanged, &TaskState::taskAccountFilterChanged, &TaskState::selectedTaskStageChanged})
        connect(tasks, signal, this, &TaskListViewModel::refresh);
    connect(state().preferences(), &Preferences::taskSortOrderChanged, this, &TaskListViewModel::refresh);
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

QList<EmailTask> TaskListViewModel::filteredTasks() const
{
    const AppState& app = state();
    MailSelectorInputs inputs;
    inputs.tasks = app.tasks()->tasks();
    inputs.taskAccountFilter = app.tasks()->taskAccountFilter();
    inputs.selectedTaskStage = app.tasks()->selectedTaskStage();
    QList<EmailTask> visible = MailSelectors(std::move(inputs)).filteredTasks();
    if (!m_searchText.isEmpty()) {
        const QString folded = ListSearch::fold(m_searchText);
        visible.removeIf([&](const EmailTask& task) { return !taskMatches(task, emailFor(task), folded); });
    }
    return TaskSorter().sorted(visible, app.preferences()->taskSortOrder(), mailByKey());
}

void TaskListViewModel::refresh()
{
    m_rows->setTasks(filteredTasks());
    Q_EMIT emptyStateChanged();
}

QString TaskListViewModel::emptyStateMessage() const
{
    if (hasNoTasks())
        return u"No tasks yet"_s;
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
    QList<SecondaryLabel> chosen;
    for (const QString& text : labels) {
        if (const std::optional<SecondaryLabel> label = enumFromString<SecondaryLabel>(text))
            chosen.append(*label);
    }
    QList<QUuid> ids;
    for (const QString& text : customLabelIds) {
        if (const QUuid id(text); !id.isNull())
            ids.append(id);
    }
    const std::optional<Email> updated = m_labels.save({emailId, QUuid(accountId)}, chosen, ids);
    if (!updated)
        return;
    state().saveSettings();
    AppLogger::ui().info(u"Updated labels for task email '%1'"_s, updated->subject);
}

QList<EmailTask> TaskListViewModel::rangeFor(const EmailTask&) const
{
    return filteredTasks();
}

void TaskListViewModel::cardsChanged()
{
    refresh();
    m_rows->refreshCards();
}

void TaskListViewModel::deleteWithLearning(const QUuid& id, bool learn)
{
    AppState& app = state();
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

} // namespace qm
