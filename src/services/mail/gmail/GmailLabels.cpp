#include "services/mail/gmail/GmailLabels.h"

#include "core/AppLogger.h"
#include "platform/HttpFailureText.h"
#include "services/mail/EmailFetchError.h"

namespace qm {

using namespace Qt::StringLiterals;

GmailLabels::GmailLabels(const ProviderHttp& http)
    : m_http(http)
{
}

QCoro::Task<QList<GmailLabel>> GmailLabels::list(AccountSession session) const
{
    const QUrl url = m_http.gmailUrl(u"labels"_s);
    const ProviderHttp::Attempt request = [this, url, cancel = session.cancelToken()](const QString& accessToken) {
        return m_http.send(m_http.get(url, accessToken), cancel);
    };
    const ProviderHttp::Refusal refusal{
        .renewing = u"Gmail auth error (status %1) listing labels, refreshing token and retrying..."_s,
        .refusedAgain = u"Failed to list Gmail labels after token refresh. Status: %1, Body: %2"_s,
    };
    const HttpResponse response = co_await m_http.sendRenewing(session, request, refusal);
    if (response.status != 200) {
        const QString body = ProviderHttp::bodyText(response);
        AppLogger::email().error(u"Failed to list Gmail labels. Status: %1, Body: %2"_s, response.status, pub(body));
        throw EmailFetchError(response.status,
                              HttpFailureText::failed(u"Could not list the Gmail labels.", u"Gmail", response.status));
    }
    co_return GmailLabelsResponse::decode(response.body).labels;
}

} // namespace qm
