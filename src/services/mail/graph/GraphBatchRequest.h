#pragma once

#include "models/BulkEmailAction.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "services/mail/BatchActionOutcome.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace qm {

// Microsoft Graph's JSON batch: up to 20 requests in one POST to "$batch",
// each a request object {"id", "method", "url", "body"?, "headers"?} whose id
// is its position in the batch, and the reading of the combined answer,
// whose entries may come in any order and are paired back by id.
class GraphBatchRequest
{
public:
    static constexpr qsizetype maxRequests = 20;

    // One request object. Its "headers" always ask for immutable ids, as the
    // batch itself does, since a carried request takes its preferences from
    // its own headers; they hold "Content-Type": "application/json" exactly
    // when there is a body. `url` is relative to the v1.0 root and begins
    // with "/".
    [[nodiscard]] static QJsonObject requestObject(qsizetype position, const QByteArray& method, const QString& url,
                                                   const std::optional<QJsonObject>& body = std::nullopt);

    // The action's request object for every id, in order, under the mailbox
    // path; ids percent-encoded as path segments.
    [[nodiscard]] static QJsonArray buildOffice365BatchRequests(BulkEmailAction action, const QStringList& emailIds,
                                                                const QString& mailboxPath);

    // The Graph batch endpoint under the Graph base.
    [[nodiscard]] static QUrl endpoint(const QUrl& graphBase);

    // A POST of {"requests": requests} as compact JSON to `url` with the
    // bearer token and the time-out.
    [[nodiscard]] static HttpRequest request(const QUrl& url, const QString& accessToken, const QJsonArray& requests,
                                             std::chrono::milliseconds timeout);

    // The position an answer's "id" names among `count` sent requests: a
    // decimal whole number (optional sign, digits only) from 0 to count - 1.
    [[nodiscard]] static std::optional<qsizetype> position(const QString& id, qsizetype count);

    // The answers to `count` sent requests, in the order sent, each with its
    // status and its body as the bytes a plain request would have had (a
    // JSON body encoded compactly; none when there is none). Throws
    // JsonDecodeError when the answer does not decode or lacks one.
    [[nodiscard]] static QList<HttpResponse> answersInOrder(const QByteArray& data, qsizetype count);

    // 2xx and 404 (already gone) succeeded; 401 and 403 failed and raise the
    // authentication flag; other statuses failed; ids left without an answer
    // are appended to `failed` in sent order. An answer that does not decode
    // fails every id. An id answered twice is listed twice.
    [[nodiscard]] static BatchActionOutcome parseOffice365BulkActionBatchResponse(const QByteArray& data,
                                                                                  const QStringList& emailIds);
};

} // namespace qm
