#include "fakes/GmailBatchEndpoint.h"

#include <QRegularExpression>
#include <QUuid>

namespace qm::test {

using namespace Qt::StringLiterals;

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

std::optional<QByteArray> boundaryOf(const QByteArray& contentType)
{
    static const QRegularExpression pattern(u"^multipart/mixed;\\s*boundary=\"?([^\";]+)\"?"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(contentType));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLatin1();
}

// "Name: value" lines up to the first empty one; the rest after it.
std::pair<QMap<QByteArray, QByteArray>, QByteArray> splitHeaders(const QByteArray& text)
{
    QMap<QByteArray, QByteArray> headers;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype end = text.indexOf(crlf, at);
        const QByteArray line = text.mid(at, end < 0 ? -1 : end - at);
        at = end < 0 ? text.size() : end + 2;
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return {headers, text.mid(at)};
}

std::optional<RecordedRequest> embedded(const QByteArray& part, const QByteArray& authorization)
{
    const auto [outerHeaders, content] = splitHeaders(part);
    if (outerHeaders.value("content-type") != "application/http")
        return std::nullopt;
    const qsizetype lineEnd = content.indexOf(crlf);
    const QList<QByteArray> requestLine = content.left(lineEnd).split(' ');
    if (lineEnd < 0 || requestLine.size() != 3 || !requestLine.at(1).startsWith('/'))
        return std::nullopt;
    auto [headers, body] = splitHeaders(content.mid(lineEnd + 2));
    if (body.endsWith(crlf))
        body.chop(2);
    if (!headers.contains("authorization") && !authorization.isEmpty())
        headers.insert("authorization", authorization);
    headers.insert("content-id", outerHeaders.value("content-id"));
    return RecordedRequest::make(requestLine.at(0), requestLine.at(1), headers, body);
}

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

FakeResponse badRequest(const QByteArray& message)
{
    return FakeResponse::json(R"({"error":{"code":400,"message":")" + message + R"(","status":"INVALID_ARGUMENT"}})",
                              400);
}

} // namespace

std::optional<QList<RecordedRequest>> GmailBatchEndpoint::parts(const RecordedRequest& outer)
{
    const std::optional<QByteArray> boundary = boundaryOf(outer.header("content-type"));
    if (!boundary)
        return std::nullopt;
    const QByteArray delimiter = "--" + *boundary;
    qsizetype at = outer.body.indexOf(delimiter);
    if (at < 0)
        return std::nullopt;
    QList<RecordedRequest> requests;
    while (true) {
        at += delimiter.size();
        if (outer.body.mid(at, 2) == "--")
            return requests;
        if (outer.body.mid(at, 2) != crlf)
            return std::nullopt;
        const qsizetype next = outer.body.indexOf(delimiter, at);
        if (next < 0)
            return std::nullopt;
        const auto request = embedded(outer.body.mid(at + 2, next - at - 2), outer.header("authorization"));
        if (!request)
            return std::nullopt;
        requests.append(*request);
        at = next;
    }
}

FakeResponse GmailBatchEndpoint::answer(const FakeHttpServer& server, const RecordedRequest& outer,
                                        const PartObserver& onPart)
{
    const std::optional<QList<RecordedRequest>> requests = parts(outer);
    if (!requests)
        return badRequest("Failed to parse batch request");
    if (requests->size() > maxParts)
        return badRequest("Too many requests in batch.");
    // Its own boundary, unlike the request's and not beginning with "batch"
    // either, so that only a reader of the declared one pairs the parts.
    const QByteArray boundary = "answer_" + QUuid::createUuid().toRfc4122().toHex();
    QByteArray body;
    for (const RecordedRequest& request : *requests) {
        if (onPart)
            onPart(request);
        const FakeResponse inner = server.dispatch(request);
        QByteArray contentId = request.header("content-id");
        if (contentId.startsWith('<'))
            contentId = "<response-" + contentId.mid(1);
        body += "--" + boundary + crlf;
        body += "Content-Type: application/http" + crlf;
        body += "Content-ID: " + contentId + crlf + crlf;
        body += "HTTP/1.1 " + QByteArray::number(inner.status) + ' ' + reason(inner.status) + crlf;
        body += "Content-Type: " + inner.contentType + "; charset=UTF-8" + crlf + crlf;
        body += inner.body + crlf;
    }
    body += "--" + boundary + "--" + crlf;
    FakeResponse response = FakeResponse::text(body);
    response.contentType = "multipart/mixed; boundary=" + boundary;
    return response;
}

} // namespace qm::test
