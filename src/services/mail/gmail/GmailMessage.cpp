#include "services/mail/gmail/GmailMessage.h"

#include "core/JsonCoding.h"

namespace qm {

using namespace Qt::StringLiterals;

GmailHeader GmailHeader::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.string("name"_L1), r.string("value"_L1)};
}

GmailBody GmailBody::fromJson(const QJsonObject& object, DateCoding)
{
    return {JsonReader(object).optionalString("data"_L1)};
}

GmailPart GmailPart::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    GmailPart part;
    part.mimeType = r.optionalString("mimeType"_L1);
    part.headers = r.optionalRecordList<GmailHeader>("headers"_L1);
    part.filename = r.optionalString("filename"_L1);
    part.body = r.optionalRecord<GmailBody>("body"_L1);
    part.parts = r.optionalRecordList<GmailPart>("parts"_L1);
    return part;
}

GmailPayload GmailPayload::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.recordList<GmailHeader>("headers"_L1), r.optionalRecord<GmailBody>("body"_L1),
            r.optionalRecordList<GmailPart>("parts"_L1), r.optionalString("mimeType"_L1)};
}

GmailMessage GmailMessage::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    GmailMessage message;
    message.id = r.string("id"_L1);
    message.threadId = r.string("threadId"_L1);
    message.snippet = r.string("snippet"_L1);
    message.payload = GmailPayload::fromJson(r.childObject("payload"_L1));
    message.internalDate = r.string("internalDate"_L1);
    message.labelIds = r.optionalStringList("labelIds"_L1);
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
