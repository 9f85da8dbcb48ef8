/*
 * Turns stored colours, named colours and labels into QColor for drawing, and picked colours back
 * into a storable form or hexadecimal text. The drawing functions all end in toQColor(const
 * Color&), so components and opacity are carried over in one place. The functions keep no state
 * apart from a constant table of names.
 */
#include "ui/editors/ColorConversion.h"

#include "models/CustomLabel.h"
#include "models/NamedColor.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace qm::ColorConversion {

QColor toQColor(const Color& color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.opacity));
}

QColor toQColor(const CodableColor& color)
{
    return toQColor(color.color());
}

QColor categoryColor(const QString& hex)
{
    const std::optional<Color> color = Color::fromHex(hex);
    return toQColor(color ? *color : colorValue(NamedColor::blue));
}

QColor categoryNameColor(const QString& name)
{
    // Keys must be in lower case, because the name is lowered before the lookup: "Work" finds
    // "work". The names are matched whole, so "workshop" is gray.
    static const QHash<QString, NamedColor> named{{u"work"_s, NamedColor::blue},
                                                  {u"personal"_s, NamedColor::green},
                                                  {u"spam"_s, NamedColor::red},
                                                  {u"urgent"_s, NamedColor::orange},
                                                  {u"tasks"_s, NamedColor::purple}};
    return toQColor(colorValue(named.value(name.toLower(), NamedColor::gray)));
}

QColor labelColor(SecondaryLabel label)
{
    // Goes in steps from label to named colour to components to QColor.
    return toQColor(colorValue(color(label)));
}

QColor labelColor(const CustomLabel& label)
{
    return toQColor(label.color);
}

CodableColor capture(const QColor& color)
{
    if (!color.isValid())
        return {};
    // A colour picked in hue or grey form has no red, green and blue of its
    // own until converted.
    const QColor rgb = color.toRgb();
    return CodableColor::capture(Color{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()});
}

QString hexText(const QColor& color)
{
    if (!color.isValid())
        return u"#0000FF"_s;
    // HexRgb leaves out the alpha, so a half-transparent red still gives "#FF0000". QColor writes
    // lower-case digits, hence the conversion: red 217, green 79, blue 0 becomes "#d94f00" and
    // then "#D94F00".
    return color.toRgb().name(QColor::HexRgb).toUpper();
}

} // namespace qm::ColorConversion
