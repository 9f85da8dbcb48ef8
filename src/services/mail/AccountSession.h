#pragma once

#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "services/mail/AccountCallbacks.h"

#include <QCoroTask>

#include <memory>

namespace qm {

class AccessTokens;

// One provider operation's hold on its account: the account as it now
// stands and the caller's `onAccountUpdate`. Copies share that state, so a
// token renewed in one step of the operation serves all later steps and the
// caller hears of each new account once. Renewals go through AccessTokens,
// which shares them between operations. The operation's cancel token ends
// its waits between retries. Main thread only.
class AccountSession
{
public:
    // Starts from `account` with the newest tokens AccessTokens knows for it;
    // when those differ from `account`'s, `onAccountUpdate` hears of them at once.
    AccountSession(AccessTokens& tokens, const EmailAccount& account, AccountUpdate onAccountUpdate = {},
                   CancelToken cancel = {});

    [[nodiscard]] const EmailAccount& account() const { return m_state->account; }
    // True once the account differs from the copy the operation was given.
    [[nodiscard]] bool isRenewed() const { return m_state->isRenewed; }
    [[nodiscard]] const CancelToken& cancelToken() const { return m_state->cancel; }
    // The access token is missing, expiry-less or expired.
    [[nodiscard]] bool needsRenewal() const;
    // Throws AuthenticationError `noAccessToken` when there is none.
    [[nodiscard]] QString accessToken() const;

    // The account with a usable access token, renewed first when it needs
    // it; the renewal's errors unchanged.
    [[nodiscard]] QCoro::Task<EmailAccount> ready(bool detailedLogging = false) const;
    // After the provider refused the current access token: the account with
    // a newer one; the renewal's errors unchanged.
    [[nodiscard]] QCoro::Task<EmailAccount> renewAfterRefusal() const;

private:
    struct State
    {
        AccessTokens* tokens;
        EmailAccount account;
        AccountUpdate onAccountUpdate;
        CancelToken cancel;
        bool isRenewed = false;
    };

    void adopt(const EmailAccount& renewed) const;
    [[nodiscard]] static QCoro::Task<EmailAccount> readyFor(AccountSession session, bool detailedLogging);
    [[nodiscard]] static QCoro::Task<EmailAccount> renewFor(AccountSession session);

    std::shared_ptr<State> m_state;
};

} // namespace qm
