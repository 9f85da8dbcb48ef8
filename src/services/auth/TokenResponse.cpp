#include "services/auth/TokenResponse.h"

#include "core/JsonCoding.h"

namespace qm {

TokenResponse TokenResponse::fromJson(const QByteArray& body)
{
    const JsonReader reader(JsonReader::parseObject(body));
    std::optional<QStringList> granted;
    if (const std::optional<QString> scope = reader.optionalString(u"scope"))
        granted = scope->split(u' ', Qt::SkipEmptyParts);
    return {reader.string(u"access_token"), reader.optionalString(u"refresh_token"), reader.integer(u"expires_in"),
            granted};
}

} // namespace qm
