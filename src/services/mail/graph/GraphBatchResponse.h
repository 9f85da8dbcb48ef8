#pragma once

#include "core/DateCoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

namespace qm {

// The answers of a Microsoft Graph JSON batch, in the two forms the program
// reads. All or nothing: one bad entry fails the whole answer.

// An entry as the bulk mailbox actions read it: only the request id and its
// status; a "body" is ignored whatever it holds.
struct GraphBatchItemResponse
{
    QString id;
    qint64 status = 0;

    [[nodiscard]] static GraphBatchItemResponse fromJson(const QJsonObject& object, DateCoding = {});
};

struct GraphBatchResponse
{
    QList<GraphBatchItemResponse> responses;

    [[nodiscard]] static GraphBatchResponse fromJson(const QJsonObject& object, DateCoding = {});
    [[nodiscard]] static GraphBatchResponse decode(const QByteArray& data);
};

// The body of a status-check entry: where the message lies now.
struct GraphBatchItemBody
{
    std::optional<QString> parentFolderId;

    [[nodiscard]] static GraphBatchItemBody fromJson(const QJsonObject& object, DateCoding = {});
};

// An entry as the inbox status check reads it. A "body" that is missing or
// null is none; any other value that is no object fails the answer.
struct GraphStatusBatchItemResponse
{
    QString id;
    qint64 status = 0;
    std::optional<GraphBatchItemBody> body;

    [[nodiscard]] static GraphStatusBatchItemResponse fromJson(const QJsonObject& object, DateCoding = {});
};

struct GraphStatusBatchResponse
{
    QList<GraphStatusBatchItemResponse> responses;

    [[nodiscard]] static GraphStatusBatchResponse fromJson(const QJsonObject& object, DateCoding = {});
    [[nodiscard]] static GraphStatusBatchResponse decode(const QByteArray& data);
};

// A mail folder as Graph returns it; only its id is read.
struct FolderResponse
{
    QString id;

    [[nodiscard]] static FolderResponse fromJson(const QJsonObject& object, DateCoding = {});
    [[nodiscard]] static FolderResponse decode(const QByteArray& data);
};

} // namespace qm
