#include "services/mail/graph/Office365Category.h"

#include "core/JsonCoding.h"

namespace qm {

Office365Category Office365Category::fromJson(const QJsonObject& object, DateCoding)
{
    const JsonReader r(object);
    return {r.string(u"displayName"), r.optionalString(u"color"), r.optionalString(u"id")};
}

QList<Office365Category> Office365Category::decodeList(const QByteArray& data)
{
    return JsonReader(JsonReader::parseObject(data)).recordList<Office365Category>(u"value");
}

} // namespace qm
