#pragma once

#include "core/DateCoding.h"
#include "models/Color.h"

class QJsonObject;

namespace qm {

// The storable form of a colour picked in the interface: four components,
// kept exactly as captured (no range check, no rounding).
struct CodableColor
{
    double red = 0.5;
    double green = 0.5;
    double blue = 0.5;
    double opacity = 1.0;

    // Captures `color`. A colour that cannot be represented (a component that
    // is not a finite number) becomes an opaque mid grey: such a value would
    // otherwise be written as JSON null and fail every later read.
    [[nodiscard]] static CodableColor capture(const Color& color);
    // The colour to draw, components as stored.
    [[nodiscard]] Color color() const { return {red, green, blue, opacity}; }

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // All four components are required numbers; throws JsonDecodeError.
    [[nodiscard]] static CodableColor fromJson(const QJsonObject& object,
                                               DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const CodableColor&, const CodableColor&) = default;
};

// Positive and negative zero hash alike, as they compare equal.
[[nodiscard]] size_t qHash(const CodableColor& color, size_t seed = 0);

} // namespace qm
