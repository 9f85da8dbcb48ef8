#pragma once

#include "models/Email.h"

#include <QList>
#include <QStringList>

namespace qm {

// What an inbox listing brought: its messages, and the ids of the listed
// messages it had to leave out because they could not be downloaded at all
// (a reply damaged, or larger than any reply is taken), so that the rest of
// the mailbox still arrives.
struct FetchedEmails
{
    QList<Email> emails;
    QStringList leftOutIds;
};

} // namespace qm
