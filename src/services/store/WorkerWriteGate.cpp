#include "services/store/WorkerWriteGate.h"

#include "services/store/StoreLifecycleError.h"

namespace qm {

WorkerWriteGate::Pass::Pass(std::shared_ptr<WorkerWriteGate> gate)
    : m_gate(std::move(gate))
{
}

WorkerWriteGate::Pass::~Pass()
{
    if (m_gate)
        m_gate->leave();
}

quint64 WorkerWriteGate::replacements() const
{
    const QMutexLocker lock(&m_mutex);
    return m_replacements;
}

WorkerWriteGate::Pass WorkerWriteGate::enter(quint64 replacements)
{
    const QMutexLocker lock(&m_mutex);
    if (m_closed)
        throw StoreLifecycleError::filesBeingReplaced();
    if (replacements != m_replacements)
        throw StoreLifecycleError::replacedSinceAsked();
    ++m_held;
    return Pass(shared_from_this());
}

void WorkerWriteGate::leave()
{
    const QMutexLocker lock(&m_mutex);
    if (--m_held == 0)
        m_idle.wakeAll();
}

void WorkerWriteGate::close()
{
    const QMutexLocker lock(&m_mutex);
    m_closed = true;
    ++m_replacements;
}

void WorkerWriteGate::waitUntilIdle()
{
    QMutexLocker lock(&m_mutex);
    while (m_held > 0)
        m_idle.wait(&m_mutex);
}

void WorkerWriteGate::open()
{
    const QMutexLocker lock(&m_mutex);
    m_closed = false;
}

} // namespace qm
