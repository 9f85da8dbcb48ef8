#include "services/auth/OAuthErrorResponse.h"

#include "core/JsonCoding.h"

namespace qm {

std::optional<OAuthErrorResponse> OAuthErrorResponse::fromJson(const QByteArray& body)
{
    try {
        const JsonReader reader(JsonReader::parseObject(body));
        return OAuthErrorResponse{reader.string(u"error"), reader.optionalString(u"error_description")};
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

} // namespace qm
