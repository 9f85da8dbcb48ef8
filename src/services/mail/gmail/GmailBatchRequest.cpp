#include "services/mail/gmail/GmailBatchRequest.h"

#include "core/JsonCoding.h"
#include "platform/Endpoints.h"
#include "services/mail/ProviderHttp.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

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

// Blanks a sender may put after a delimiter before the line break.
bool isPadding(QStringView rest)
{
    return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; });
}

// Where the part before the delimiter at `delimiterAt` ends: the line break
// in front of a delimiter belongs to it.
qsizetype partEnd(QStringView text, qsizetype partStart, qsizetype delimiterAt)
{
    qsizetype end = delimiterAt;
    if (end > partStart && text.at(end - 1) == u'\n')
        --end;
    if (end > partStart && text.at(end - 1) == u'\r')
        --end;
    return end;
}

// The parts of a multipart text: what lies between delimiter lines
// ("--" + boundary at the start of a line, followed by nothing but blanks),
// up to the closing one ("--" + boundary + "--"). The preamble before the
// first delimiter and the epilogue after the closing one are no parts, and
// neither is what follows the last delimiter of a text cut short: a part
// that no delimiter ends may have lost its end.
QList<QStringView> multipartParts(QStringView text, const QString& boundary)
{
    const QString delimiter = u"--"_s + boundary;
    QList<QStringView> parts;
    std::optional<qsizetype> partStart;
    for (qsizetype at = text.indexOf(delimiter); at >= 0; at = text.indexOf(delimiter, at + 1)) {
        if (at > 0 && text.at(at - 1) != u'\n')
            continue;
        const qsizetype after = at + delimiter.size();
        const bool closing = text.sliced(after).startsWith(u"--");
        const qsizetype lineBreak = text.indexOf(u'\n', after);
        const qsizetype lineEnd = lineBreak < 0 ? text.size() : lineBreak;
        if (!closing && !isPadding(text.sliced(after, lineEnd - after)))
            continue;
        if (partStart)
            parts.append(text.sliced(*partStart, partEnd(text, *partStart, at) - *partStart));
        if (closing)
            return parts;
        partStart = std::min(lineEnd + 1, text.size());
    }
    return parts;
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

std::optional<QString> GmailBatchRequest::boundaryOf(const QByteArray& contentType)
{
    const QList<QByteArray> parameters = contentType.split(';');
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        const QByteArray parameter = parameters.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().compare("boundary", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray value = parameter.mid(equals + 1).trimmed();
        const bool quoted = value.size() >= 2 && value.startsWith('"') && value.endsWith('"');
        const QString boundary = QString::fromLatin1(quoted ? value.sliced(1, value.size() - 2) : value);
        return boundary.isEmpty() ? std::nullopt : std::optional(boundary);
    }
    return std::nullopt;
}

QList<std::optional<QString>> GmailBatchRequest::answerPieces(const HttpResponse& response, qsizetype itemCount)
{
    QList<std::optional<QString>> pieces(itemCount);
    const std::optional<QString> boundary = boundaryOf(response.header("Content-Type").value_or(QByteArray()));
    const std::optional<QString> text = response.utf8Body();
    if (!boundary || !text)
        return pieces;
    const QList<QStringView> parts = multipartParts(*text, *boundary);
    for (qsizetype position = 0; position < itemCount && position < parts.size(); ++position)
        pieces[position] = parts.at(position).toString();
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

GmailBatchRequest::TrashOutcome GmailBatchRequest::parseGmailBatchTrashResponse(const HttpResponse& response,
                                                                                const QStringList& emailIds)
{
    TrashOutcome outcome;
    QStringList unanswered;
    const QList<std::optional<QString>> pieces = answerPieces(response, emailIds.size());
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
