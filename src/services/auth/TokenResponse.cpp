#include "services/auth/TokenResponse.h"

#include "core/JsonCoding.h"

namespace qm {

TokenResponse TokenResponse::fromJson(const QByteArray& body)
{
    const JsonReader reader(JsonReader::parseObject(body));
    return {reader.string(u"access_token"), reader.optionalString(u"refresh_token"), reader.integer(u"expires_in")};
}

} // namespace qm
