/*
 * Picks out the accounts behind a selection of mail whose sign-in has lapsed, and renews a list of
 * accounts one at a time while sorting the failures by cause. A renewal uses the refresh token the
 * account carries, or else the one read from the keychain. The renewed account that comes back is
 * dropped here, so the caller learns the failures from the outcome and success is merely logged.
 */
#include "state/accounts/PreflightTokenRefresh.h"

#include "core/AppLogger.h"
#include "models/Email.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationError.h"
#include "services/security/KeychainService.h"
#include "state/accounts/AccountsState.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace qm {

PreflightTokenRefresh::PreflightTokenRefresh(AccountsState& accounts, AccessTokens& accessTokens,
                                             KeychainService& keychain, Clock clock)
    : m_accounts(accounts)
    , m_accessTokens(accessTokens)
    , m_keychain(keychain)
    , m_clock(std::move(clock))
{
}

QList<EmailAccount> PreflightTokenRefresh::accountsRequiringAuthForBulkOperation(const QList<Email>& emails) const
{
    QSet<QUuid> involved;
    for (const Email& email : emails)
        involved.insert(email.providerAccountId);
    QList<EmailAccount> lapsed;
    for (const EmailAccount& account : m_accounts.accounts()) {
        // `remove` is true the first time an id is met, so a second listed account with the same
        // id is passed over. With mail from A and B and a list of A, C, B, the set shrinks to B at
        // A, C is skipped, and B empties it.
        if (involved.remove(account.id) && account.needsReauthentication(m_clock))
            lapsed.append(account);
    }
    return lapsed;
}

QCoro::Task<PreflightTokenRefresh::Outcome> PreflightTokenRefresh::refreshTokensForAccounts(
    QList<EmailAccount> accounts)
{
    Outcome outcome;
    for (const EmailAccount& account : accounts) {
        // The token from the keychain goes on this copy alone; the outcome lists take `account`,
        // which stays as the caller gave it.
        EmailAccount copy = account;
        if (!copy.refreshToken) {
            QCoro::Task<std::optional<QString>> loading = storedRefreshToken(copy.id, copy.provider);
            copy.refreshToken = co_await std::move(loading);
        }
        if (!copy.refreshToken) {
            AppLogger::auth().error(u"No refresh token available for %1, needs full re-auth"_s, pub(account.email));
            outcome.needingSignIn.append(account);
            continue;
        }
        try {
            QCoro::Task<EmailAccount> renewing = m_accessTokens.ready(copy, false);
            (void)co_await std::move(renewing);
        } catch (const std::exception& error) {
            // One account's failure does not end the pass: it is filed under one of the two lists
            // and the loop goes on to the next account.
            AppLogger::auth().error(u"Pre-flight token refresh failed for %1: %2"_s, pub(account.email),
                                    pub(errorDescription(error)));
            (AuthenticationError::isNetworkUnavailable(error) ? outcome.offline : outcome.needingSignIn)
                .append(account);
            continue;
        }
        AppLogger::auth().info(u"Pre-flight token refresh successful for: %1"_s, pub(account.email));
    }
    co_return outcome;
}

// An unreadable item counts as none: the account then needs a sign-in.
QCoro::Task<std::optional<QString>> PreflightTokenRefresh::storedRefreshToken(QUuid accountId, EmailProvider provider)
{
    std::optional<QString> token;
    try {
        QCoro::Task<std::optional<QString>> loading =
            m_keychain.loadToken(accountId, TokenType::refreshToken, provider);
        token = co_await std::move(loading);
    } catch (const std::exception&) {
        token.reset();
    }
    co_return token;
}

} // namespace qm
