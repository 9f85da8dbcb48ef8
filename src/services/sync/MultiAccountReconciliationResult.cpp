#include "services/sync/MultiAccountReconciliationResult.h"

#include <algorithm>
#include <numeric>

namespace qm {

int MultiAccountReconciliationResult::successCount() const
{
    return int(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.success; }));
}

int MultiAccountReconciliationResult::failureCount() const
{
    return int(results.size()) - successCount();
}

int MultiAccountReconciliationResult::totalNew() const
{
    int total = 0;
    for (const ReconciliationResult& result : results)
        total += result.newEmailsFound;
    return total;
}

int MultiAccountReconciliationResult::totalDeleted() const
{
    int total = 0;
    for (const ReconciliationResult& result : results)
        total += result.deletedEmailsRemoved;
    return total;
}

int MultiAccountReconciliationResult::totalEmailsLeftOut() const
{
    return std::accumulate(results.begin(), results.end(), 0,
                           [](int total, const ReconciliationResult& result) { return total + result.emailsLeftOut; });
}

} // namespace qm
