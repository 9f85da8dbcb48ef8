#pragma once

#include "services/sync/SkipReason.h"

#include <QString>

namespace qm {

// The accounts the last background sync pass left out, summed up for the
// status bar by the reason that stands for all of them.
struct SyncSkipInfo
{
    int skippedCount = 0;
    int totalAccounts = 0;
    SkipReason primaryReason = SkipReason::backoff;

    // "Sync paused: no network" when every account was skipped (no account
    // at all counts as every one), else "2 of 3 accounts skipped: no network".
    [[nodiscard]] QString displayMessage() const;

    friend bool operator==(const SyncSkipInfo&, const SyncSkipInfo&) = default;
};

// "Import paused: high CPU usage": why the history import waits, in the
// status bar's words.
[[nodiscard]] QString importPausedText(SkipReason reason);

} // namespace qm
