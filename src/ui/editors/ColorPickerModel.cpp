/*
 * Keeps one colour in two forms, an RGB QColor and separate hue, saturation and brightness, and
 * updates both before it signals. Colours and hexadecimal text come in through setColor(), the
 * picker's three values through setHsv(). The separate values are needed because a grey or black
 * QColor cannot give back the hue or saturation the user had set.
 */
#include "ui/editors/ColorPickerModel.h"

#include "models/NamedColor.h"
#include "ui/editors/ColorConversion.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

ColorPickerModel::ColorPickerModel(QObject* parent)
    : QObject(parent)
{
}

void ColorPickerModel::setColor(const QColor& color)
{
    // An invalid colour is taken as Qt::gray. Both sides of the comparison below are in RGB form,
    // as QColor holds colours of different forms to be unequal.
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::gray);
    const QColor opaque = QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF());
    if (opaque == m_color)
        return;
    m_color = opaque;
    // A grey has no hue, and black no saturation, of its own: they keep
    // what they had.
    if (const float hue = m_color.hsvHueF(); hue >= 0)
        m_hue = hue;
    if (m_color.valueF() > 0)
        m_saturation = m_color.hsvSaturationF();
    m_brightness = m_color.valueF();
    Q_EMIT colorChanged();
}

void ColorPickerModel::setHue(double hue)
{
    setHsv(hue, m_saturation, m_brightness);
}

void ColorPickerModel::setSaturation(double saturation)
{
    setHsv(m_hue, saturation, m_brightness);
}

void ColorPickerModel::setBrightness(double brightness)
{
    setHsv(m_hue, m_saturation, brightness);
}

// The three setters meet here, each passing the other two values as they stand. Values outside 0
// to 1 are clamped, so 1.2 becomes 1.
void ColorPickerModel::setHsv(double hue, double saturation, double brightness)
{
    const auto unit = [](double value) { return std::clamp(value, 0.0, 1.0); };
    const double h = unit(hue);
    const double s = unit(saturation);
    const double v = unit(brightness);
    // Compares the three values and not the colour: with brightness 0, moving the hue from 0 to
    // 0.5 leaves the colour black, yet the new hue must be kept and signalled.
    if (h == m_hue && s == m_saturation && v == m_brightness)
        return;
    m_hue = h;
    m_saturation = s;
    m_brightness = v;
    m_color = QColor::fromHsvF(float(h), float(s), float(v)).toRgb();
    Q_EMIT colorChanged();
}

QColor ColorPickerModel::pureHue() const
{
    return QColor::fromHsvF(float(m_hue), 1, 1).toRgb();
}

QString ColorPickerModel::hexText() const
{
    return ColorConversion::hexText(m_color);
}

QVariantList ColorPickerModel::swatches()
{
    QVariantList colors;
    for (const auto& entry : EnumTraits<NamedColor>::entries)
        colors.append(ColorConversion::toQColor(colorValue(entry.value)));
    return colors;
}

bool ColorPickerModel::takeHexText(const QString& text)
{
    static const QRegularExpression pattern(u"^#?[0-9A-Fa-f]{6}$"_s);
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return false;
    // The "#" is put in front because QColor would otherwise look the text up as a colour name.
    // Going through setColor() means that "#000000" sets the brightness to 0 and keeps hue and
    // saturation. Text for the colour already held answers true without a signal.
    setColor(QColor(trimmed.startsWith(u'#') ? trimmed : u'#' + trimmed));
    return true;
}

} // namespace qm
