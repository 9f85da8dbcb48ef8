#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QUuid>

#include <memory>

namespace qm {

class AuthenticationService;
class PendingRenewal;

// The one place where access tokens are renewed. Renewals of one account
// never overlap: a request that finds the token lapsed or refused while a
// renewal of that account is under way waits for it and shares its outcome.
// Spending one refresh token twice would fail where the identity platform
// rotates refresh tokens ("invalid_grant") and sign the user out.
//
// Remembers the tokens of each account it renewed, so that a caller still
// holding an older copy gets the renewed tokens (and the rotated refresh
// token) instead of spending a spent one. An account is its id and its
// provider: tokens never pass between two providers' accounts that share an
// id. Lives on the main thread.
class AccessTokens : public QObject
{
    Q_OBJECT

public:
    AccessTokens(AuthenticationService& authentication, Clock clock, QObject* parent = nullptr);
    ~AccessTokens() override;

    [[nodiscard]] const Clock& clock() const { return m_clock; }

    // `account` with the newest tokens known for it: those of the last
    // renewal, unless `account`'s own expire later (a fresh sign-in), which
    // are then remembered instead. Everything but the tokens (access token,
    // refresh token, expiry, isAuthenticated) is `account`'s own.
    [[nodiscard]] EmailAccount latest(const EmailAccount& account);

    // The account with a usable access token: `latest(account)`, renewed
    // first when its access token is missing, expiry-less or expired. Throws
    // the renewal's errors unchanged (see AuthenticationService::refreshToken).
    [[nodiscard]] QCoro::Task<EmailAccount> ready(EmailAccount account, bool detailedLogging = false);

    // After the provider refused `account`'s access token (401 or 403): the
    // account with a newer token. When one is already known (another
    // operation renewed meanwhile), that copy at once, without a request;
    // otherwise as `renew`.
    [[nodiscard]] QCoro::Task<EmailAccount> renewAfterRefusal(EmailAccount account, bool detailedLogging = false);

    // Renews the account's token by spending the newest known refresh token;
    // joins the account's renewal under way instead of starting another. Every
    // sharer gets the renewed tokens on its own copy of the account, or the
    // renewal's one error rethrown.
    [[nodiscard]] QCoro::Task<EmailAccount> renew(EmailAccount account, bool detailedLogging = false);

Q_SIGNALS:
    // Once per successful renewal, before any of its sharers resumes; the
    // account's refresh token may be a new one that must be kept.
    void accountRenewed(const qm::EmailAccount& account);

private:
    [[nodiscard]] QCoro::Task<void> spend(EmailAccount account, bool detailedLogging,
                                          std::shared_ptr<PendingRenewal> pending);

    AuthenticationService& m_authentication;
    Clock m_clock;
    // By id and provider.
    QHash<QString, EmailAccount> m_latest;
    QHash<QString, std::shared_ptr<PendingRenewal>> m_pending;
};

} // namespace qm
