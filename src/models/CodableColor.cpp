#include "models/CodableColor.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

#include <cmath>

namespace qm {

CodableColor CodableColor::capture(const Color& color)
{
    const bool finite = std::isfinite(color.red) && std::isfinite(color.green) && std::isfinite(color.blue)
                        && std::isfinite(color.opacity);
    if (!finite)
        return {};
    return {color.red, color.green, color.blue, color.opacity};
}

QJsonObject CodableColor::toJson(DateCoding dates) const
{
    return JsonWriter(dates).set(u"red", red).set(u"green", green).set(u"blue", blue).set(u"opacity", opacity).object();
}

CodableColor CodableColor::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    CodableColor color;
    color.red = r.number(u"red");
    color.green = r.number(u"green");
    color.blue = r.number(u"blue");
    color.opacity = r.number(u"opacity");
    return color;
}

size_t qHash(const CodableColor& c, size_t seed)
{
    // Adding 0.0 turns a negative zero into a positive one.
    return hashFields(seed, c.red + 0.0, c.green + 0.0, c.blue + 0.0, c.opacity + 0.0);
}

} // namespace qm
