#include "services/mail/gmail/GmailLabels.h"

#include "core/AppLogger.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"

namespace qm {

using namespace Qt::StringLiterals;

GmailLabels::GmailLabels(const ProviderHttp& http, TokenRefresher refreshToken)
    : m_http(http)
    , m_refreshToken(std::move(refreshToken))
{
}

QCoro::Task<QList<GmailLabel>> GmailLabels::list(EmailAccount account, AccountUpdate onAccountUpdate) const
{
    const Logger& log = AppLogger::email();
    bool mayRefresh = true;
    while (true) {
        if (!account.accessToken)
            throw AuthenticationError(AuthenticationError::Code::noAccessToken);
        const HttpResponse response = co_await m_http.send(m_http.get(m_http.gmailUrl(u"labels"_s), *account.accessToken));
        if (ProviderHttp::isRefusal(response.status) && mayRefresh) {
            log.error(u"Gmail auth error (status %1) listing labels, refreshing token and retrying..."_s,
                      response.status);
            account = co_await m_refreshToken(account);
            mayRefresh = false;
            if (onAccountUpdate)
                onAccountUpdate(account);
            continue;
        }
        const QString body = ProviderHttp::bodyText(response);
        if (ProviderHttp::isRefusal(response.status)) {
            log.error(u"Failed to list Gmail labels after token refresh. Status: %1, Body: %2"_s, response.status,
                      pub(body));
            throw AuthenticationError(AuthenticationError::Code::authenticationFailed);
        }
        if (response.status != 200) {
            log.error(u"Failed to list Gmail labels. Status: %1, Body: %2"_s, response.status, pub(body));
            throw EmailFetchError(response.status,
                                  u"Failed to list Gmail labels (HTTP %1): %2"_s.arg(QString::number(response.status), body));
        }
        co_return GmailLabelsResponse::decode(response.body).labels;
    }
}

} // namespace qm
