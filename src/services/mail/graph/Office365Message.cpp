#include "services/mail/graph/Office365Message.h"

#include "core/JsonCoding.h"

namespace qm {

EmailAddressDetails EmailAddressDetails::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.optionalString(u"name"), r.optionalString(u"address").value_or(QString())};
}

Office365EmailAddress Office365EmailAddress::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.optionalRecord<EmailAddressDetails>(u"emailAddress").value_or(EmailAddressDetails())};
}

Office365Body Office365Body::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.optionalString(u"content").value_or(QString()), formatOf(object)};
}

std::optional<BodyFormat> Office365Body::formatOf(const QJsonObject& object)
{
    const QString type = object.value(u"contentType").toString().toLower();
    if (type == u"html")
        return BodyFormat::html;
    if (type == u"text")
        return BodyFormat::plain;
    return std::nullopt;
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
    message.from = r.optionalRecord<Office365EmailAddress>(u"from");
    message.toRecipients =
        r.optionalRecordList<Office365EmailAddress>(u"toRecipients").value_or(QList<Office365EmailAddress>());
    message.ccRecipients = r.optionalRecordList<Office365EmailAddress>(u"ccRecipients");
    message.bodyPreview = r.optionalString(u"bodyPreview");
    message.receivedDateTime = r.optionalString(u"receivedDateTime").value_or(QString());
    message.isRead = r.boolean(u"isRead");
    message.hasAttachments = r.boolean(u"hasAttachments");
    message.body = r.optionalRecord<Office365Body>(u"body");
    message.categories = r.optionalStringList(u"categories");
    message.etag = r.optionalString(u"@odata.etag");
    message.conversationId = r.optionalString(u"conversationId");
    message.internetMessageHeaders = r.optionalRecordList<Office365InternetMessageHeader>(u"internetMessageHeaders");
    message.singleValueExtendedProperties =
        r.optionalRecordList<Office365ExtendedProperty>(u"singleValueExtendedProperties");
    return message;
}

} // namespace qm
