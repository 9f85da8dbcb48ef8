/*
 * Measures the contrast of two colours from their relative luminance and shifts a text colour
 * toward black or white until it reads well enough on its background. textOn tries the colour
 * unchanged, then ever stronger mixes, and takes the first that passes contrast().
 */
#include "ui/editors/ReadableColors.h"

#include <cmath>

namespace qm {

namespace {

double linear(float component)
{
    return component <= 0.04045F ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double amount)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto channel = [amount](float x, float y) { return float(x + (y - x) * amount); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                            channel(a.blueF(), b.blueF()));
}

} // namespace

ReadableColors::ReadableColors(QObject* parent)
    : QObject(parent)
{
}

double ReadableColors::contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColors::textOn(const QColor& text, const QColor& background)
{
    // Rebuilding the colour from its three channels drops any alpha, which contrast() does not
    // take into account.
    const QColor opaque = QColor::fromRgbF(text.toRgb().redF(), text.toRgb().greenF(), text.toRgb().blueF());
    if (contrast(opaque, background) >= minimumContrast)
        return opaque;
    // At luminance 0.18 black gives 0.23 / 0.05 = 4.6 and white 1.05 / 0.23 = 4.57, so the chosen
    // target reaches 4.5 on either side. Moving this threshold can break that.
    const QColor target = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    constexpr int steps = 20;
    // White text on white passes at step 11, a grey of 0.45 with contrast near 4.8.
    for (int step = 1; step < steps; ++step) {
        const QColor candidate = mixed(opaque, target, double(step) / steps);
        if (contrast(candidate, background) >= minimumContrast)
            return candidate;
    }
    return target;
}

} // namespace qm
