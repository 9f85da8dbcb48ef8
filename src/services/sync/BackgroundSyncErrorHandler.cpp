#include "services/sync/BackgroundSyncErrorHandler.h"

#include <algorithm>
#include <limits>

namespace qm {

int BackgroundSyncErrorHandler::calculateBackoffDelay(int baseDelay, int attemptNumber, int maxDelay)
{
    if (attemptNumber <= 0)
        return baseDelay;
    // Stops doubling once past the cap (or past the int range): the product
    // only moves away from it, and a 64-bit value of that size cannot overflow.
    long long delay = baseDelay;
    for (int doubling = 1; doubling < attemptNumber; ++doubling) {
        if (delay > maxDelay || delay < std::numeric_limits<int>::min())
            break;
        delay *= 2;
    }
    return int(std::min<long long>(delay, maxDelay));
}

} // namespace qm
