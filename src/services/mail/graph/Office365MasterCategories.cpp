#include "services/mail/graph/Office365MasterCategories.h"

#include "core/AppLogger.h"
#include "platform/HttpFailureText.h"
#include "services/mail/EmailFetchError.h"

namespace qm {

using namespace Qt::StringLiterals;

Office365MasterCategories::Office365MasterCategories(const ProviderHttp& http)
    : m_http(http)
{
}

QCoro::Task<QList<Office365Category>> Office365MasterCategories::list(QString mailboxPath, QString accessToken,
                                                                      CancelToken cancel) const
{
    const QUrl url = m_http.graphUrl(mailboxPath + u"/outlook/masterCategories"_s);
    const HttpResponse response = co_await m_http.send(m_http.get(url, accessToken), std::move(cancel));
    co_return categoriesOf(response);
}

QCoro::Task<QList<Office365Category>> Office365MasterCategories::list(QString mailboxPath, AccountSession session) const
{
    const QUrl url = m_http.graphUrl(mailboxPath + u"/outlook/masterCategories"_s);
    const ProviderHttp::Attempt request = [this, url, cancel = session.cancelToken()](const QString& accessToken) {
        return m_http.send(m_http.get(url, accessToken), cancel);
    };
    const ProviderHttp::Refusal refusal{
        .renewing = u"Office 365 auth error (status %1) listing categories, refreshing token and retrying..."_s,
        .refusedAgain = u"Failed to list Office 365 categories after token refresh. Status: %1, Body: %2"_s,
    };
    const HttpResponse response = co_await m_http.sendRenewing(session, request, refusal);
    co_return categoriesOf(response);
}

QCoro::Task<QList<Office365Category>> Office365MasterCategories::listAuthorized(QString mailboxPath,
                                                                                AccountSession session) const
{
    const QUrl url = m_http.graphUrl(mailboxPath + u"/outlook/masterCategories"_s);
    const HttpRequest request = m_http.get(url, session.accessToken());
    const QString operation = u"listing Office 365 categories"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    co_return categoriesOf(response);
}

QList<Office365Category> Office365MasterCategories::categoriesOf(const HttpResponse& response)
{
    if (response.status != 200) {
        AppLogger::email().error(u"Failed to list Office 365 categories. Status: %1, Body: %2"_s, response.status,
                                 pub(ProviderHttp::bodyText(response)));
        throw EmailFetchError(response.status, HttpFailureText::failed(u"Could not list the Office 365 categories.",
                                                                       u"Office 365", response.status));
    }
    return Office365Category::decodeList(response.body);
}

} // namespace qm
