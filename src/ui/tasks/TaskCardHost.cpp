/*
 * Serves the cards of one tab: it holds the selection and focus, binds the tab's callbacks to one
 * task for a press, and builds a card's content from the app state. Task changes are looked up by
 * id, handed to the task service and logged when it throws. Derived classes supply the list for a
 * range and react in `cardsChanged`. The selection setters raise the revision before they signal,
 * so a card that asks again sees the new state.
 */
#include "ui/tasks/TaskCardHost.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskCardContent.h"

using namespace Qt::StringLiterals;

namespace qm {

TaskCardHost::TaskCardHost(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(dependencies.state)
    , m_service(dependencies.service)
    , m_sleeper(std::move(dependencies.sleeper))
    , m_clock(std::move(dependencies.clock))
{
    // `cardsChanged` is pure virtual in this class, so it must not run during this constructor;
    // the lambda calls it when a signal arrives later.
    connect(m_state.mail(), &MailState::emailsChanged, this, [this] { cardsChanged(); });
    connect(m_state.accounts(), &AccountsState::accountsChanged, this, [this] { cardsChanged(); });
}

void TaskCardHost::setSelectionCallbacks(TaskSelectionCallbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

void TaskCardHost::setSelectedTaskIds(const QSet<QUuid>& ids)
{
    // Dropping an equal set ends the round trip when the tab hands back the set it got from
    // `toggleSelection`.
    if (ids == m_selectedTaskIds)
        return;
    m_selectedTaskIds = ids;
    ++m_selectionRevision;
    Q_EMIT selectionChanged();
}

void TaskCardHost::setFocusedTaskId(const std::optional<QUuid>& id)
{
    if (id == m_focusedTaskId)
        return;
    m_focusedTaskId = id;
    ++m_selectionRevision;
    Q_EMIT selectionChanged();
}

// The callbacks hold the task as pressed and a copy of the tab's callbacks:
// a pending selection outlives the press and needs nothing of the host then.
TaskCardCallbacks TaskCardHost::cardCallbacks(const QUuid& taskId) const
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    if (!task)
        return {};
    const TaskSelectionCallbacks& tab = m_callbacks;
    TaskCardCallbacks card;
    // Set even when the tab offers no toggle, so a Ctrl-press on a known task ends here and is not
    // taken for a plain press.
    card.onToggleSelection = [tab, task = *task] {
        if (tab.onToggleSelection)
            tab.onToggleSelection(task);
    };
    // The range is worked out when this runs, from the list at that moment, so unlike the pending
    // selection it needs the host alive.
    card.onRangeSelection = [this, tab, task = *task] {
        if (tab.onRangeSelection)
            tab.onRangeSelection(task, rangeFor(task));
    };
    card.onSingleSelection = [tab, task = *task] {
        if (tab.onSingleSelection)
            tab.onSingleSelection(task);
    };
    // Left empty unless the tab offers it: `handleTap` tests for it, and without it a plain press
    // goes straight to the delayed selection.
    if (tab.onHandleTap)
        card.onHandleTap = [tab, task = *task] { return tab.onHandleTap(task); };
    card.onResetTapTiming = tab.onResetTapTiming;
    if (tab.onViewDetails)
        card.onViewDetails = [tab, task = *task] { tab.onViewDetails(task); };
    return card;
}

bool TaskCardHost::isSelected(const QString& taskId) const
{
    const std::optional<QUuid> id = json::parseUuid(taskId);
    return id && m_selectedTaskIds.contains(*id);
}

bool TaskCardHost::isFocused(const QString& taskId) const
{
    const std::optional<QUuid> id = json::parseUuid(taskId);
    // Without the first test, text that is no UUID would match while nothing is focused, as two
    // empty optionals are equal.
    return id && m_focusedTaskId == id;
}

void TaskCardHost::toggleSelection(const QString& taskId)
{
    const std::optional<QUuid> id = json::parseUuid(taskId);
    if (!id)
        return;
    // Works on a copy, since the setter compares with the member and would see no change if that
    // were edited directly. From {A, B}, toggling B gives {A} and toggling C gives {A, B, C}.
    QSet<QUuid> ids = m_selectedTaskIds;
    if (!ids.remove(*id))
        ids.insert(*id);
    setSelectedTaskIds(ids);
    Q_EMIT selectedTaskIdsEdited(ids);
}

void TaskCardHost::dismissAsNotTask(const QString& taskId)
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    if (!task)
        return;
    try {
        m_service.dismissAsNotTask(task->id, *m_state.tasks(), *m_state.preferences(), m_state.mail()->emails());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to dismiss task: %1"_s, errorDescription(failure));
    }
}

void TaskCardHost::moveTask(const QString& taskId, int stage)
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    // A number that is no stage is ignored, like an unknown task.
    const std::optional<TaskStage> target = taskStageFromIntValue(stage);
    if (!task || !target)
        return;
    try {
        m_service.moveTask(task->id, *target, std::nullopt, std::nullopt, *m_state.tasks());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to move task: %1"_s, errorDescription(failure));
    }
}

void TaskCardHost::completeTask(const QString& taskId)
{
    const std::optional<EmailTask> task = taskWithId(taskId);
    if (!task)
        return;
    try {
        m_service.completeTask(task->id, true, *m_state.tasks(), *m_state.mail(), *m_state.accounts(),
                               *m_state.processing());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to complete task: %1"_s, errorDescription(failure));
    }
}

std::optional<EmailTask> TaskCardHost::taskWithId(const QUuid& id) const
{
    const TaskState& tasks = *m_state.tasks();
    const qsizetype at = tasks.indexOf(id);
    if (at < 0)
        return std::nullopt;
    // Returned as a copy, so the caller's task stays valid while a service call changes the list.
    return tasks.tasks().at(at);
}

std::optional<EmailTask> TaskCardHost::taskWithId(const QString& id) const
{
    const std::optional<QUuid> uuid = json::parseUuid(id);
    return uuid ? taskWithId(*uuid) : std::nullopt;
}

std::optional<Email> TaskCardHost::emailFor(const EmailTask& task) const
{
    const Email* found = m_state.mail()->find(task.emailKey());
    if (!found)
        return std::nullopt;
    return *found;
}

TaskSorter::MailLookup TaskCardHost::mailLookup() const
{
    const MailState* mail = m_state.mail();
    return [mail](const EmailKey& key) { return mail->find(key); };
}

QVariantMap TaskCardHost::cardContent(const EmailTask& task) const
{
    return TaskCardContent::make(task, emailFor(task), m_state.accounts()->accounts(), m_clock).toVariant();
}

} // namespace qm
