#include "fakes/SteppingSleeper.h"

#include "platform/PendingWork.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <list>

namespace qm::test {

namespace {

struct Waiter
{
    std::chrono::milliseconds duration{0};
    std::coroutine_handle<> handle;
    bool released = false;
};

void resumeLater(const std::shared_ptr<Waiter>& waiter)
{
    if (waiter->released)
        return;
    waiter->released = true;
    const std::coroutine_handle<> handle = waiter->handle;
    if (handle)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

struct WaiterAwaiter
{
    std::shared_ptr<Waiter> waiter;
    [[nodiscard]] bool await_ready() const noexcept { return waiter->released; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
    void await_resume() const noexcept {}
};

} // namespace

struct SteppingSleeper::State
{
    QList<std::chrono::milliseconds> waits;
    std::list<std::shared_ptr<Waiter>> pending;
};

SteppingSleeper::SteppingSleeper()
    : m_state(std::make_shared<State>())
{
}

namespace {

QCoro::Task<void> wait(std::shared_ptr<SteppingSleeper::State> state, std::chrono::milliseconds duration,
                       CancelToken cancel)
{
    const CancelToken programEnd = PendingWork::token();
    cancel.throwIfCancelled();
    programEnd.throwIfCancelled();
    state->waits.append(duration);
    auto waiter = std::make_shared<Waiter>();
    waiter->duration = duration;
    state->pending.push_back(waiter);
    const auto wake = [waiter] { resumeLater(waiter); };
    const auto registration = cancel.onCancel(wake);
    const auto ending = programEnd.onCancel(wake);
    {
        const PendingWait pending;
        // Named: g++ 12 destroys the awaiter of a braced temporary twice,
        // dropping one reference to the waiter too many.
        WaiterAwaiter awaiter{waiter};
        co_await awaiter;
    }
    state->pending.remove(waiter);
    cancel.throwIfCancelled();
    programEnd.throwIfCancelled();
}

} // namespace

Sleeper SteppingSleeper::sleeper() const
{
    return Sleeper([state = m_state](std::chrono::milliseconds duration, CancelToken cancel) {
        return wait(state, duration, std::move(cancel));
    });
}

QList<std::chrono::milliseconds> SteppingSleeper::waits() const
{
    return m_state->waits;
}

QList<std::chrono::milliseconds> SteppingSleeper::pending() const
{
    QList<std::chrono::milliseconds> durations;
    for (const auto& waiter : m_state->pending) {
        if (!waiter->released)
            durations.append(waiter->duration);
    }
    return durations;
}

bool SteppingSleeper::release(std::chrono::milliseconds duration)
{
    for (const auto& waiter : m_state->pending) {
        if (!waiter->released && waiter->duration == duration) {
            resumeLater(waiter);
            return true;
        }
    }
    return false;
}

} // namespace qm::test
