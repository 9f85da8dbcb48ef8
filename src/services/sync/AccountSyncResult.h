#pragma once

#include "services/sync/SkipReason.h"

#include <QString>

#include <optional>

namespace qm {

// The outcome of one account in an incremental or deep-sync pass. A skipped
// account has a reason and no error; a failed one an error and no reason.
struct AccountSyncResult
{
    QString accountId;
    bool success = false;
    int emailsFetched = 0;
    std::optional<QString> error;
    std::optional<SkipReason> skippedReason;
    // Listed messages left out because they could not be downloaded.
    int emailsLeftOut = 0;

    [[nodiscard]] static AccountSyncResult skipped(const QString& accountId, SkipReason reason)
    {
        return {accountId, false, 0, std::nullopt, reason};
    }
    [[nodiscard]] static AccountSyncResult failed(const QString& accountId, const QString& error)
    {
        return {accountId, false, 0, error, std::nullopt};
    }

    friend bool operator==(const AccountSyncResult&, const AccountSyncResult&) = default;
};

} // namespace qm
