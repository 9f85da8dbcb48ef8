#include "services/mail/graph/Office365Response.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// A message without an id cannot be stored, matched or acted on, so it is
// left out; it must not cost the page the messages around it.
QList<Office365Message> messagesWithId(const JsonReader& page)
{
    QList<Office365Message> messages;
    for (const QJsonValue& value : page.array(u"value")) {
        if (!value.isObject())
            throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"value"_s);
        const QJsonObject item = value.toObject();
        if (!JsonReader(item).has(u"id")) {
            AppLogger::email().error(u"Skipping an Office 365 message without an id"_s);
            continue;
        }
        messages.append(Office365Message::fromJson(item));
    }
    return messages;
}

} // namespace

Office365Response Office365Response::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {messagesWithId(r), r.optionalString(u"@odata.nextLink")};
}

Office365Response Office365Response::decode(const QByteArray& data)
{
    return fromJson(JsonReader::parseObject(data));
}

} // namespace qm
