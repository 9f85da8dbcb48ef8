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

InboxStatusCheck::InboxStatusCheck(const ProviderHttp& http)
    : m_gmail(http)
    , m_office365(http)
{
}

QCoro::Task<void> InboxStatusCheck::renew(AccountSession session)
{
    const Logger& log = AppLogger::email();
    log.info(u"Token expired for %1 during inbox status check, attempting refresh"_s, session.account().email);
    try {
        co_await session.ready();
    } catch (const std::exception& error) {
        log.error(u"Token refresh failed during inbox status check: %1"_s, pub(errorDescription(error)));
        // Without a network the account is still fine: reporting an expired
        // sign-in here would make the user sign in again for nothing.
        if (isOffline(error))
            throw AuthenticationError(AuthenticationError::Code::networkUnavailable);
        throw AuthenticationError(AuthenticationError::Code::tokenExpired);
    }
}

QCoro::Task<InboxStatusMap> InboxStatusCheck::checkInboxStatus(AccountSession session, QStringList emailIds) const
{
    if (emailIds.isEmpty())
        co_return InboxStatusMap();
    if (session.needsRenewal())
        co_await renew(session);
    const QString accessToken = session.accessToken();
    EmailAccount account = session.account();
    if (account.provider == EmailProvider::gmail)
        co_return co_await m_gmail.check(std::move(emailIds), accessToken);
    co_return co_await m_office365.check(std::move(emailIds), accessToken, std::move(account));
}

} // namespace qm
