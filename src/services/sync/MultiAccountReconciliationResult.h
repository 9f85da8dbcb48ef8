#pragma once

#include "services/sync/ReconciliationResult.h"

#include <QDateTime>
#include <QList>

namespace qm {

// The outcome of one reconciliation pass; skipped accounts have no entry.
struct MultiAccountReconciliationResult
{
    QList<ReconciliationResult> results;
    QDateTime startTime;
    QDateTime endTime;

    [[nodiscard]] int successCount() const;
    [[nodiscard]] int failureCount() const;
    [[nodiscard]] int totalNew() const;
    [[nodiscard]] int totalDeleted() const;
    [[nodiscard]] int totalEmailsLeftOut() const;
};

} // namespace qm
