#pragma once

namespace qm {

// Error handling shared by the background passes and the bulk retries.
class BackgroundSyncErrorHandler
{
public:
    // Capped exponential back-off in whole seconds: `baseDelay` for attempt 0
    // or less, else `baseDelay` times 2 to the power (`attemptNumber` - 1),
    // never more than `maxDelay` (also where the product would overflow).
    [[nodiscard]] static int calculateBackoffDelay(int baseDelay, int attemptNumber, int maxDelay);
};

} // namespace qm
