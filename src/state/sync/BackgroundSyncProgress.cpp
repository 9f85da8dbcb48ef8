#include "state/sync/BackgroundSyncProgress.h"

#include "core/CountText.h"

using namespace Qt::StringLiterals;

namespace qm {

QString BackgroundSyncProgress::displayMessage() const
{
    return u"Syncing "_s + currentAccountName + u" ("_s + numberText(currentAccountIndex + 1) + u'/'
           + numberText(totalAccounts) + u')';
}

} // namespace qm
