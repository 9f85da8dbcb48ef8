/*
 * Computes contrast ratios and searches for the nearest colour that reaches a wanted one.
 * readableOn flattens the colour, then bisects between it and black or white; each trial goes
 * through lowestRatio, so the worst background decides. Nothing is stored between calls.
 */
#include "ui/common/Contrast.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

double linear(float channel)
{
    // Undoes the sRGB transfer curve, since luminance weights apply only to linear light. Near
    // black the curve is a straight line.
    return channel <= 0.04045F ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor& from, const QColor& to, double amount)
{
    const auto channel = [amount](float a, float b) { return float(a + (b - a) * amount); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()));
}

// Screens draw 8-bit channels: the colour is judged as it will be drawn.
double drawnRatio(const QColor& color, const QColor& background)
{
    return Contrast::ratio(QColor(color.rgb()), QColor(background.rgb()));
}

double lowestRatio(const QColor& color, const QList<QColor>& backgrounds)
{
    // 21 is the highest ratio possible, (1 + 0.05) / (0 + 0.05), so the first background always
    // replaces or equals it.
    double lowest = 21;
    for (const QColor& background : backgrounds)
        lowest = std::min(lowest, drawnRatio(color, background));
    return lowest;
}

} // namespace

double Contrast::relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double Contrast::ratio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Contrast::over(const QColor& top, const QColor& bottom)
{
    const QColor rgb = top.toRgb();
    const float alpha = rgb.alphaF();
    const auto channel = [alpha](float a, float b) { return a * alpha + b * (1 - alpha); };
    const QColor under = bottom.toRgb();
    return QColor::fromRgbF(channel(rgb.redF(), under.redF()), channel(rgb.greenF(), under.greenF()),
                            channel(rgb.blueF(), under.blueF()));
}

QColor Contrast::readableOn(const QColor& color, const QList<QColor>& backgrounds, double wanted)
{
    if (backgrounds.isEmpty())
        return color;
    // Only the first background shows through a translucent colour; the others are just measured
    // against the result.
    const QColor start = over(color, backgrounds.constFirst());
    if (lowestRatio(start, backgrounds) >= wanted)
        return start;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor target = lowestRatio(black, backgrounds) >= lowestRatio(white, backgrounds) ? black : white;
    // The ratio grows as the colour nears the target: the least mix that
    // reads keeps most of the colour's hue.
    double low = 0;
    double high = 1;
    // 24 halvings narrow the mix to about 0.00000006, far finer than one 8-bit channel step.
    for (int step = 0; step < 24; ++step) {
        const double middle = (low + high) / 2;
        if (lowestRatio(mixed(start, target, middle), backgrounds) >= wanted)
            high = middle;
        else
            low = middle;
    }
    // high is the last mix that passed, rounded as it was judged. If none passed it is still 1,
    // giving plain black or white.
    return QColor(mixed(start, target, high).rgb());
}

} // namespace qm
