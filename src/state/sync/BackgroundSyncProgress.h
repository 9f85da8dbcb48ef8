#pragma once

#include <QString>

namespace qm {

// Which account the running background sync pass is on, for the status bar.
struct BackgroundSyncProgress
{
    // Counted from 0.
    int currentAccountIndex = 0;
    int totalAccounts = 0;
    QString currentAccountName;

    // "Syncing Work (1/2)": the position counted from 1. An empty name leaves
    // two spaces after "Syncing".
    [[nodiscard]] QString displayMessage() const;

    friend bool operator==(const BackgroundSyncProgress&, const BackgroundSyncProgress&) = default;
};

} // namespace qm
