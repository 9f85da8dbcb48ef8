#include "services/mail/graph/GraphBatchRequest.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"
#include "platform/Endpoints.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/graph/GraphBatchResponse.h"
#include "services/mail/graph/Office365ActionRequest.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace qm {

using namespace Qt::StringLiterals;

QJsonObject GraphBatchRequest::requestObject(qsizetype position, const QByteArray& method, const QString& url,
                                             const std::optional<QJsonObject>& body)
{
    QJsonObject object{
        {u"id"_s, QString::number(position)},
        {u"method"_s, QString::fromLatin1(method)},
        {u"url"_s, url},
    };
    QJsonObject headers{{u"Prefer"_s, QString::fromLatin1(ProviderHttp::immutableIdPreference)}};
    if (body) {
        object.insert(u"body"_s, *body);
        headers.insert(u"Content-Type"_s, u"application/json"_s);
    }
    object.insert(u"headers"_s, headers);
    return object;
}

QJsonArray GraphBatchRequest::buildOffice365BatchRequests(BulkEmailAction action, const QStringList& emailIds,
                                                          const QString& mailboxPath)
{
    const Office365ActionRequest shape = Office365ActionRequest::forAction(action);
    QJsonArray requests;
    for (qsizetype position = 0; position < emailIds.size(); ++position) {
        const QString url = u"/"_s + shape.relativePath(mailboxPath, emailIds.at(position));
        requests.append(requestObject(position, shape.method, url, shape.body));
    }
    return requests;
}

QList<HttpResponse> GraphBatchRequest::answersInOrder(const QByteArray& data, qsizetype count)
{
    const QJsonValue responses = JsonReader::parseObject(data).value(u"responses");
    if (!responses.isArray())
        throw JsonDecodeError(JsonDecodeError::Code::missingKey, u"responses"_s);
    QList<std::optional<HttpResponse>> answers(count);
    for (const QJsonValue& value : responses.toArray()) {
        const QJsonObject answer = value.toObject();
        const std::optional<qsizetype> at = position(answer.value(u"id").toString(), count);
        if (!at || !answer.value(u"status").isDouble())
            throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"responses"_s);
        const QJsonValue body = answer.value(u"body");
        answers[*at] = HttpResponse{answer.value(u"status").toInt(),
                                    {},
                                    body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                                                    : QByteArray()};
    }
    QList<HttpResponse> inOrder;
    for (const std::optional<HttpResponse>& answer : std::as_const(answers)) {
        if (!answer)
            throw JsonDecodeError(JsonDecodeError::Code::missingKey, u"responses"_s);
        inOrder.append(*answer);
    }
    return inOrder;
}

QUrl GraphBatchRequest::endpoint(const QUrl& graphBase)
{
    return Endpoints::url(graphBase, u"/v1.0/$batch"_s);
}

HttpRequest GraphBatchRequest::request(const QUrl& url, const QString& accessToken, const QJsonArray& requests,
                                       std::chrono::milliseconds timeout)
{
    const QByteArray body = QJsonDocument(QJsonObject{{u"requests"_s, requests}}).toJson(QJsonDocument::Compact);
    HttpRequest request = HttpRequest::post(url, body, "application/json");
    request.setBearerToken(accessToken).setTimeout(timeout);
    return request;
}

std::optional<qsizetype> GraphBatchRequest::position(const QString& id, qsizetype count)
{
    static const QRegularExpression wholeNumber(QRegularExpression::anchoredPattern(u"[+-]?[0-9]+"_s));
    if (!wholeNumber.match(id).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = id.toLongLong(&ok);
    if (!ok || value < 0 || value >= count)
        return std::nullopt;
    return static_cast<qsizetype>(value);
}

BatchActionOutcome GraphBatchRequest::parseOffice365BulkActionBatchResponse(const QByteArray& data,
                                                                            const QStringList& emailIds)
{
    BatchActionOutcome outcome;
    GraphBatchResponse answer;
    try {
        answer = GraphBatchResponse::decode(data);
    } catch (const JsonDecodeError&) {
        AppLogger::email().error(u"Failed to parse Office 365 batch action response"_s);
        outcome.failed = emailIds;
        return outcome;
    }
    QList<bool> answered(emailIds.size(), false);
    for (const GraphBatchItemResponse& item : std::as_const(answer.responses)) {
        const std::optional<qsizetype> at = position(item.id, emailIds.size());
        if (!at)
            continue;
        answered[*at] = true;
        const QString& id = emailIds.at(*at);
        if ((item.status >= 200 && item.status < 300) || item.status == 404) {
            outcome.succeeded.append(id);
            continue;
        }
        outcome.failed.append(id);
        if (ProviderHttp::isRefusal(item.status))
            outcome.isAuthError = true;
    }
    for (qsizetype at = 0; at < emailIds.size(); ++at) {
        if (!answered.at(at))
            outcome.failed.append(emailIds.at(at));
    }
    return outcome;
}

} // namespace qm
