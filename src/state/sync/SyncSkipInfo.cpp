#include "state/sync/SyncSkipInfo.h"

using namespace Qt::StringLiterals;

namespace qm {

QString SyncSkipInfo::displayMessage() const
{
    const QString reason = shortText(primaryReason);
    if (skippedCount == totalAccounts)
        return u"Sync paused: "_s + reason;
    return QString::number(skippedCount) + u" of "_s + QString::number(totalAccounts) + u" accounts skipped: "_s
           + reason;
}

} // namespace qm
