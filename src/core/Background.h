#pragma once

#include "core/PendingWait.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace qm {

// Runs `function` on the global thread pool and resumes the awaiting
// coroutine on its own thread with the result, or with what the function
// threw (rethrown unchanged, not wrapped as QtConcurrent would). `function`
// must not touch objects of the calling thread.
template <typename Function, typename Result = std::invoke_result_t<Function>>
    requires(!std::is_void_v<Result>)
QCoro::Task<Result> runInBackground(Function function)
{
    struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(function)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome;
    {
        const PendingWait pending;
        outcome = co_await future;
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace qm
