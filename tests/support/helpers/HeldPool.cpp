#include "helpers/HeldPool.h"

#include <QSemaphore>
#include <QThreadPool>

namespace qm::test {

struct HeldPool::Gate
{
    QSemaphore open;
    QSemaphore ended;
};

HeldPool::HeldPool(QThreadPool& pool)
    : m_gate(std::make_shared<Gate>())
    , m_threads(pool.maxThreadCount())
{
    for (int i = 0; i < m_threads; ++i) {
        pool.start([gate = m_gate] {
            gate->open.acquire();
            gate->ended.release();
        });
    }
}

HeldPool::~HeldPool()
{
    release();
    constexpr int bound = 60'000;
    if (!m_gate->ended.tryAcquire(m_threads, bound))
        qFatal("HeldPool: the tasks that held the pool did not end within a minute of their release");
}

void HeldPool::release()
{
    if (!std::exchange(m_released, true))
        m_gate->open.release(m_threads);
}

} // namespace qm::test
