#include "platform/HttpRequest.h"

namespace qm {

HttpRequest HttpRequest::get(const QUrl& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

HttpRequest HttpRequest::post(const QUrl& url, const QByteArray& body, const QByteArray& contentType)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.setHeader("Content-Type", contentType);
    return request;
}

HttpRequest HttpRequest::form(const QUrl& url, const QList<Field>& fields)
{
    return post(url, formEncode(fields), "application/x-www-form-urlencoded");
}

QByteArray HttpRequest::formEncode(const QList<Field>& fields)
{
    QByteArray encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

HttpRequest& HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    headers.removeIf([&name](const Header& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
    return *this;
}

HttpRequest& HttpRequest::setBearerToken(const QString& token)
{
    return setHeader("Authorization", "Bearer " + token.toUtf8());
}

HttpRequest& HttpRequest::setTimeout(std::chrono::milliseconds value)
{
    timeout = value;
    return *this;
}

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace qm
