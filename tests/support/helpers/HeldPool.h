#pragma once

#include <memory>

class QThreadPool;

namespace qm::test {

// Every thread of a pool kept busy until `release()`, so that work handed to
// the pool meanwhile waits, however the machine schedules it. The holding
// tasks share their state with this object instead of living in it, and its
// end releases them and waits for them to end: none outlives the test that
// holds the pool, even one that fails half-way. A holding task still running
// a minute after its release ends the test program, saying so.
class HeldPool
{
public:
    explicit HeldPool(QThreadPool& pool);
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
    ~HeldPool();

    void release();

private:
    struct Gate;
    std::shared_ptr<Gate> m_gate;
    int m_threads = 0;
    bool m_released = false;
};

} // namespace qm::test
