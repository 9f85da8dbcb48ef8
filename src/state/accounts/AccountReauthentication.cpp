/*
 * Runs a browser sign-in for an account already connected and moves the resulting tokens onto it.
 * The sign-in is awaited first; `adopt` then checks its outcome and updates the list, the current
 * account, the token cache, the stored refresh token and the sign-in mark without suspending, so
 * no other main-thread work sees them half updated. Only when the sign-in brought no refresh token
 * does a second wait follow, to delete the stored one.
 */
#include "state/accounts/AccountReauthentication.h"

#include "core/AppLogger.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/security/KeychainService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/ReauthenticationError.h"
#include "state/accounts/RefreshTokenPersistence.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// A shared mailbox is opened by signing in as another user: its login address.
bool isSharedMailbox(const EmailAccount& account)
{
    // An absent login address means an ordinary mailbox, and so does one spelled exactly like the
    // account's address.
    return account.loginEmail && *account.loginEmail != account.email;
}

QString signInAddress(const EmailAccount& account)
{
    return isSharedMailbox(account) ? *account.loginEmail : account.email;
}

EmailAccount withTokensOf(EmailAccount account, const EmailAccount& signedIn)
{
    account.accessToken = signedIn.accessToken;
    // Copied even when absent: the old refresh token must not survive on the account, and its
    // absence is what makes the caller delete the stored one.
    account.refreshToken = signedIn.refreshToken;
    account.tokenExpiry = signedIn.tokenExpiry;
    account.isAuthenticated = true;
    return account;
}

} // namespace

AccountReauthentication::AccountReauthentication(AccountsState& accounts, ProcessingState& processing,
                                                 AuthenticationService& authentication, AccessTokens& accessTokens,
                                                 KeychainService& keychain, RefreshTokenPersistence& refreshTokens)
    : m_accounts(accounts)
    , m_processing(processing)
    , m_authentication(authentication)
    , m_accessTokens(accessTokens)
    , m_keychain(keychain)
    , m_refreshTokens(refreshTokens)
{
}

QCoro::Task<EmailAccount> AccountReauthentication::reauthenticateAccount(EmailAccount account, CancelToken cancel)
{
    AppLogger::auth().info(u"Re-authenticating account: %1"_s, pub(account.email));
    EmailAccount signedIn;
    try {
        QCoro::Task<EmailAccount> signingIn = m_authentication.authenticate(account.provider, std::move(cancel));
        signedIn = co_await std::move(signingIn);
    } catch (const std::exception& error) {
        // Logged here and passed on unchanged; no account state has been touched yet.
        AppLogger::auth().error(u"Re-authentication failed: %1"_s, pub(errorDescription(error)));
        throw;
    }
    const EmailAccount updated = adopt(account, signedIn);
    if (!updated.refreshToken) {
        QCoro::Task<void> forgetting = forgetStoredRefreshToken(updated.id);
        co_await std::move(forgetting);
    }
    AppLogger::auth().info(u"Re-authentication successful for: %1"_s, pub(account.email));
    co_return updated;
}

EmailAccount AccountReauthentication::adopt(const EmailAccount& account, const EmailAccount& signedIn)
{
    // Looked up only now because the list may have changed while the browser sign-in was waiting.
    const qsizetype index = m_accounts.indexOf(account.id);
    if (index < 0)
        throw ReauthenticationError::accountNotFound();
    const QString expected = signInAddress(account);
    if (signedIn.email.toLower() != expected.toLower()) {
        const auto refusal = ReauthenticationError::differentAddress(signedIn.email, expected);
        AppLogger::auth().error(u"Re-authentication failed: %1"_s, pub(refusal.message()));
        throw refusal;
    }

    // Starts from the listed account and not from the caller's copy, which dates from before the
    // sign-in and may lack changes made since.
    const EmailAccount updated = withTokensOf(m_accounts.accounts().at(index), signedIn);
    m_accounts.updateAccount(updated);
    // The current account is held apart from the list, so it needs the new tokens as well.
    if (const auto& current = m_accounts.currentAccount(); current && current->id == updated.id)
        m_accounts.setCurrentAccount(updated);
    // Work still holding the old copy then gets these tokens, not the renewed ones of before.
    (void)m_accessTokens.latest(updated);
    // As for a new account: a sign-in just given that cannot be kept is told at once.
    (void)m_refreshTokens.saveRefreshTokenWithRetry(updated);
    m_accounts.saveSettings();
    m_processing.clearNeedsSignIn(updated.id);
    return updated;
}

// The old refresh token belongs to the sign-in just replaced; kept, it would
// come back as the account's at the next start.
QCoro::Task<void> AccountReauthentication::forgetStoredRefreshToken(QUuid accountId)
{
    try {
        QCoro::Task<void> deleting = m_keychain.deleteToken(accountId, TokenType::refreshToken);
        co_await std::move(deleting);
    } catch (const std::exception& error) {
        // Only logged: the new sign-in is already in place and stays valid for the caller.
        AppLogger::auth().error(u"Failed to remove the replaced refresh token: %1"_s, pub(errorDescription(error)));
    }
}

} // namespace qm
