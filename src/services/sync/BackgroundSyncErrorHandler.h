#pragma once

namespace qm {

// The capped exponential back-off shared by retrying callers.
class BackgroundSyncErrorHandler
{
public:
    // `baseDelay` for attempt 0 or below; otherwise `baseDelay` doubled per
    // attempt after the first, at most `maxDelay`, without overflowing.
    [[nodiscard]] static int calculateBackoffDelay(int baseDelay, int attemptNumber, int maxDelay);
};

} // namespace qm
