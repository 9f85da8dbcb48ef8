/*
 * Passes a card's release on to `TaskCardPress` with callbacks fetched from the host at that
 * moment, and does nothing without a host or a parseable task id.
 */
#include "ui/tasks/TaskCardController.h"

#include "core/UuidText.h"
#include "ui/tasks/TaskCardHost.h"

namespace qm {

TaskCardController::TaskCardController(QObject* parent)
    : QObject(parent)
{
}

TaskCardController::~TaskCardController() = default;

void TaskCardController::setHost(TaskCardHost* host)
{
    if (host == m_host)
        return;
    // The old press goes first; its destructor cancels a selection still waiting for the previous
    // host.
    m_press.reset();
    m_host = host;
    if (m_host)
        m_press = std::make_unique<TaskCardPress>(m_host->sleeper());
    Q_EMIT hostChanged();
}

void TaskCardController::setTaskId(const QString& taskId)
{
    if (taskId == m_taskId)
        return;
    // A card reused for another task must not select the one it showed before.
    cancelPending();
    m_taskId = taskId;
    Q_EMIT taskIdChanged();
}

void TaskCardController::released(int modifiers)
{
    const std::optional<QUuid> id = json::parseUuid(m_taskId);
    if (!m_host || !m_press || !id)
        return;
    m_press->handleTap(Qt::KeyboardModifiers(modifiers), m_host->cardCallbacks(*id));
}

void TaskCardController::cancelPending()
{
    if (m_press)
        m_press->cancelPending();
}

} // namespace qm
