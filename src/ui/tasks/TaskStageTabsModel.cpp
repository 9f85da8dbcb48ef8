/*
 * Presents the stage filter of the task state as five fixed tabs with live counts. m_tabs caches
 * the count and the selected flag of each row; when the tasks or a filter change, update computes
 * them again and announces the rows that differ. choose writes the filter to the state, and the
 * new highlight comes back through the same signal path.
 */
#include "ui/tasks/TaskStageTabsModel.h"

#include "models/EmailTask.h"
#include "state/tasks/TaskState.h"

#include <array>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Row n of the tabs shows element n - 1, as row 0 is All.
constexpr std::array<TaskStage, 4> stageTabStages{TaskStage::inbox, TaskStage::next, TaskStage::waiting,
                                                  TaskStage::someday};
constexpr int stageTabCount = int(stageTabStages.size()) + 1;

} // namespace

TaskStageTabsModel::TaskStageTabsModel(TaskState& tasks, QObject* parent)
    : QAbstractListModel(parent)
    , m_tasks(tasks)
{
    // The cache must hold all five rows before the signals are connected, since update reads it by
    // row.
    for (int row = 0; row < stageTabCount; ++row)
        m_tabs.append(tabAt(row));
    for (const auto signal :
         {&TaskState::tasksChanged, &TaskState::taskAccountFilterChanged, &TaskState::selectedTaskStageChanged})
        connect(&m_tasks, signal, this, &TaskStageTabsModel::update);
}

int TaskStageTabsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_tabs.size());
}

QVariant TaskStageTabsModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const std::optional<TaskStage> stage = stageAt(index.row());
    const Tab& tab = m_tabs.at(index.row());
    switch (role) {
    case LabelRole:
        return stage ? displayName(*stage) : u"All"_s;
    case SymbolRole:
        // The All tab has no symbol.
        return stage ? icon(*stage) : QString();
    case CountRole:
        return tab.count;
    case IsSelectedRole:
        return tab.isSelected;
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskStageTabsModel::roleNames() const
{
    return {{LabelRole, "label"}, {SymbolRole, "symbol"}, {CountRole, "count"}, {IsSelectedRole, "isSelected"}};
}

std::optional<TaskStage> TaskStageTabsModel::stageAt(int row)
{
    // Row 0 and rows out of range both give no stage; rows 1 to 4 give inbox to someday.
    if (row < 1 || row >= stageTabCount)
        return std::nullopt;
    return stageTabStages.at(row - 1);
}

int TaskStageTabsModel::countForStage(TaskStage stage) const
{
    const std::optional<QUuid>& account = m_tasks.taskAccountFilter();
    int count = 0;
    for (const EmailTask& task : m_tasks.tasks()) {
        // Without an account filter the tasks of all accounts count.
        if (task.stage == stage && (!account || task.providerAccountId == *account))
            ++count;
    }
    return count;
}

void TaskStageTabsModel::choose(int row)
{
    // stageAt could not tell a bad row from All, so without this check an invalid row would clear
    // the stage filter.
    if (row < 0 || row >= stageTabCount)
        return;
    m_tasks.setSelectedTaskStage(stageAt(row));
}

TaskStageTabsModel::Tab TaskStageTabsModel::tabAt(int row) const
{
    const std::optional<TaskStage> stage = stageAt(row);
    const int count = stage ? countForStage(*stage) : static_cast<int>(m_tasks.tasks().size());
    // Two empty optionals are equal, which selects All when no stage is set. If the state's stage
    // is done, no tab is selected.
    return {count, m_tasks.selectedTaskStage() == stage};
}

void TaskStageTabsModel::update()
{
    for (int row = 0; row < stageTabCount; ++row) {
        const Tab tab = tabAt(row);
        if (tab == m_tabs.at(row))
            continue;
        m_tabs[row] = tab;
        // The label and symbol depend on the row alone, so these two roles are all that can
        // change.
        Q_EMIT dataChanged(index(row), index(row), {CountRole, IsSelectedRole});
    }
}

} // namespace qm
