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
    if (!session.account().accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    InboxStatusMap checked;
    if (session.account().provider == EmailProvider::gmail)
        checked = co_await m_gmail.check(std::move(emailIds), session);
    else
        checked = co_await m_office365.check(std::move(emailIds), session);
    co_return checked;
}

} // namespace qm
