#pragma once

#include "core/Error.h"

#include <exception>

namespace qm {

// The caller asked to stop: thrown by a cancelled wait and by
// `CancelToken::throwIfCancelled()`. A cancelled HTTP transfer is a
// NetworkError with the code `cancelled` instead, as callers of the HTTP client
// expect of a transport failure, and a sign-in the user stopped waiting for is
// a WebAuthSessionError; `isCancellation()` recognises all three.
class CancellationError : public Error
{
public:
    CancellationError();
};

[[nodiscard]] bool isCancellation(const std::exception& error);

// Throws `failure` again when it is a cancellation (as `isCancellation()`
// sees it); any other failure, or none, returns.
void rethrowCancellation(const std::exception_ptr& failure);

} // namespace qm
