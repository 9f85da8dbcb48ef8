#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace qm {

// A colour as the interface draws it: sRGB components and opacity, nominally
// 0 to 1. The hexadecimal text form is how categories store their colour.
struct Color
{
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double opacity = 1.0;

    // "#RRGGBB" in upper case; opacity is not kept. Each component times 255 is
    // truncated, not rounded (0.5 gives 7F). Components outside 0 to 1 are
    // clamped and non-finite ones read as 0, so the text is always six digits.
    [[nodiscard]] QString toHex() const;

    // Reads "RRGGBB" or "AARRGGBB" (alpha first), with or without "#" or "0x".
    // Characters that are not letters, digits or marks are trimmed from both
    // ends only; the trimmed text must count 6 or 8 characters, of which the
    // leading hexadecimal digits make the number (0 when there are none).
    // Deliberately not QColor's parser, which accepts other forms.
    [[nodiscard]] static std::optional<Color> fromHex(QStringView text);

    friend bool operator==(const Color&, const Color&) = default;
};

[[nodiscard]] size_t qHash(const Color& color, size_t seed = 0);

} // namespace qm
