#pragma once

#include <QColor>
#include <QList>

namespace qm {

// Legibility of text on its background, measured as the web's accessibility
// guidelines do (relative luminance of sRGB colours), and text colours moved
// just far enough to read.
class Contrast
{
public:
    // The ratio that small text needs.
    static constexpr double readable = 4.5;
    // The ratio that an edge of a control or a mark needs to be seen.
    static constexpr double distinct = 3.0;

    // 0 for black to 1 for white; the colour's alpha is ignored.
    [[nodiscard]] static double relativeLuminance(const QColor& color);
    // From 1 (the same luminance) to 21 (black on white), in either order.
    [[nodiscard]] static double ratio(const QColor& first, const QColor& second);
    // `top` drawn over the opaque `bottom`: opaque.
    [[nodiscard]] static QColor over(const QColor& top, const QColor& bottom);
    // `color`, drawn over the first background, mixed toward black or white
    // (whichever the backgrounds stand farther from) just enough to reach
    // `wanted` (by default `readable`) on every background; opaque. Unchanged,
    // but for its alpha, when it reaches it already.
    [[nodiscard]] static QColor readableOn(const QColor& color, const QList<QColor>& backgrounds,
                                           double wanted = readable);
};

} // namespace qm
