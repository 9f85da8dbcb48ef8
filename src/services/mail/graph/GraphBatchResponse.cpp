#include "services/mail/graph/GraphBatchResponse.h"

#include "core/JsonCoding.h"

namespace qm {

GraphBatchItemResponse GraphBatchItemResponse::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.string(u"id"), r.integer(u"status")};
}

GraphBatchResponse GraphBatchResponse::fromJson(const QJsonObject& object, DateCoding)
{
    return {JsonReader(object).recordList<GraphBatchItemResponse>(u"responses")};
}

GraphBatchResponse GraphBatchResponse::decode(const QByteArray& data)
{
    return fromJson(JsonReader::parseObject(data));
}

GraphBatchItemBody GraphBatchItemBody::fromJson(const QJsonObject& object, DateCoding)
{
    return {JsonReader(object).optionalString(u"parentFolderId")};
}

GraphStatusBatchItemResponse GraphStatusBatchItemResponse::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    GraphStatusBatchItemResponse item{r.string(u"id"), r.integer(u"status"), std::nullopt};
    if (const auto body = r.optionalChildObject(u"body"))
        item.body = GraphBatchItemBody::fromJson(*body);
    return item;
}

GraphStatusBatchResponse GraphStatusBatchResponse::fromJson(const QJsonObject& object, DateCoding)
{
    return {JsonReader(object).recordList<GraphStatusBatchItemResponse>(u"responses")};
}

GraphStatusBatchResponse GraphStatusBatchResponse::decode(const QByteArray& data)
{
    return fromJson(JsonReader::parseObject(data));
}

FolderResponse FolderResponse::fromJson(const QJsonObject& object, DateCoding)
{
    return {JsonReader(object).string(u"id")};
}

FolderResponse FolderResponse::decode(const QByteArray& data)
{
    return fromJson(JsonReader::parseObject(data));
}

} // namespace qm
