/*
 * Joins the parts of the tasks tab: the board, the list, the bulk actions and the one selection
 * they share. Clicks and edits in either view go to m_selection, whose changed signal makes
 * pushSelection write the result to both views, so they agree whichever is shown. Sort order,
 * counts and filters are read from the application state when asked for, and its signals are
 * passed on. The tab itself holds the view mode, the open detail task and the last announced
 * number of selected tasks.
 */
#include "ui/tasks/TasksTabModel.h"

#include "app/AppContext.h"
#include "models/EmailTask.h"
#include "models/TaskSortOrder.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskBoardModel.h"
#include "ui/tasks/TaskListViewModel.h"

#include <QVariantMap>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Reads the global UiContext, which must therefore be ready before the constructor without
// dependencies runs. The empty last member is the monotonic clock, for which TaskSelectionModel
// puts in its default.
TasksTabModel::Dependencies tabDependencies()
{
    const AppContext& context = UiContext::appContext();
    return {{{context.appState(), context.taskService(), Sleeper(), context.clock()},
             context.messageLabels(),
             context.messageActions()},
            TaskBulkActions::dependenciesOf(context),
            {}};
}

struct SortOrderTitle
{
    TaskSortOrder order;
    QStringView title;
};

// The position in this table is the index QML works with: sortTitles, sortIndex and setSortIndex
// all rely on it. The preference stores the order itself, so moving a row changes the menu but not
// a saved choice.
constexpr std::array<SortOrderTitle, 8> sortOrderTitles{{
    {TaskSortOrder::priorityFirst, u"Priority"},
    {TaskSortOrder::newestFirst, u"Newest First"},
    {TaskSortOrder::oldestFirst, u"Oldest First"},
    {TaskSortOrder::dueDate, u"Due Date"},
    {TaskSortOrder::senderAZ, u"Sender A-Z"},
    {TaskSortOrder::senderZA, u"Sender Z-A"},
    {TaskSortOrder::subjectAZ, u"Subject A-Z"},
    {TaskSortOrder::subjectZA, u"Subject Z-A"},
}};

// Done is missing because stageCounts counts it by another rule.
constexpr std::array countedStages{TaskStage::inbox, TaskStage::next, TaskStage::waiting, TaskStage::someday};

} // namespace

TasksTabModel::TasksTabModel(QObject* parent)
    : TasksTabModel(tabDependencies(), parent)
{
}

// m_state has to be initialized before m_selection, which takes the task state from it. The list
// dependencies are copied because the board and the list both need the host part, while the clock
// and the bulk part are moved to their single user.
TasksTabModel::TasksTabModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(dependencies.list.host.state)
    , m_selection(*m_state.tasks(), std::move(dependencies.monotonicClock))
    , m_board(new TaskBoardModel(dependencies.list.host, this))
    , m_list(new TaskListViewModel(dependencies.list, this))
    , m_actions(new TaskBulkActions(std::move(dependencies.bulk), m_selection, this))
{
    wireHost(*m_board);
    wireHost(*m_list);
    m_list->setSelection(&m_selection);
    // Connected to the model's own signal, so a change from the toolbar or the keyboard reaches
    // the views in the same way as a click.
    connect(&m_selection, &TaskSelectionModel::changed, this, &TasksTabModel::pushSelection);
    TaskState* tasks = m_state.tasks();
    // The stage counts depend on both the tasks and the account filter, so either one makes them
    // out of date.
    connect(tasks, &TaskState::tasksChanged, this, &TasksTabModel::countsChanged);
    connect(tasks, &TaskState::taskAccountFilterChanged, this, &TasksTabModel::countsChanged);
    // This is also how setSortIndex gets its notification; it emits nothing itself.
    connect(m_state.preferences(), &Preferences::taskSortOrderChanged, this, &TasksTabModel::sortIndexChanged);
}

TasksTabModel::~TasksTabModel() = default;

void TasksTabModel::wireHost(TaskCardHost& host)
{
    // Opening details is the one callback that concerns the tab rather than the selection. The id
    // is kept as text without braces.
    host.setSelectionCallbacks(m_selection.callbacks(
        [this](const EmailTask& task) { setDetailTaskId(task.id.toString(QUuid::WithoutBraces)); }));
    // An edit made in one view comes back to both through changed and pushSelection.
    connect(&host, &TaskCardHost::selectedTaskIdsEdited, &m_selection, &TaskSelectionModel::setSelectedTaskIds);
}

void TasksTabModel::pushSelection()
{
    // The casts give the two pointers the common type that the braced list needs.
    for (TaskCardHost* host : {static_cast<TaskCardHost*>(m_board), static_cast<TaskCardHost*>(m_list)}) {
        host->setSelectedTaskIds(m_selection.selectedTaskIds());
        host->setFocusedTaskId(m_selection.focusedTaskId());
    }
    // The selection can change while its size does not: choosing another single task keeps the
    // count at 1 and sends no signal.
    const int count = selectedCount();
    if (count != m_selectedCount) {
        m_selectedCount = count;
        Q_EMIT selectedCountChanged();
    }
}

void TasksTabModel::setViewModeIndex(int index)
{
    // The bounds keep the cast below to the two modes, 0 and 1, in the order of viewModes().
    if (index < 0 || index > 1 || index == viewModeIndex())
        return;
    m_viewMode = static_cast<TaskViewMode>(index);
    // Each presentation starts afresh when it is shown again.
    m_list->startAfresh();
    m_board->setShowDoneColumn(false);
    Q_EMIT viewModeChanged();
}

QVariantList TasksTabModel::viewModes()
{
    return {QVariantMap{{u"title"_s, u"List"_s}, {u"symbol"_s, u"list.bullet"_s}},
            QVariantMap{{u"title"_s, u"Kanban"_s}, {u"symbol"_s, u"rectangle.split.3x1"_s}}};
}

QStringList TasksTabModel::sortTitles()
{
    QStringList titles;
    for (const SortOrderTitle& entry : sortOrderTitles)
        titles.append(entry.title.toString());
    return titles;
}

int TasksTabModel::sortIndex() const
{
    const TaskSortOrder current = m_state.preferences()->taskSortOrder();
    // dueDate, for example, gives 3. An order without a row in the table would give 8, one past
    // the last title.
    const auto found = std::find_if(sortOrderTitles.cbegin(), sortOrderTitles.cend(),
                                    [current](const SortOrderTitle& entry) { return entry.order == current; });
    return static_cast<int>(found - sortOrderTitles.cbegin());
}

void TasksTabModel::setSortIndex(int index)
{
    // Choosing the current order again neither writes the preference nor saves the settings.
    if (index < 0 || index >= static_cast<int>(sortOrderTitles.size()) || index == sortIndex())
        return;
    m_state.preferences()->setTaskSortOrder(sortOrderTitles.at(static_cast<size_t>(index)).order);
    m_state.saveSettings();
}

int TasksTabModel::countForStage(TaskStage stage) const
{
    // Follows the same rule as TaskStageTabsModel::countForStage; the two must change together if
    // the tabs and these counts are to agree.
    const TaskState& tasks = *m_state.tasks();
    const std::optional<QUuid>& filter = tasks.taskAccountFilter();
    return static_cast<int>(std::count_if(tasks.tasks().cbegin(), tasks.tasks().cend(), [&](const EmailTask& task) {
        return task.stage == stage && (!filter || task.providerAccountId == *filter);
    }));
}

bool TasksTabModel::hasTasks() const
{
    return !m_state.tasks()->tasks().isEmpty();
}

QVariantList TasksTabModel::stageCounts() const
{
    QVariantList counts;
    for (TaskStage stage : countedStages)
        counts.append(QVariantMap{{u"stage"_s, intValue(stage)}, {u"count"_s, countForStage(stage)}});
    // Done tasks are counted over all accounts, whatever the filter. With 2 done tasks in the
    // filtered account and 3 in others, the done entry says 5, while the four stages before it
    // count the filtered account alone.
    const QList<EmailTask>& all = m_state.tasks()->tasks();
    const auto done =
        std::count_if(all.cbegin(), all.cend(), [](const EmailTask& task) { return task.stage == TaskStage::done; });
    counts.append(QVariantMap{{u"stage"_s, intValue(TaskStage::done)}, {u"count"_s, static_cast<int>(done)}});
    return counts;
}

QStringList TasksTabModel::toolbarActions()
{
    return {u"selectAll"_s, u"deselectAll"_s, u"moveToCategory"_s, u"reassess"_s, u"markSpam"_s, u"delete"_s};
}

void TasksTabModel::triggerToolbarAction(const QString& action)
{
    // The two selection commands take effect at once. The other names in toolbarActions() are
    // handed to the view as a request for a dialog, and an unknown name is ignored, so a new
    // action has to be added to that list to get through.
    if (action == u"selectAll")
        m_selection.selectAllVisibleTasks();
    else if (action == u"deselectAll")
        m_selection.deselectAll();
    else if (toolbarActions().contains(action))
        Q_EMIT dialogRequested(action);
}

void TasksTabModel::closeDetails()
{
    setDetailTaskId({});
}

void TasksTabModel::setDetailTaskId(const QString& id)
{
    // An empty id means that no details are open, so closing twice sends one signal.
    if (id == m_detailTaskId)
        return;
    m_detailTaskId = id;
    Q_EMIT detailTaskIdChanged();
}

} // namespace qm
