#include "services/mail/ChangeFeedToken.h"

#include "services/auth/AuthenticationError.h"

namespace qm::ChangeFeedToken {

QCoro::Task<EmailAccount> ready(EmailAccount account, Clock clock, TokenRefresher refresh,
                                AccountUpdate onAccountUpdate)
{
    if (account.needsReauthentication(clock)) {
        EmailAccount renewed = co_await refresh(account);
        account = std::move(renewed);
        if (onAccountUpdate)
            onAccountUpdate(account);
    }
    if (!account.accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    co_return account;
}

} // namespace qm::ChangeFeedToken
