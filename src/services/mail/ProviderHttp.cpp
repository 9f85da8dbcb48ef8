#include "services/mail/ProviderHttp.h"

namespace qm {

using namespace Qt::StringLiterals;

ProviderHttp::ProviderHttp(HttpClient& http, Endpoints endpoints, std::chrono::milliseconds timeout)
    : m_http(http)
    , m_endpoints(std::move(endpoints))
    , m_timeout(timeout)
{
}

QUrl ProviderHttp::graphUrl(const QString& relative) const
{
    return Endpoints::url(m_endpoints.graph, u"/v1.0/"_s + relative);
}

QUrl ProviderHttp::gmailUrl(const QString& relative) const
{
    return Endpoints::url(m_endpoints.gmail, u"/gmail/v1/users/me/"_s + relative);
}

bool ProviderHttp::isGraphUrl(const QUrl& url) const
{
    const QUrl& base = m_endpoints.graph;
    return url.isValid() && url.scheme() == base.scheme() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
           && url.port(-1) == base.port(-1);
}

HttpRequest ProviderHttp::get(const QUrl& url, const QString& accessToken) const
{
    return HttpRequest::get(url).setBearerToken(accessToken).setTimeout(m_timeout);
}

HttpRequest ProviderHttp::withJson(const QByteArray& method, const QUrl& url, const QString& accessToken,
                                   const QByteArray& body) const
{
    HttpRequest request = HttpRequest::post(url, body, "application/json");
    request.method = method;
    request.setBearerToken(accessToken).setTimeout(m_timeout);
    return request;
}

QCoro::Task<HttpResponse> ProviderHttp::send(HttpRequest request) const
{
    return m_http.send(std::move(request));
}

QString ProviderHttp::mailboxPath(const EmailAccount& account)
{
    if (!account.loginEmail || *account.loginEmail == account.email)
        return u"me"_s;
    return u"users/"_s + pathSegment(account.email);
}

QString ProviderHttp::pathSegment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString ProviderHttp::bodyText(const HttpResponse& response)
{
    return response.utf8Body().value_or(u"No error details"_s);
}

} // namespace qm
