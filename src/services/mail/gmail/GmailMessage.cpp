#include "services/mail/gmail/GmailMessage.h"

#include "core/JsonCoding.h"

namespace qm {

GmailHeader GmailHeader::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.string(u"name"), r.string(u"value")};
}

GmailBody GmailBody::fromJson(const QJsonObject& object, DateCoding)
{
    return {JsonReader(object).optionalString(u"data")};
}

GmailPart GmailPart::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    GmailPart part;
    part.mimeType = r.optionalString(u"mimeType");
    part.headers = r.optionalRecordList<GmailHeader>(u"headers");
    part.filename = r.optionalString(u"filename");
    part.body = r.optionalRecord<GmailBody>(u"body");
    part.parts = r.optionalRecordList<GmailPart>(u"parts");
    return part;
}

GmailPayload GmailPayload::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.recordList<GmailHeader>(u"headers"), r.optionalRecord<GmailBody>(u"body"),
            r.optionalRecordList<GmailPart>(u"parts"), r.optionalString(u"mimeType")};
}

GmailMessage GmailMessage::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    GmailMessage message;
    message.id = r.string(u"id");
    message.threadId = r.string(u"threadId");
    message.snippet = r.string(u"snippet");
    message.payload = GmailPayload::fromJson(r.childObject(u"payload"));
    message.internalDate = r.string(u"internalDate");
    message.labelIds = r.optionalStringList(u"labelIds");
    return message;
}

GmailMessage GmailMessage::decode(const QByteArray& data)
{
    return fromJson(JsonReader::parseObject(data));
}

std::optional<QString> headerValue(const QList<GmailHeader>& headers, QStringView lowerCaseName)
{
    // Names of another length cannot match: most headers end here, unread.
    for (const GmailHeader& header : headers) {
        if (header.name.size() == lowerCaseName.size() && header.name.compare(lowerCaseName, Qt::CaseInsensitive) == 0)
            return header.value;
    }
    return std::nullopt;
}

} // namespace qm
