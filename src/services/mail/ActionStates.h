#pragma once

#include "models/EmailAccount.h"
#include "models/EmailKey.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace qm {

// What the mailboxes hold of messages whose action request went out and was
// cut off before its answer. Every message asked about ends in exactly one
// of the three lists, in the order asked. Not stored.
struct ActionStates
{
    // Already as the action leaves them, or no longer known to the mailbox.
    QList<EmailKey> applied;
    QList<EmailKey> notApplied;
    // No usable answer: the account is not known or could not be asked.
    QList<EmailKey> unknown;
    // Every account whose access token was renewed meanwhile, by id.
    QHash<QUuid, EmailAccount> refreshedAccounts;
    // The first account that needs a new sign-in before it can be asked.
    std::optional<EmailAccount> authErrorAccount;
};

} // namespace qm
