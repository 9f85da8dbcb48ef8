#include "models/CustomLabel.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

CustomLabel CustomLabel::create(const QString& name, LabelCategory category, const Color& color, const QString& icon)
{
    return {QUuid::createUuid(), name, category, CodableColor::capture(color), icon};
}

QJsonObject CustomLabel::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"name", name)
        .set(u"category", category)
        .set(u"color", color.toJson(dates))
        .set(u"icon", icon)
        .object();
}

CustomLabel CustomLabel::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    CustomLabel label;
    label.id = r.uuid(u"id");
    label.name = r.string(u"name");
    label.category = r.enumeration<LabelCategory>(u"category");
    label.color = CodableColor::fromJson(r.childObject(u"color"), dates);
    label.icon = r.string(u"icon");
    return label;
}

size_t qHash(const CustomLabel& label, size_t seed)
{
    return hashFields(seed, label.id, label.name, label.category, label.color, label.icon);
}

} // namespace qm
