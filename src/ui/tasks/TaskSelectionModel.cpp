/*
 * Holds the selection state of the tasks tab by task id and applies clicks, range clicks, arrow
 * keys and the toolbar's commands to it. A change of the selected ids or the focus ends in the one
 * signal changed, after which listeners read the new state through the getters. Views reach the
 * model through the callbacks it hands out. Double presses are tracked apart from the selection,
 * by the id and time of the last press.
 */
#include "ui/tasks/TaskSelectionModel.h"

#include "state/mail/MailSelectorInputs.h"
#include "state/mail/MailSelectors.h"
#include "state/tasks/TaskState.h"
#include "ui/emaillist/EmailListSelection.h"

#include <algorithm>

namespace qm {

// An empty clock is replaced by the email list's, so handleTap can call m_clock without a check.
TaskSelectionModel::TaskSelectionModel(TaskState& tasks, MonotonicClock clock, QObject* parent)
    : QObject(parent)
    , m_tasks(tasks)
    , m_clock(clock ? std::move(clock) : MonotonicClock(&EmailListSelection::monotonicSeconds))
{
}

void TaskSelectionModel::setSelectedTaskIds(const QSet<QUuid>& ids)
{
    // A view that writes back the ids it was just given ends here, without another round of
    // signals.
    if (m_selected == ids)
        return;
    m_selected = ids;
    Q_EMIT changed();
}

void TaskSelectionModel::setLastSelectedTaskId(const std::optional<QUuid>& id)
{
    // Stored without a signal, as is the range anchor: changed stands for the selected ids and the
    // focus.
    m_lastSelected = id;
}

void TaskSelectionModel::setRangeSelectionAnchor(const std::optional<QUuid>& id)
{
    m_rangeAnchor = id;
}

void TaskSelectionModel::setFocusedTaskId(const std::optional<QUuid>& id)
{
    if (m_focused == id)
        return;
    m_focused = id;
    Q_EMIT changed();
}

void TaskSelectionModel::singleSelection(const EmailTask& task)
{
    m_selected = {task.id};
    m_lastSelected = task.id;
    m_rangeAnchor = task.id;
    m_focused = task.id;
    Q_EMIT changed();
}

void TaskSelectionModel::toggleSelection(const EmailTask& task)
{
    if (m_selected.remove(task.id)) {
        // If the last chosen task was the one removed, some remaining task takes its place as the
        // start of the next range. QSet has no order, so which one is not defined.
        if (m_lastSelected == task.id)
            m_lastSelected = m_selected.isEmpty() ? std::nullopt : std::optional<QUuid>(*m_selected.cbegin());
    } else {
        m_selected.insert(task.id);
        m_lastSelected = task.id;
    }
    m_focused = task.id;
    Q_EMIT changed();
}

void TaskSelectionModel::rangeSelection(const EmailTask& task, const QList<EmailTask>& tasks)
{
    const auto positionOf = [&tasks](const QUuid& id) -> qsizetype {
        const auto found =
            std::find_if(tasks.cbegin(), tasks.cend(), [&id](const EmailTask& each) { return each.id == id; });
        return found == tasks.cend() ? -1 : found - tasks.cbegin();
    };
    // -1 stands for no last choice, or for one that is not in this list, for example because it is
    // filtered out.
    const qsizetype last = m_lastSelected ? positionOf(*m_lastSelected) : -1;
    const qsizetype clicked = positionOf(task.id);
    if (last < 0 || clicked < 0) {
        singleSelection(task);
        return;
    }
    // Works in both directions: with the last choice at row 4 and a click on row 1, rows 1 to 4
    // are added.
    for (qsizetype i = std::min(last, clicked); i <= std::max(last, clicked); ++i)
        m_selected.insert(tasks.at(i).id);
    // The next range starts from the clicked task. m_rangeAnchor is left as it was, unlike in the
    // fallback to a single selection above.
    m_lastSelected = task.id;
    m_focused = task.id;
    Q_EMIT changed();
}

bool TaskSelectionModel::handleTap(const EmailTask& task)
{
    const double now = m_clock();
    // With presses on one task at 10.0 and 10.2 seconds the second is a double press; at 10.0 and
    // 10.4 it is not. After a reset both optionals are empty, so the next press counts as a first
    // one.
    const bool isDouble = m_lastTapped == task.id && m_lastTapTime && now - *m_lastTapTime < doubleClickInterval;
    m_lastTapped = task.id;
    m_lastTapTime = now;
    return isDouble;
}

void TaskSelectionModel::resetTapTiming()
{
    m_lastTapped.reset();
    m_lastTapTime.reset();
}

void TaskSelectionModel::selectAllVisibleTasks()
{
    // The tasks and the two filters are the whole input here; everything else keeps its default.
    MailSelectorInputs inputs;
    inputs.tasks = m_tasks.tasks();
    inputs.taskAccountFilter = m_tasks.taskAccountFilter();
    inputs.selectedTaskStage = m_tasks.selectedTaskStage();
    QSet<QUuid> ids;
    for (const EmailTask& task : MailSelectors(std::move(inputs)).filteredTasks())
        ids.insert(task.id);
    setSelectedTaskIds(ids);
}

void TaskSelectionModel::handleArrowNavigation(ArrowDirection direction, bool shift, const QList<EmailTask>& visible)
{
    KeyboardNavigationHelpers::handleArrowNavigation(direction, shift, visible, &EmailTask::id, m_focused, m_selected,
                                                     m_rangeAnchor, &m_lastSelected);
    // Sent after every arrow key, whether or not the helper altered something.
    Q_EMIT changed();
}

void TaskSelectionModel::deselectAll()
{
    setSelectedTaskIds({});
}

TaskSelectionCallbacks TaskSelectionModel::callbacks(std::function<void(const EmailTask&)> onViewDetails)
{
    // The callbacks capture this model, so they must not be called after it is destroyed.
    TaskSelectionCallbacks result;
    result.onSingleSelection = [this](const EmailTask& task) { singleSelection(task); };
    result.onToggleSelection = [this](const EmailTask& task) { toggleSelection(task); };
    result.onRangeSelection = [this](const EmailTask& task, const QList<EmailTask>& tasks) {
        rangeSelection(task, tasks);
    };
    result.onHandleTap = [this](const EmailTask& task) { return handleTap(task); };
    result.onResetTapTiming = [this] { resetTapTiming(); };
    result.onViewDetails = std::move(onViewDetails);
    return result;
}

} // namespace qm
