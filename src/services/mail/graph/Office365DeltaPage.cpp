#include "services/mail/graph/Office365DeltaPage.h"

#include "core/JsonDecodeError.h"
#include "services/mail/graph/Office365MessageMapper.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> text(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<bool> flag(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<QJsonObject> child(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

// An array of objects; one element of another type voids the whole array.
std::optional<QList<QJsonObject>> objects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        result.append(element.toObject());
    }
    return result;
}

std::optional<QStringList> texts(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

// Every item has a sender, empty when the feed names none, so that a
// missing "from" reads like an unknown address rather than failing.
Office365EmailAddress sender(const QJsonObject& item)
{
    const QJsonObject details = item.value(u"from").toObject().value(u"emailAddress").toObject();
    return {{text(details, u"name"), text(details, u"address").value_or(QString())}};
}

// Entries without a text address are dropped; the others keep their order.
QList<Office365EmailAddress> recipients(const QJsonObject& item, QStringView key)
{
    QList<Office365EmailAddress> result;
    for (const QJsonObject& entry : objects(item.value(key)).value_or(QList<QJsonObject>())) {
        const auto details = child(entry, u"emailAddress");
        const auto address = details ? text(*details, u"address") : std::nullopt;
        if (address)
            result.append(Office365EmailAddress{{text(*details, u"name"), *address}});
    }
    return result;
}

bool allMembersAreText(const QJsonObject& object)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return false;
    }
    return true;
}

std::optional<QList<Office365InternetMessageHeader>> headers(const QJsonObject& item)
{
    const auto entries = objects(item.value(u"internetMessageHeaders"));
    if (!entries)
        return std::nullopt;
    QList<Office365InternetMessageHeader> result;
    for (const QJsonObject& entry : *entries) {
        if (!allMembersAreText(entry))
            return std::nullopt;
        if (const auto value = text(entry, u"value"))
            result.append({text(entry, u"name").value_or(QString()), *value});
    }
    return result;
}

// A property whose value is not text keeps its place with an empty value,
// which reads as no verb, rather than letting a later one stand in for it.
std::optional<QList<Office365ExtendedProperty>> extendedProperties(const QJsonObject& item)
{
    const auto entries = objects(item.value(u"singleValueExtendedProperties"));
    if (!entries)
        return std::nullopt;
    QList<Office365ExtendedProperty> result;
    for (const QJsonObject& entry : *entries)
        result.append({text(entry, u"id").value_or(QString()), text(entry, u"value").value_or(QString())});
    return result;
}

// The members both feeds read.
Office365Message commonMembers(const QJsonObject& item)
{
    Office365Message message;
    message.id = text(item, u"id").value_or(QString());
    message.subject = text(item, u"subject");
    message.from = sender(item);
    message.toRecipients = recipients(item, u"toRecipients");
    message.ccRecipients = recipients(item, u"ccRecipients");
    message.bodyPreview = text(item, u"bodyPreview");
    message.receivedDateTime = text(item, u"receivedDateTime").value_or(QString());
    message.conversationId = text(item, u"conversationId");
    message.internetMessageHeaders = headers(item);
    return message;
}

Email mapInboxItem(const QJsonObject& item, const QUuid& accountId, const QString& accountEmail,
                   const QDateTime& mappedAt)
{
    Office365Message message = commonMembers(item);
    message.isRead = flag(item, u"isRead").value_or(false);
    message.hasAttachments = flag(item, u"hasAttachments").value_or(false);
    const QJsonObject body = item.value(u"body").toObject();
    if (const auto content = text(body, u"content"))
        message.body = Office365Body{*content, Office365Body::formatOf(body)};
    message.categories = texts(item, u"categories");
    message.etag = text(item, u"@odata.etag");
    message.singleValueExtendedProperties = extendedProperties(item);
    return Office365MessageMapper::map(message, accountId, accountEmail, mappedAt);
}

// Sent items are the user's own: no body, categories, flags or the headers
// that only tell about incoming mail.
Email mapSentItem(const QJsonObject& item, const QUuid& accountId, const QString& accountEmail,
                  const QDateTime& mappedAt)
{
    Email email = Office365MessageMapper::map(commonMembers(item), accountId, accountEmail, mappedAt);
    email.inInbox = false;
    email.isSentByUser = true;
    email.replyTo.reset();
    email.returnPath.reset();
    email.authenticationResults.reset();
    email.xMailer.reset();
    return email;
}

} // namespace

Email Office365DeltaPage::mapItem(const QJsonObject& item, Office365DeltaFeed feed, const QUuid& accountId,
                                  const QString& accountEmail, const QDateTime& mappedAt)
{
    if (feed == Office365DeltaFeed::sentItems)
        return mapSentItem(item, accountId, accountEmail, mappedAt);
    return mapInboxItem(item, accountId, accountEmail, mappedAt);
}

std::optional<Office365DeltaPage> Office365DeltaPage::read(const QByteArray& data, Office365DeltaFeed feed,
                                                           const QUuid& accountId, const QString& accountEmail,
                                                           const QDateTime& mappedAt)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, {}, error.errorString());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const auto items = objects(root.value(u"value"));
    if (!items)
        return std::nullopt;

    Office365DeltaPage page;
    for (const QJsonObject& item : *items) {
        const auto id = text(item, u"id");
        if (item.contains(u"@removed")) {
            if (id)
                page.removedIds.append(*id);
            continue;
        }
        if (id)
            page.messages.append(mapItem(item, feed, accountId, accountEmail, mappedAt));
    }
    page.nextLink = text(root, u"@odata.nextLink");
    if (!page.nextLink)
        page.deltaLink = text(root, u"@odata.deltaLink");
    return page;
}

} // namespace qm
