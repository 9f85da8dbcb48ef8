#pragma once

#include "core/PendingWait.h"
#include "core/WorkerPool.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace qm {

// Runs `function` on the program's worker pool and resumes the awaiting
// coroutine on its own thread with the result, or with what the function
// threw (rethrown unchanged, not wrapped as QtConcurrent would). `function`
// must not touch objects of the calling thread.
//
// The result is moved to the caller, never copied: a future hands out copies
// of its result and may still hold it when the caller resumes, and a large
// implicitly shared result would then be copied whole on its first change.
// The work goes by the name of the function that asks for it.
template <typename Function, typename Result = std::invoke_result_t<Function>>
    requires(!std::is_void_v<Result>)
QCoro::Task<Result> runInBackground(Function function, std::source_location asker = std::source_location::current())
{
    struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    const auto outcome = std::make_shared<Outcome>();
    QFuture<void> future = QtConcurrent::run(&workerPool(), [work = std::move(function), outcome, asker]() mutable {
        const RunningWork running(asker.function_name());
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    {
        const PendingWait pending;
        co_await future;
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

} // namespace qm
