#pragma once

#include <QString>

#include <optional>

namespace qm {

// The outcome of reconciling one account's mail of today.
struct ReconciliationResult
{
    QString accountId;
    // Both listings were obtained and the store took the mail; a message
    // the store refuses, or a failed delete, does not clear it.
    bool success = false;
    int newEmailsFound = 0;
    int deletedEmailsRemoved = 0;
    std::optional<QString> error;
    // Listed messages left out because they could not be downloaded.
    int emailsLeftOut = 0;

    friend bool operator==(const ReconciliationResult&, const ReconciliationResult&) = default;
};

} // namespace qm
