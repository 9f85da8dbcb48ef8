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

} // namespace qm
