#pragma once

#include "models/Email.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// What one pass over a provider change feed found. Lists keep feed order and
// are not de-duplicated: an id reported twice appears twice.
struct DeltaSyncResult
{
    // Reported messages the caller did not hold yet.
    QList<Email> newEmails;
    // Reported messages the caller already holds, each mapped afresh; from
    // the Gmail feed also status records that carry only a read or inbox
    // change (empty subject and body, no sender).
    QList<Email> updatedEmails;
    // Messages removed from the followed folder.
    QStringList deletedEmailIds;
    // Reported messages left out because they could not be downloaded.
    QStringList leftOutIds;
    // Gmail: the messages whose category label of the program's was taken
    // off and not given back, by message id, with the categories those
    // labels named (without the prefix); an empty name for a label the
    // account no longer names, which may have been one of them.
    QHash<QString, QStringList> categoryLabelsTakenOff;
    // Office 365: where the next pass of the same feed starts (the feed's
    // delta link, or the next page when the pass stopped at its page limit);
    // none when the pass ended early otherwise, so the position passed in
    // still stands.
    std::optional<QString> newDeltaLink;
    // Gmail: the history id the next pass starts from.
    std::optional<quint64> newHistoryId;
};

} // namespace qm
