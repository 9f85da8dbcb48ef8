/*
 * Carries renewed tokens from the `accountRenewed` signal into the account list, then into the
 * current account if it is the same one, and last into the keychain. A renewal that matches no
 * listed account by id and provider changes nothing.
 */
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
    // The listed account under that id must be the one renewed, of the same
    // provider: another provider's tokens are never its own.
    if (index < 0 || m_accounts.accounts().at(index).provider != renewed.provider)
        return;
    // A copy with the new tokens merged in, used for both the list and the keychain so that the
    // two agree.
    const EmailAccount updated = m_accounts.accounts().at(index).withTokensOf(renewed);
    m_accounts.updateAccount(updated);
    // The current account is held apart from the list, so updating the list is not relied on to
    // change it; its tokens are merged into its own fields.
    const std::optional<EmailAccount>& current = m_accounts.currentAccount();
    if (current && current->id == renewed.id && current->provider == renewed.provider)
        m_accounts.setCurrentAccount(current->withTokensOf(renewed));
    m_persistence.saveRefreshToken(updated);
}

} // namespace qm
