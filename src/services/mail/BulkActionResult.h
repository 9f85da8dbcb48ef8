#pragma once

#include "models/EmailAccount.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace qm {

// The outcome of one mailbox action applied to many messages across
// accounts. Every message id passed in ends in exactly one of the two lists
// (repeats kept), account by account in processing order. Not stored.
struct BulkActionResult
{
    // Ids the action took effect on, or that the provider no longer knows.
    QStringList successfulEmailIds;
    QStringList failedEmailIds;
    // Every account whose access token was renewed during the run, keyed by
    // its id, holding the renewed account; kept even when the account's
    // requests then failed. The caller stores them.
    QHash<QUuid, EmailAccount> refreshedAccounts;
    // The first account, in processing order, that needs a new sign-in.
    std::optional<EmailAccount> authErrorAccount;
    // True when some account's work was cut short by a lost network.
    bool networkError = false;

    friend bool operator==(const BulkActionResult&, const BulkActionResult&) = default;
};

// Hears of each provider batch as soon as it is answered, with the account
// it went to and the ids that took effect there, before the next batch goes
// out.
using BulkBatchDone = std::function<void(const QUuid& accountId, const QStringList& succeeded)>;

} // namespace qm
