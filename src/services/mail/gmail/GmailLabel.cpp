#include "services/mail/gmail/GmailLabel.h"

#include "core/JsonCoding.h"

namespace qm {

GmailLabel GmailLabel::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.string(u"id"), r.string(u"name"), r.optionalString(u"type")};
}

GmailLabelsResponse GmailLabelsResponse::fromJson(const QJsonObject& object, DateCoding)
{
    return {JsonReader(object).recordList<GmailLabel>(u"labels")};
}

GmailLabelsResponse GmailLabelsResponse::decode(const QByteArray& data)
{
    return fromJson(JsonReader::parseObject(data));
}

} // namespace qm
