#include "services/mail/InboxStatusCheck.h"

#include "core/AppLogger.h"
#include "services/auth/AuthenticationError.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

bool isOffline(const std::exception& error)
{
    if (dynamic_cast<const AuthenticationError*>(&error))
        return AuthenticationError::isNetworkUnavailable(error);
    return isURLSessionNetworkError(error);
}

} // namespace

InboxStatusCheck::InboxStatusCheck(const ProviderHttp& http, Clock clock, TokenRefresher refresh)
    : m_clock(std::move(clock))
    , m_refresh(std::move(refresh))
    , m_gmail(http)
    , m_office365(http)
{
}

QCoro::Task<EmailAccount> InboxStatusCheck::renew(EmailAccount account) const
{
    const Logger& log = AppLogger::email();
    log.info(u"Token expired for %1 during inbox status check, attempting refresh"_s, pub(account.email));
    try {
        EmailAccount renewed = co_await m_refresh(account);
        co_return renewed;
    } catch (const std::exception& error) {
        log.error(u"Token refresh failed during inbox status check: %1"_s, pub(errorDescription(error)));
        // Without a network the account is still fine: reporting an expired
        // sign-in here would make the user sign in again for nothing.
        if (isOffline(error))
            throw AuthenticationError(AuthenticationError::Code::networkUnavailable);
        throw AuthenticationError(AuthenticationError::Code::tokenExpired);
    }
}

QCoro::Task<InboxStatusMap> InboxStatusCheck::checkInboxStatus(EmailAccount account, QStringList emailIds,
                                                               AccountUpdate onAccountUpdate) const
{
    if (emailIds.isEmpty())
        co_return InboxStatusMap();
    if (account.needsReauthentication(m_clock)) {
        EmailAccount renewed = co_await renew(account);
        account = std::move(renewed);
        if (onAccountUpdate)
            onAccountUpdate(account);
    }
    if (!account.accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    const QString accessToken = *account.accessToken;
    if (account.provider == EmailProvider::gmail)
        co_return co_await m_gmail.check(std::move(emailIds), accessToken);
    co_return co_await m_office365.check(std::move(emailIds), accessToken, std::move(account));
}

} // namespace qm
