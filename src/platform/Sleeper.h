#pragma once

#include "platform/CancelToken.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace qm {

// How retry and pacing logic waits. The real one runs a timer on the event
// loop; tests pass one that records the waits and returns at once.
class Sleeper
{
public:
    using Function = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancelToken)>;

    // The real, cancellable wait.
    Sleeper();
    explicit Sleeper(Function function);

    // Waits `duration` (none when zero or negative). Throws CancellationError
    // when `cancel` is cancelled before or during the wait; a cancel during
    // the wait ends it at once. The real wait ends so at the program's end
    // too (PendingWork).
    [[nodiscard]] QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken cancel = {}) const;

    // The real wait, for code that has no Sleeper to hand.
    [[nodiscard]] static QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, CancelToken cancel);

private:
    Function m_function;
};

} // namespace qm
