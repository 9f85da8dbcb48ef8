#include "services/sync/BackgroundSyncErrorHandler.h"

#include <algorithm>

namespace qm {

int BackgroundSyncErrorHandler::calculateBackoffDelay(int baseDelay, int attemptNumber, int maxDelay)
{
    if (attemptNumber <= 0)
        return baseDelay;
    // Doubling nothing (or a negative wait) never reaches the cap.
    if (baseDelay <= 0)
        return std::min(baseDelay, maxDelay);
    long long delay = baseDelay;
    for (int doubling = 1; doubling < attemptNumber; ++doubling) {
        delay *= 2;
        // Past the cap it can only grow; stopping here also keeps it from
        // overflowing.
        if (delay >= maxDelay)
            return maxDelay;
    }
    return int(std::min<long long>(delay, maxDelay));
}

} // namespace qm
