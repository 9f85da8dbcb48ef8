#pragma once

#include "core/WorkerPool.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace qm::test {

namespace detail {

template <typename T>
struct TaskOutcome
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, TaskOutcome<T>* outcome, QEventLoop* loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = true;
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

} // namespace detail

// Runs `task` to its end in a nested event loop and returns its value, or
// rethrows what it threw. Unlike QCoro::waitFor this passes exceptions on
// instead of hanging. A task still running after `timeout` ends the test
// program: the task's frame would outlive what it refers to. The bound is
// for a task that hangs, not a measure of speed: a machine busy with the
// whole suite beside other builds can take a minute over a listing of
// several large replies.
template <typename T>
T waitForTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(90))
{
    detail::TaskOutcome<T> outcome;
    QEventLoop loop;
    auto runner = detail::capture(std::move(task), &outcome, &loop);
    if (!outcome.done) {
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome.done)
        qFatal("waitForTask: the task did not finish within %lld ms", static_cast<long long>(timeout.count()));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Waits for the work on the program's worker pool to end, and its threads
// with it. Work still running after `timeout` ends the test program, as a
// task does in waitForTask, and for the same reason.
inline void waitForWorkerPool(std::chrono::milliseconds timeout = std::chrono::seconds(90))
{
    if (!workerPool().waitForDone(static_cast<int>(timeout.count())))
        qFatal("waitForWorkerPool: work on the worker pool did not end within %lld ms",
               static_cast<long long>(timeout.count()));
}

// The error of type E that `call` throws, or none when it throws nothing.
// Any other exception passes through, so a wrong error type fails the test.
template <typename E, typename Call>
std::optional<E> captureError(Call&& call)
{
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace qm::test
