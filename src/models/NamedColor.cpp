#include "models/NamedColor.h"

namespace qm {

namespace {

constexpr Color rgb(int red, int green, int blue)
{
    return Color{red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

} // namespace

Color colorValue(NamedColor name)
{
    switch (name) {
    case NamedColor::red:
        return rgb(255, 59, 48);
    case NamedColor::orange:
        return rgb(255, 149, 0);
    case NamedColor::yellow:
        return rgb(255, 204, 0);
    case NamedColor::green:
        return rgb(52, 199, 89);
    case NamedColor::mint:
        return rgb(0, 199, 190);
    case NamedColor::cyan:
        return rgb(50, 173, 230);
    case NamedColor::blue:
        return rgb(0, 122, 255);
    case NamedColor::indigo:
        return rgb(88, 86, 214);
    case NamedColor::purple:
        return rgb(175, 82, 222);
    case NamedColor::pink:
        return rgb(255, 45, 85);
    case NamedColor::brown:
        return rgb(162, 132, 94);
    case NamedColor::gray:
        return rgb(142, 142, 147);
    }
    return rgb(142, 142, 147);
}

} // namespace qm
