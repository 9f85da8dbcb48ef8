#pragma once

#include "core/PendingWait.h"
#include "platform/CancelToken.h"

#include <chrono>

namespace qm {

// The end of what the program's coroutines wait for. Each wait on something
// outside the program's own code counts itself (PendingWait) for as long as
// its coroutine is suspended on it, and the cancellable ones also listen to
// one program-wide token. Whoever ends everything (the
// program before it tears down, a test rig before its parts go) calls
// `finishAll()`: every pending wait is cancelled and each waiting coroutine
// runs to its end while the objects it belongs to still exist, so that none
// is left suspended. Main thread only.
class PendingWork
{
public:
    // The program-wide token: cancelled by `finishAll()`, after which a fresh
    // one serves what starts later. Cancellable waits listen to it besides
    // their own token.
    [[nodiscard]] static CancelToken token();

    // Cancels `token()` and runs the event loop until no wait is pending
    // (PendingWait) and every event their ends posted has been handled, at
    // most `limit`. Returns false when some wait was still pending then.
    static bool finishAll(std::chrono::milliseconds limit = std::chrono::seconds(30));
};

} // namespace qm
