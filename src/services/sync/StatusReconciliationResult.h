#pragma once

#include <QString>

#include <optional>

namespace qm {

// The outcome of one account's inbox-status check.
struct StatusReconciliationResult
{
    QString accountId;
    bool success = true;
    // Messages the provider answered for.
    int emailsChecked = 0;
    // Answers "no longer in the inbox" whose store update succeeded.
    int emailsArchived = 0;
    std::optional<QString> error;

    friend bool operator==(const StatusReconciliationResult&, const StatusReconciliationResult&) = default;
};

} // namespace qm
