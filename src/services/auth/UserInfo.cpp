#include "services/auth/UserInfo.h"

#include "core/JsonCoding.h"

namespace qm {

namespace {

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

UserInfo UserInfo::fromJson(const QByteArray& body)
{
    const JsonReader reader(JsonReader::parseObject(body));
    return {reader.optionalString(u"email"), reader.optionalString(u"mail"), reader.optionalString(u"displayName"),
            reader.optionalString(u"name")};
}

std::optional<QString> UserInfo::address() const
{
    if (const auto value = nonEmpty(email))
        return value;
    return nonEmpty(mail);
}

QString UserInfo::nameFor(const QString& address) const
{
    if (const auto value = nonEmpty(displayName))
        return *value;
    if (const auto value = nonEmpty(name))
        return *value;
    return address.section(u'@', 0, 0);
}

} // namespace qm
