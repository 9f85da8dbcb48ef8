#include "services/mail/gmail/GmailBatchRequest.h"

#include "core/JsonCoding.h"
#include "platform/Endpoints.h"
#include "services/mail/ProviderHttp.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

QByteArray hostLine(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (url.port() >= 0)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace

QString GmailBatchRequest::newBoundary()
{
    return boundaryPrefix.toString() + json::uuidText(QUuid::createUuid());
}

QByteArray GmailBatchRequest::body(const QList<Part>& parts, const QString& boundary)
{
    const QByteArray delimiter = "--" + boundary.toUtf8();
    QByteArray result;
    for (qsizetype position = 0; position < parts.size(); ++position) {
        const Part& part = parts.at(position);
        const QByteArray target = part.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        result += delimiter + crlf;
        result += "Content-Type: application/http" + crlf;
        result += "Content-ID: <item" + QByteArray::number(position) + '>' + crlf;
        result += crlf;
        result += part.method + ' ' + target + " HTTP/1.1" + crlf;
        result += "Host: " + hostLine(part.url) + crlf;
        result += crlf;
    }
    result += delimiter + "--";
    return result;
}

QUrl GmailBatchRequest::endpoint(const QUrl& gmailBase)
{
    return Endpoints::url(gmailBase, u"/batch/gmail/v1"_s);
}

HttpRequest GmailBatchRequest::request(const QUrl& url, const QString& accessToken, const QString& boundary,
                                       const QByteArray& body, std::chrono::milliseconds timeout)
{
    HttpRequest request = HttpRequest::post(url, body, "multipart/mixed; boundary=" + boundary.toUtf8());
    request.setBearerToken(accessToken).setTimeout(timeout);
    return request;
}

QByteArray GmailBatchRequest::trashBody(const QStringList& emailIds, const QString& boundary, const QUrl& gmailBase)
{
    QList<Part> parts;
    parts.reserve(emailIds.size());
    for (const QString& id : emailIds) {
        const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(id));
        parts.append({"POST", Endpoints::url(gmailBase, u"/gmail/v1/users/me/messages/"_s + segment + u"/trash"_s)});
    }
    return body(parts, boundary);
}

QList<std::optional<QString>> GmailBatchRequest::answerPieces(const QByteArray& data, qsizetype itemCount)
{
    QList<std::optional<QString>> pieces(itemCount);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return pieces;
    // The answer's own boundary begins with "batch"; the piece before the
    // first delimiter is preamble.
    const QStringList split = text.split(u"--batch"_s);
    for (qsizetype position = 0; position < itemCount && position + 1 < split.size(); ++position)
        pieces[position] = split.at(position + 1);
    return pieces;
}

std::optional<int> GmailBatchRequest::embeddedStatus(QStringView piece)
{
    static const QRegularExpression statusLine(u"^HTTP/\\S+ (\\d{3})(?:[ \\r]|$)"_s,
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression anyStatusLine(u"^HTTP/"_s, QRegularExpression::MultilineOption);
    const auto first = anyStatusLine.match(piece);
    if (!first.hasMatch())
        return std::nullopt;
    const auto match = statusLine.match(piece, first.capturedStart());
    if (!match.hasMatch() || match.capturedStart() != first.capturedStart())
        return std::nullopt;
    return match.capturedView(1).toInt();
}

GmailBatchRequest::TrashOutcome GmailBatchRequest::parseGmailBatchTrashResponse(const QByteArray& data,
                                                                                const QStringList& emailIds)
{
    TrashOutcome outcome;
    QStringList unanswered;
    const QList<std::optional<QString>> pieces = answerPieces(data, emailIds.size());
    for (qsizetype position = 0; position < emailIds.size(); ++position) {
        const QString& id = emailIds.at(position);
        const std::optional<QString>& piece = pieces.at(position);
        if (!piece) {
            unanswered.append(id);
            continue;
        }
        const std::optional<int> status = embeddedStatus(*piece);
        if (status && ((*status >= 200 && *status < 300) || *status == 404)) {
            outcome.succeeded.append(id);
            continue;
        }
        outcome.failed.append(id);
        if (status && ProviderHttp::isRefusal(*status))
            outcome.hasAuthError = true;
    }
    outcome.failed.append(unanswered);
    return outcome;
}

} // namespace qm
