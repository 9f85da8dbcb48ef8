#include "services/mail/graph/Office365Message.h"

namespace qm {

namespace {

template <typename T>
std::optional<T> optionalRecord(const JsonReader& reader, QStringView key)
{
    const auto object = reader.optionalChildObject(key);
    if (!object)
        return std::nullopt;
    return T::fromJson(*object);
}

template <typename T>
std::optional<QList<T>> optionalRecordList(const JsonReader& reader, QStringView key)
{
    if (!reader.has(key))
        return std::nullopt;
    return reader.recordList<T>(key);
}

} // namespace

EmailAddressDetails EmailAddressDetails::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.optionalString(u"name"), r.string(u"address")};
}

Office365EmailAddress Office365EmailAddress::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {EmailAddressDetails::fromJson(r.childObject(u"emailAddress"))};
}

Office365Body Office365Body::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.string(u"content")};
}

Office365InternetMessageHeader Office365InternetMessageHeader::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.string(u"name"), r.string(u"value")};
}

Office365ExtendedProperty Office365ExtendedProperty::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.string(u"id"), r.string(u"value")};
}

Office365Message Office365Message::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    Office365Message message;
    message.id = r.string(u"id");
    message.subject = r.optionalString(u"subject");
    message.from = optionalRecord<Office365EmailAddress>(r, u"from");
    message.toRecipients = r.recordList<Office365EmailAddress>(u"toRecipients");
    message.ccRecipients = optionalRecordList<Office365EmailAddress>(r, u"ccRecipients");
    message.bodyPreview = r.optionalString(u"bodyPreview");
    message.receivedDateTime = r.string(u"receivedDateTime");
    message.isRead = r.boolean(u"isRead");
    message.hasAttachments = r.boolean(u"hasAttachments");
    message.body = optionalRecord<Office365Body>(r, u"body");
    message.categories = r.optionalStringList(u"categories");
    message.conversationId = r.optionalString(u"conversationId");
    message.internetMessageHeaders = optionalRecordList<Office365InternetMessageHeader>(r, u"internetMessageHeaders");
    message.singleValueExtendedProperties =
        optionalRecordList<Office365ExtendedProperty>(r, u"singleValueExtendedProperties");
    return message;
}

} // namespace qm
