#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"

#include <QCoroTask>
#include <QList>

namespace qm {

class AccessTokens;
class AccountsState;
class KeychainService;
struct Email;

// Before a bulk action on selected mail, makes sure every account involved
// holds a usable access token, so that the run does not fail half-way on a
// lapsed sign-in. Renewals go through the application's one AccessTokens, so
// one already under way for an account (a sync pass's, say) is joined, not
// repeated. Main thread only; every part and service must outlive it.
class PreflightTokenRefresh
{
public:
    // The accounts whose renewal failed, by what the user can do about it.
    struct Outcome
    {
        // No refresh token anywhere, or the provider refused the renewal:
        // only a new sign-in helps.
        QList<EmailAccount> needingSignIn;
        // The identity platform could not be reached: a sign-in would fail
        // the same way, so these wait for the network instead.
        QList<EmailAccount> offline;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    PreflightTokenRefresh(AccountsState& accounts, AccessTokens& accessTokens, KeychainService& keychain, Clock clock);

    // The listed accounts, in list order and each once, that own some of
    // `emails` and whose access token is missing, expiry-less or expired.
    [[nodiscard]] QList<EmailAccount> accountsRequiringAuthForBulkOperation(const QList<Email>& emails) const;

    // Renews the accounts one after another, each with its refresh token
    // (read from the keychain when the account holds none), through the
    // application's access tokens: whoever follows their renewals (the
    // renewal recorder) puts the new tokens on the listed account and keeps
    // its refresh token. The failed accounts come back as they were given, in
    // order. Never throws.
    [[nodiscard]] QCoro::Task<Outcome> refreshTokensForAccounts(QList<EmailAccount> accounts);

private:
    [[nodiscard]] QCoro::Task<std::optional<QString>> storedRefreshToken(QUuid accountId, EmailProvider provider);

    AccountsState& m_accounts;
    AccessTokens& m_accessTokens;
    KeychainService& m_keychain;
    Clock m_clock;
};

} // namespace qm
