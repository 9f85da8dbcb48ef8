#pragma once

#include "services/sync/AccountSyncResult.h"

#include <QDateTime>
#include <QList>

namespace qm {

// The outcome of one incremental or deep-sync pass, one result per account.
struct MultiAccountSyncResult
{
    QList<AccountSyncResult> results;
    QDateTime startTime;
    QDateTime endTime;

    [[nodiscard]] int successCount() const;
    // Results with an error text; skips are not failures.
    [[nodiscard]] int failureCount() const;
    [[nodiscard]] int skippedCount() const;
    [[nodiscard]] int totalEmailsFetched() const;
    [[nodiscard]] int totalEmailsLeftOut() const;
};

} // namespace qm
