#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace qm::test {

namespace detail {

template <typename T>
struct Completion
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <>
struct Completion<void>
{
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, Completion<T>* completion, QEventLoop* loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            completion->value.emplace(co_await task);
    } catch (...) {
        completion->error = std::current_exception();
    }
    completion->done = true;
    loop->quit();
}

} // namespace detail

// Runs `task` to its end in a nested event loop and returns its value, or
// rethrows what it threw (QCoro::waitFor never returns when a task throws).
// A task still running after `limit` ends the test program: a hung test.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    QEventLoop loop;
    detail::Completion<T> completion;
    auto driver = detail::drive(std::move(task), &completion, &loop);
    if (!completion.done) {
        QTimer::singleShot(limit, &loop, [&loop] { loop.exit(1); });
        if (loop.exec() != 0 && !completion.done)
            qFatal("A task under test did not finish in time");
    }
    if (completion.error)
        std::rethrow_exception(completion.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*completion.value);
}

} // namespace qm::test
