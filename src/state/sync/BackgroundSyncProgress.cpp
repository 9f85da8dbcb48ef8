#include "state/sync/BackgroundSyncProgress.h"

using namespace Qt::StringLiterals;

namespace qm {

QString BackgroundSyncProgress::displayMessage() const
{
    return u"Syncing "_s + currentAccountName + u" ("_s + QString::number(currentAccountIndex + 1) + u'/'
           + QString::number(totalAccounts) + u')';
}

} // namespace qm
