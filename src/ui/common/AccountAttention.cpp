#include "ui/common/AccountAttention.h"

#include "core/CountText.h"
#include "models/EmailAccount.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString signInNeed = u"sign in again"_s;
const QString syncFailedNeed = u"the last sync failed"_s;

QString attentionText(const QStringList& addresses, const QString& need)
{
    if (addresses.isEmpty())
        return {};
    if (addresses.size() == 1)
        return addresses.first() + u" needs attention: "_s + need;
    return numberText(addresses.size()) + u" accounts need attention: "_s + need;
}

} // namespace

AccountAttention::Addresses AccountAttention::of(const AccountsState& accounts, const ProcessingState& processing)
{
    Addresses addresses;
    for (const EmailAccount& account : accounts.accounts()) {
        if (processing.accountsNeedingSignIn().contains(account.id))
            addresses.needingSignIn.append(account.email);
        if (processing.accountsFailingSync().contains(account.id))
            addresses.failingSync.append(account.email);
    }
    return addresses;
}

QString AccountAttention::signInText(const QStringList& addresses)
{
    return attentionText(addresses, signInNeed);
}

QString AccountAttention::syncFailedText(const QStringList& addresses)
{
    return attentionText(addresses, syncFailedNeed);
}

QString AccountAttention::text(const Addresses& addresses)
{
    if (!addresses.needingSignIn.isEmpty())
        return signInText(addresses.needingSignIn);
    return syncFailedText(addresses.failingSync);
}

QString AccountAttention::forAccount(const EmailAccount& account, const ProcessingState& processing)
{
    if (processing.accountsNeedingSignIn().contains(account.id))
        return signInText({account.email});
    if (processing.accountsFailingSync().contains(account.id))
        return syncFailedText({account.email});
    return {};
}

} // namespace qm
