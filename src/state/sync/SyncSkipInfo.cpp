/*
 * Builds the status bar's texts for skipped accounts and a paused import, both ending in shortText
 * of the reason, so one cause reads alike in each.
 */
#include "state/sync/SyncSkipInfo.h"

#include "core/CountText.h"

using namespace Qt::StringLiterals;

namespace qm {

QString SyncSkipInfo::displayMessage() const
{
    const QString reason = shortText(primaryReason);
    if (skippedCount == totalAccounts)
        return u"Sync paused: "_s + reason;
    return numberText(skippedCount) + u" of "_s + countText(totalAccounts, u"account", u"accounts") + u" skipped: "_s
           + reason;
}

QString importPausedText(SkipReason reason)
{
    return u"Import paused: "_s + shortText(reason);
}

} // namespace qm
