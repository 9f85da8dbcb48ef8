#pragma once

#include "models/EmailTask.h"
#include "ui/common/KeyboardNavigationHelpers.h"
#include "ui/tasks/TaskSelectionCallbacks.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace qm {

class TaskState;

// The tasks tab's selection: which tasks are selected, which one has the
// keyboard focus, the anchors of range selection and the record of the last
// plain press, all by task id. Ids stay selected after their task stops
// being shown or leaves the store, until the selection changes again. The
// double press is timed on the email list's monotonic clock, in seconds,
// which tests replace. Main thread only.
class TaskSelectionModel : public QObject
{
    Q_OBJECT

public:
    using MonotonicClock = std::function<double()>;

    // Two presses on one task closer than this are a double press.
    static constexpr double doubleClickInterval = 0.3;

    explicit TaskSelectionModel(TaskState& tasks, MonotonicClock clock = {}, QObject* parent = nullptr);

    [[nodiscard]] const QSet<QUuid>& selectedTaskIds() const { return m_selected; }
    [[nodiscard]] const std::optional<QUuid>& lastSelectedTaskId() const { return m_lastSelected; }
    [[nodiscard]] const std::optional<QUuid>& rangeSelectionAnchor() const { return m_rangeAnchor; }
    [[nodiscard]] const std::optional<QUuid>& focusedTaskId() const { return m_focused; }

    // What the task views and the keyboard write back.
    void setSelectedTaskIds(const QSet<QUuid>& ids);
    void setLastSelectedTaskId(const std::optional<QUuid>& id);
    void setRangeSelectionAnchor(const std::optional<QUuid>& id);
    void setFocusedTaskId(const std::optional<QUuid>& id);

    void singleSelection(const EmailTask& task);
    // Flips the task's membership; the range anchor stays.
    void toggleSelection(const EmailTask& task);
    // Adds every task between the last chosen one and `task` in `tasks`;
    // removes nothing. Without a last choice among `tasks`, a single selection.
    void rangeSelection(const EmailTask& task, const QList<EmailTask>& tasks);
    // Records a plain press; true when it completes a double press.
    [[nodiscard]] bool handleTap(const EmailTask& task);
    void resetTapTiming();
    // The toolbar's Select All: exactly the tasks of the account and stage
    // filters, whatever a search hides. Focus and anchors stay.
    void selectAllVisibleTasks();
    // An arrow key in the list showing `visible`, in display order.
    void handleArrowNavigation(ArrowDirection direction, bool shift, const QList<EmailTask>& visible);
    // The toolbar's Deselect: focus and anchors stay.
    void deselectAll();

    // The callbacks the task views are given, bound to this model; the view
    // details callback is the tab's own.
    [[nodiscard]] TaskSelectionCallbacks callbacks(std::function<void(const EmailTask&)> onViewDetails);

Q_SIGNALS:
    void changed();

private:
    TaskState& m_tasks;
    MonotonicClock m_clock;
    QSet<QUuid> m_selected;
    std::optional<QUuid> m_lastSelected;
    std::optional<QUuid> m_rangeAnchor;
    std::optional<QUuid> m_focused;
    std::optional<QUuid> m_lastTapped;
    std::optional<double> m_lastTapTime;
};

} // namespace qm
