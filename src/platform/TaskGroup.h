#pragma once
#include "core/PendingWait.h"
#include "platform/CancelToken.h"
#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace qm {

// Children started together whose outcomes are taken in the order they
// finish, which QCoro does not offer. Children are started by `add` and run
// on the event loop; `next()` completes with the next finished child's value
// (rethrowing what it threw) and with none once every child has been taken.
// The group's token is for the children: `cancelAll()` cancels it, and the
// group still delivers whatever the children end with.
//
// The group must outlive its `next()` calls; children left running when it
// goes finish on their own and their outcomes are dropped.
template <typename T>
class TaskGroup
{
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    [[nodiscard]] const CancelToken& cancelToken() const { return m_state->cancel; }
    void cancelAll() { m_state->cancel.cancel(); }

    void add(QCoro::Task<T> child)
    {
        ++m_state->running;
        (void)runChild(m_state, std::move(child));
    }

    [[nodiscard]] QCoro::Task<std::optional<T>> next()
    {
        {
            const PendingWait pending;
            NextAwaiter awaiter{m_state};
            co_await awaiter;
        }
        if (m_state->finished.empty())
            co_return std::nullopt;
        Outcome outcome = std::move(m_state->finished.front());
        m_state->finished.pop_front();
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(outcome.value);
    }

private:
    struct Outcome
    {
        std::optional<T> value;
        std::exception_ptr error;
    };
    struct State
    {
        CancelToken cancel;
        std::deque<Outcome> finished;
        int running = 0;
        std::coroutine_handle<> waiter;
    };

    // Several children may finish in one turn of the event loop; the waiting
    // `next()` is resumed once, from the loop, never from inside a child.
    struct NextAwaiter
    {
        std::shared_ptr<State> state;
        [[nodiscard]] bool await_ready() const noexcept { return !state->finished.empty() || state->running == 0; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        void await_resume() const noexcept {}
    };

    static void deliver(const std::shared_ptr<State>& state, Outcome outcome)
    {
        --state->running;
        state->finished.push_back(std::move(outcome));
        const std::coroutine_handle<> waiter = std::exchange(state->waiter, nullptr);
        if (waiter)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    static QCoro::Task<void> runChild(std::shared_ptr<State> state, QCoro::Task<T> child)
    {
        Outcome outcome;
        try {
            outcome.value.emplace(co_await child);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        deliver(state, std::move(outcome));
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace qm
