#include "fakes/GraphBatchEndpoint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace qm::test {

using namespace Qt::StringLiterals;

namespace {

FakeResponse badRequest(const QString& message)
{
    const QJsonObject error{{u"code"_s, u"BadRequest"_s}, {u"message"_s, message}};
    return FakeResponse::json(QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(QJsonDocument::Compact), 400);
}

// The carried request, or none when the object is not one Graph accepts.
std::optional<RecordedRequest> carried(const QJsonObject& object, const QByteArray& authorization)
{
    const QJsonValue id = object.value(u"id");
    const QJsonValue method = object.value(u"method");
    const QJsonValue url = object.value(u"url");
    if (!id.isString() || !method.isString() || !url.isString() || !url.toString().startsWith(u'/'))
        return std::nullopt;
    QMap<QByteArray, QByteArray> headers;
    const QJsonObject given = object.value(u"headers").toObject();
    for (auto it = given.begin(); it != given.end(); ++it)
        headers.insert(it.key().toLatin1().toLower(), it.value().toString().toUtf8());
    const bool hasBody = object.contains(u"body");
    if (hasBody && !headers.contains("content-type"))
        return std::nullopt;
    headers.insert("authorization", authorization);
    const QByteArray body = hasBody ? QJsonDocument(object.value(u"body").toObject()).toJson(QJsonDocument::Compact)
                                    : QByteArray();
    return RecordedRequest::make(method.toString().toLatin1(), "/v1.0" + url.toString().toUtf8(), headers, body);
}

} // namespace

FakeResponse GraphBatchEndpoint::answer(const FakeHttpServer& server, const RecordedRequest& outer,
                                        const RequestObserver& onRequest, bool reversed)
{
    const QJsonDocument document = QJsonDocument::fromJson(outer.body);
    const QJsonValue requests = document.object().value(u"requests");
    if (!requests.isArray() || requests.toArray().isEmpty())
        return badRequest(u"Invalid batch payload format."_s);
    if (requests.toArray().size() > maxRequests)
        return badRequest(u"Number of batch request steps exceeds the maximum of 20."_s);

    QList<std::pair<QString, RecordedRequest>> carriedRequests;
    QSet<QString> ids;
    for (const QJsonValue& value : requests.toArray()) {
        const std::optional<RecordedRequest> request = carried(value.toObject(), outer.header("authorization"));
        const QString id = value.toObject().value(u"id").toString();
        if (!request || ids.contains(id))
            return badRequest(u"Invalid batch request step."_s);
        ids.insert(id);
        carriedRequests.append({id, *request});
    }

    QList<QJsonObject> responses;
    for (const auto& [id, request] : std::as_const(carriedRequests)) {
        if (onRequest)
            onRequest(request);
        const FakeResponse inner = server.dispatch(request);
        QJsonObject response{{u"id"_s, id}, {u"status"_s, inner.status}};
        if (!inner.contentType.isEmpty())
            response.insert(u"headers"_s, QJsonObject{{u"Content-Type"_s, QString::fromLatin1(inner.contentType)}});
        const QJsonDocument body = QJsonDocument::fromJson(inner.body);
        if (body.isObject())
            response.insert(u"body"_s, body.object());
        responses.append(response);
    }
    if (reversed)
        std::reverse(responses.begin(), responses.end());
    QJsonArray answers;
    for (const QJsonObject& response : std::as_const(responses))
        answers.append(response);
    return FakeResponse::json(QJsonDocument(QJsonObject{{u"responses"_s, answers}}).toJson(QJsonDocument::Compact));
}

} // namespace qm::test
