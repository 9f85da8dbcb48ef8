#include "services/mail/graph/Office365Response.h"

namespace qm {

Office365Response Office365Response::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.recordList<Office365Message>(u"value"), r.optionalString(u"@odata.nextLink")};
}

Office365Response Office365Response::decode(const QByteArray& data)
{
    return fromJson(JsonReader::parseObject(data));
}

} // namespace qm
