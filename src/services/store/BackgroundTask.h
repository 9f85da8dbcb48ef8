#pragma once

#include "core/PendingWait.h"
#include "core/WorkerPool.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace qm {

namespace detail {

template <typename T>
struct BackgroundOutcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

} // namespace detail

// Runs `work` on the program's worker pool and resumes the awaiting coroutine on
// its own thread with the result, or with whatever `work` threw, unchanged.
// `work` is moved to the worker: give it only values it may own there.
//
// Callers return this task as it is rather than writing
// `co_return co_await runInBackground(...)`: GCC 12 may destroy the
// temporaries of a full-expression holding `co_await` twice, which corrupts
// implicitly shared values captured by `work`.
template <typename T, typename Work>
QCoro::Task<T> runInBackground(Work work)
{
    auto future = QtConcurrent::run(&workerPool(), [work = std::move(work)]() mutable {
        detail::BackgroundOutcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    detail::BackgroundOutcome<T> outcome;
    {
        const PendingWait pending;
        outcome = co_await future;
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace qm
