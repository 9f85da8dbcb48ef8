#include "services/sync/MultiAccountSyncResult.h"

#include <algorithm>
#include <numeric>

namespace qm {

int MultiAccountSyncResult::successCount() const
{
    return int(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.success; }));
}

int MultiAccountSyncResult::failureCount() const
{
    return int(
        std::count_if(results.begin(), results.end(), [](const auto& r) { return !r.success && r.error.has_value(); }));
}

int MultiAccountSyncResult::skippedCount() const
{
    return int(
        std::count_if(results.begin(), results.end(), [](const auto& r) { return r.skippedReason.has_value(); }));
}

int MultiAccountSyncResult::totalEmailsFetched() const
{
    int total = 0;
    for (const AccountSyncResult& result : results)
        total += result.emailsFetched;
    return total;
}

int MultiAccountSyncResult::totalEmailsLeftOut() const
{
    return std::accumulate(results.begin(), results.end(), 0,
                           [](int total, const AccountSyncResult& result) { return total + result.emailsLeftOut; });
}

} // namespace qm
