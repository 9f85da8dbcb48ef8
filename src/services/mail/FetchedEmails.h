#pragma once

#include "models/Email.h"

#include <QList>
#include <QStringList>

namespace qm {

// What an inbox listing brought: its messages, and the ids of the listed
// messages it had to leave out because they could not be downloaded at all
// (a reply too large to unpack safely), so that the rest of the mailbox
// still arrives.
struct FetchedEmails
{
    QList<Email> emails;
    QStringList leftOutIds;
};

} // namespace qm
