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

const QString& needText(AccountAttention::Need need)
{
    return need == AccountAttention::Need::signIn ? signInNeed : syncFailedNeed;
}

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

QString AccountAttention::text(const Addresses& addresses)
{
    if (!addresses.needingSignIn.isEmpty())
        return attentionText(addresses.needingSignIn, signInNeed);
    return attentionText(addresses.failingSync, syncFailedNeed);
}

QString AccountAttention::summary(Need need, qsizetype count)
{
    if (count < 1)
        return {};
    if (count == 1)
        return u"An account needs attention: "_s + needText(need);
    return numberText(count) + u" accounts need attention: "_s + needText(need);
}

QString AccountAttention::lines(Need need, const QStringList& addresses)
{
    QStringList lines;
    for (const QString& address : addresses)
        lines.append(attentionText({address}, needText(need)));
    return lines.join(u'\n');
}

QString AccountAttention::forAccount(const EmailAccount& account, const ProcessingState& processing)
{
    if (processing.accountsNeedingSignIn().contains(account.id))
        return attentionText({account.email}, signInNeed);
    if (processing.accountsFailingSync().contains(account.id))
        return attentionText({account.email}, syncFailedNeed);
    return {};
}

} // namespace qm
