#pragma once

#include "models/EmailAccount.h"
#include "models/EmailKey.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace qm {

// The outcome of one mailbox action applied to many messages across
// accounts. Every message passed in ends in exactly one of the two lists
// (repeats kept), account by account in processing order, or among the
// unanswered ones. Not stored.
struct BulkActionResult
{
    // Ids the action took effect on, or that the provider no longer knows.
    QStringList successfulEmailIds;
    QStringList failedEmailIds;
    // The messages of the request the program's end aborted in flight: the
    // provider may have applied it; neither done nor failed.
    QList<EmailKey> unansweredEmails;
    // Every account whose access token was renewed during the run, keyed by
    // its id, holding the renewed account; kept even when the account's
    // requests then failed. The caller stores them.
    QHash<QUuid, EmailAccount> refreshedAccounts;
    // The first account, in processing order, that needs a new sign-in.
    std::optional<EmailAccount> authErrorAccount;
    // True when some account's work was cut short by a lost network.
    bool networkError = false;
    // A bulk run's result only: the run was cut off before its end, by the
    // program's end or its caller ("Interrupted by app quit" or
    // "Interrupted"), so its failed ids were never refused.
    std::optional<QString> interruption;

    friend bool operator==(const BulkActionResult&, const BulkActionResult&) = default;
};

// Hears of each provider request of a batch run with the account it goes
// to: the ids it carries just before it is sent, so that a record can say
// they may have taken effect should the program end before the answer, and
// the ids that took effect as soon as it is answered, before the next request
// goes out.
struct BulkBatchListener
{
    std::function<void(const QUuid& accountId, const QStringList& ids)> sending;
    std::function<void(const QUuid& accountId, const QStringList& succeeded)> succeeded;
};

} // namespace qm
