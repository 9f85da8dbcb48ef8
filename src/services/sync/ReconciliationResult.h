#pragma once

#include <QString>

#include <optional>

namespace qm {

// The outcome of reconciling one account's mail of today.
struct ReconciliationResult
{
    QString accountId;
    // Both listings were obtained; single failed saves or deletes do not
    // clear it.
    bool success = false;
    int newEmailsFound = 0;
    int deletedEmailsRemoved = 0;
    std::optional<QString> error;

    friend bool operator==(const ReconciliationResult&, const ReconciliationResult&) = default;
};

} // namespace qm
