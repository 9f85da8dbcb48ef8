#include "state/accounts/TokenRenewalRecorder.h"

#include "models/EmailAccount.h"
#include "services/auth/AccessTokens.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"

namespace qm {

TokenRenewalRecorder::TokenRenewalRecorder(AccessTokens& tokens, AccountsState& accounts,
                                           RefreshTokenPersistence& persistence, QObject* parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_persistence(persistence)
{
    connect(&tokens, &AccessTokens::accountRenewed, this, &TokenRenewalRecorder::record);
}

void TokenRenewalRecorder::record(const EmailAccount& renewed)
{
    const qsizetype index = m_accounts.indexOf(renewed.id);
    if (index < 0)
        return;
    const EmailAccount updated = m_accounts.accounts().at(index).withTokensOf(renewed);
    m_accounts.updateAccount(updated);
    const std::optional<EmailAccount>& current = m_accounts.currentAccount();
    if (current && current->id == renewed.id)
        m_accounts.setCurrentAccount(current->withTokensOf(renewed));
    m_persistence.saveRefreshToken(updated);
}

} // namespace qm
