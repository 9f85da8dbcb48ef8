#include "services/mail/gmail/GmailListResponse.h"

#include "core/JsonCoding.h"

namespace qm {

GmailMessageRef GmailMessageRef::fromJson(const QJsonObject& object, DateCoding)
{
    return {JsonReader(object).string(u"id")};
}

GmailListResponse GmailListResponse::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    GmailListResponse page;
    if (r.has(u"messages"))
        page.messages = r.recordList<GmailMessageRef>(u"messages");
    page.nextPageToken = r.optionalString(u"nextPageToken");
    return page;
}

GmailListResponse GmailListResponse::decode(const QByteArray& data)
{
    return fromJson(JsonReader::parseObject(data));
}

} // namespace qm
