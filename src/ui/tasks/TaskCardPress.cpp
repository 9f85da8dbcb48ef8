/*
 * Sorts each release into a toggle, a range, a double press or a delayed single selection. At most
 * one selection waits at a time: `m_pending` holds its token, and a new release cancels it before
 * anything else.
 */
#include "ui/tasks/TaskCardPress.h"

namespace qm {

namespace {

void callIfGiven(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

} // namespace

TaskCardPress::TaskCardPress(Sleeper sleeper)
    : m_sleeper(std::move(sleeper))
{
}

TaskCardPress::~TaskCardPress()
{
    cancelPending();
}

void TaskCardPress::handleTap(Qt::KeyboardModifiers modifiers, const TaskCardCallbacks& callbacks)
{
    cancelPending();
    // A modifier whose callback is empty falls through, so Ctrl without a toggle on offer ends as
    // a Shift or plain press.
    if (modifiers.testFlag(Qt::ControlModifier) && callbacks.onToggleSelection) {
        callbacks.onToggleSelection();
        callIfGiven(callbacks.onResetTapTiming);
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier) && callbacks.onRangeSelection) {
        callbacks.onRangeSelection();
        callIfGiven(callbacks.onResetTapTiming);
        return;
    }
    if (callbacks.onHandleTap && callbacks.onHandleTap()) {
        callIfGiven(callbacks.onViewDetails);
        callIfGiven(callbacks.onResetTapTiming);
        return;
    }
    startPendingSelection(callbacks);
}

void TaskCardPress::cancelPending()
{
    if (!m_pending)
        return;
    m_pending->cancel();
    m_pending.reset();
}

void TaskCardPress::startPendingSelection(const TaskCardCallbacks& callbacks)
{
    CancelToken token;
    m_pending = token;
    (void)selectLater(m_sleeper, token, callbacks);
}

// Static and fed by value, because the coroutine can outlast the press object that started it.
QCoro::Task<void> TaskCardPress::selectLater(Sleeper sleeper, CancelToken cancel, TaskCardCallbacks callbacks)
{
    try {
        co_await sleeper.sleep(selectionDelay, cancel);
    } catch (const std::exception&) {
        // Cancelled by the next press or the card's going: nothing to select.
        co_return;
    }
    // The sleep may end just before a cancel arrives, so the token is asked once more.
    if (cancel.isCancelled())
        co_return;
    callIfGiven(callbacks.onSingleSelection);
    callIfGiven(callbacks.onResetTapTiming);
}

} // namespace qm
