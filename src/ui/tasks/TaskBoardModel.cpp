/*
 * Keeps five column models in step with the app's tasks. The constructor builds the columns, ties
 * the signals of the tasks, the account filter and the sort order to `regroup`, and runs it once;
 * each run refills the columns from the state as it then is. A delete goes to the task service,
 * and the columns follow when the task state signals a change.
 */
#include "ui/tasks/TaskBoardModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Error.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskRowsModel.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

TaskCardHost::Dependencies boardDependencies()
{
    const AppContext& context = UiContext::appContext();
    return {context.appState(), context.taskService(), Sleeper(), context.clock()};
}

bool isStageNumber(int stage)
{
    return stage >= 0 && stage < 5;
}

} // namespace

TaskBoardModel::TaskBoardModel(QObject* parent)
    : TaskBoardModel(boardDependencies(), parent)
{
}

TaskBoardModel::TaskBoardModel(Dependencies dependencies, QObject* parent)
    : TaskCardHost(std::move(dependencies), parent)
{
    // The columns must exist before the first `regroup`, which writes to them; `this` is their
    // parent and owns them.
    for (TaskRowsModel*& column : m_columns)
        column = new TaskRowsModel([this](const EmailTask& task) { return cardContent(task); }, this);
    TaskState* tasks = state().tasks();
    connect(tasks, &TaskState::tasksChanged, this, &TaskBoardModel::regroup);
    connect(tasks, &TaskState::taskAccountFilterChanged, this, &TaskBoardModel::regroup);
    connect(state().preferences(), &Preferences::taskSortOrderChanged, this, &TaskBoardModel::regroup);
    connect(m_columns[intValue(TaskStage::done)], &TaskRowsModel::countChanged, this,
            &TaskBoardModel::doneCountChanged);
    // The signals tell only of later changes, so the tasks already there are grouped here.
    regroup();
}

TaskBoardModel::~TaskBoardModel() = default;

TaskRowsModel* TaskBoardModel::column(int stage) const
{
    // A number from QML can be any int: 5 or -1 gives null rather than a read outside the array.
    return isStageNumber(stage) ? m_columns[static_cast<size_t>(stage)] : nullptr;
}

void TaskBoardModel::setShowDoneColumn(bool show)
{
    if (show == m_showDoneColumn)
        return;
    m_showDoneColumn = show;
    Q_EMIT showDoneColumnChanged();
}

int TaskBoardModel::doneCount() const
{
    return column(TaskStage::done)->count();
}

void TaskBoardModel::deleteTask(const QString& taskId)
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    if (!task)
        return;
    AppState& app = state();
    try {
        // An exception must not escape into the QML call, so it ends in the log.
        service().deleteTask(task->id, false, *app.tasks(), *app.preferences(), app.mail()->emails());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to delete task: %1"_s, errorDescription(failure));
    }
}

void TaskBoardModel::regroup()
{
    const AppState& app = state();
    const TasksByStage byStage = groupTasksByStage(app.tasks()->tasks(), app.tasks()->taskAccountFilter(),
                                                   app.preferences()->taskSortOrder(), mailLookup(), m_sorter);
    // Empty lists are handed over too, or a stage that lost its last task would keep its old card.
    for (size_t stage = 0; stage < byStage.size(); ++stage)
        m_columns[stage]->setTasks(byStage[stage]);
}

QList<EmailTask> TaskBoardModel::rangeFor(const EmailTask& task) const
{
    // A range stays within the task's own column, in the order held there.
    return column(task.stage)->tasks();
}

void TaskBoardModel::cardsChanged()
{
    // The sender and subject orders follow the mail too.
    regroup();
    for (TaskRowsModel* column : m_columns)
        column->refreshCards();
}

} // namespace qm
