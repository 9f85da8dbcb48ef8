#include "models/EmailCategory.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

QJsonObject EmailCategory::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"name", name)
        .set(u"description", description)
        .set(u"colorHex", colorHex)
        .object();
}

EmailCategory EmailCategory::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    EmailCategory category;
    category.id = r.uuid(u"id");
    category.name = r.string(u"name");
    category.description = r.optionalString(u"description");
    category.colorHex = r.string(u"colorHex");
    return category;
}

size_t qHash(const EmailCategory& c, size_t seed)
{
    return hashFields(seed, c.id, c.name, c.description, c.colorHex);
}

} // namespace qm
