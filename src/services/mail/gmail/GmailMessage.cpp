#include "services/mail/gmail/GmailMessage.h"

#include "core/JsonCoding.h"

#include <QJsonArray>

namespace qm {

namespace {

using namespace Qt::StringLiterals;
using Code = JsonDecodeError::Code;

// Every fetched message passes through here, so members are read where they
// stand in the parsed document (found by their Latin-1 names, no value copied
// out but the texts that are kept), with JsonReader's rules: absent and null
// are the same, a required member missing or of the wrong type fails the
// whole message.

[[noreturn]] void fail(Code code, QLatin1StringView key)
{
    throw JsonDecodeError(code, QString(key));
}

std::optional<QJsonValueConstRef> member(const QJsonObject& object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return it.value();
}

QJsonValueConstRef required(const QJsonObject& object, QLatin1StringView key)
{
    const auto value = member(object, key);
    if (!value)
        fail(Code::missingKey, key);
    return *value;
}

QString string(QJsonValueConstRef value, QLatin1StringView key)
{
    if (!value.isString())
        fail(Code::wrongType, key);
    return value.toString();
}

QString requiredString(const QJsonObject& object, QLatin1StringView key)
{
    return string(required(object, key), key);
}

std::optional<QString> optionalString(const QJsonObject& object, QLatin1StringView key)
{
    const auto value = member(object, key);
    if (!value)
        return std::nullopt;
    return string(*value, key);
}

QJsonObject objectOf(QJsonValueConstRef value, QLatin1StringView key)
{
    if (!value.isObject())
        fail(Code::wrongType, key);
    return value.toObject();
}

QJsonArray arrayOf(QJsonValueConstRef value, QLatin1StringView key)
{
    if (!value.isArray())
        fail(Code::wrongType, key);
    return value.toArray();
}

// Each element an object read by `T::fromJson`; one that is not fails the list.
template <typename T>
QList<T> records(QJsonValueConstRef value, QLatin1StringView key)
{
    const QJsonArray values = arrayOf(value, key);
    QList<T> list;
    list.reserve(values.size());
    for (const QJsonValueConstRef element : values)
        list.append(T::fromJson(objectOf(element, key)));
    return list;
}

template <typename T>
std::optional<QList<T>> optionalRecords(const QJsonObject& object, QLatin1StringView key)
{
    const auto value = member(object, key);
    if (!value)
        return std::nullopt;
    return records<T>(*value, key);
}

std::optional<GmailBody> optionalBody(const QJsonObject& owner)
{
    constexpr auto key = "body"_L1;
    const auto value = member(owner, key);
    if (!value)
        return std::nullopt;
    return GmailBody::fromJson(objectOf(*value, key));
}

std::optional<QStringList> optionalStringList(const QJsonObject& object, QLatin1StringView key)
{
    const auto value = member(object, key);
    if (!value)
        return std::nullopt;
    const QJsonArray values = arrayOf(*value, key);
    QStringList list;
    list.reserve(values.size());
    for (const QJsonValueConstRef element : values)
        list.append(string(element, key));
    return list;
}

} // namespace

GmailHeader GmailHeader::fromJson(const QJsonObject& object, DateCoding)
{
    return {requiredString(object, "name"_L1), requiredString(object, "value"_L1)};
}

GmailBody GmailBody::fromJson(const QJsonObject& object, DateCoding)
{
    return {optionalString(object, "data"_L1)};
}

GmailPart GmailPart::fromJson(const QJsonObject& object, DateCoding)
{
    GmailPart part;
    part.mimeType = optionalString(object, "mimeType"_L1);
    part.headers = optionalRecords<GmailHeader>(object, "headers"_L1);
    part.filename = optionalString(object, "filename"_L1);
    part.body = optionalBody(object);
    part.parts = optionalRecords<GmailPart>(object, "parts"_L1);
    return part;
}

GmailPayload GmailPayload::fromJson(const QJsonObject& object, DateCoding)
{
    constexpr auto headers = "headers"_L1;
    GmailPayload payload;
    payload.headers = records<GmailHeader>(required(object, headers), headers);
    payload.body = optionalBody(object);
    payload.parts = optionalRecords<GmailPart>(object, "parts"_L1);
    payload.mimeType = optionalString(object, "mimeType"_L1);
    return payload;
}

GmailMessage GmailMessage::fromJson(const QJsonObject& object, DateCoding)
{
    constexpr auto payload = "payload"_L1;
    GmailMessage message;
    message.id = requiredString(object, "id"_L1);
    message.threadId = requiredString(object, "threadId"_L1);
    message.snippet = requiredString(object, "snippet"_L1);
    message.payload = GmailPayload::fromJson(objectOf(required(object, payload), payload));
    message.internalDate = requiredString(object, "internalDate"_L1);
    message.labelIds = optionalStringList(object, "labelIds"_L1);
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
