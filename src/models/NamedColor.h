#pragma once

#include "core/EnumTable.h"
#include "models/Color.h"

namespace qm {

// The interface's standard named colours, as labels, stages, priorities and
// the default categories refer to them.
enum class NamedColor { red, orange, yellow, green, mint, cyan, blue, indigo, purple, pink, brown, gray };

template <>
struct EnumTraits<NamedColor>
{
    static constexpr std::array entries{
        EnumEntry<NamedColor>{NamedColor::red, u"red"},       EnumEntry<NamedColor>{NamedColor::orange, u"orange"},
        EnumEntry<NamedColor>{NamedColor::yellow, u"yellow"}, EnumEntry<NamedColor>{NamedColor::green, u"green"},
        EnumEntry<NamedColor>{NamedColor::mint, u"mint"},     EnumEntry<NamedColor>{NamedColor::cyan, u"cyan"},
        EnumEntry<NamedColor>{NamedColor::blue, u"blue"},     EnumEntry<NamedColor>{NamedColor::indigo, u"indigo"},
        EnumEntry<NamedColor>{NamedColor::purple, u"purple"}, EnumEntry<NamedColor>{NamedColor::pink, u"pink"},
        EnumEntry<NamedColor>{NamedColor::brown, u"brown"},   EnumEntry<NamedColor>{NamedColor::gray, u"gray"},
    };
};

// The fixed sRGB value of each name (the light-appearance system colours).
[[nodiscard]] Color colorValue(NamedColor name);

} // namespace qm
