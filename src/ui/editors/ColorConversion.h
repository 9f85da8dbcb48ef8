#pragma once

#include "models/CodableColor.h"
#include "models/Color.h"
#include "models/SecondaryLabel.h"

#include <QColor>
#include <QString>

namespace qm {

struct CustomLabel;

// Between the colours the records keep and the colours the screens draw.
namespace ColorConversion {

[[nodiscard]] QColor toQColor(const Color& color);
// Drawn with its opacity.
[[nodiscard]] QColor toQColor(const CodableColor& color);
// A category's stored text read as hexadecimal; blue when it reads as no colour.
[[nodiscard]] QColor categoryColor(const QString& hex);
// The fixed colour of a category name the user has no category for (see
// CategoryColors), in any letter case: "work" blue, "personal" green, "spam"
// red, "urgent" orange, "tasks" purple, any other name gray.
[[nodiscard]] QColor categoryNameColor(const QString& name);
[[nodiscard]] QColor labelColor(SecondaryLabel label);
[[nodiscard]] QColor labelColor(const CustomLabel& label);
// The storable form of a colour picked on screen: its sRGB components and
// opacity, whatever form the picker gave it in; an invalid colour gives an
// opaque mid grey.
[[nodiscard]] CodableColor capture(const QColor& color);
// "#" and six upper-case hexadecimal digits of the colour's sRGB components,
// also for a grey or a colour given in another form; opacity is not written.
// An invalid colour gives "#0000FF".
[[nodiscard]] QString hexText(const QColor& color);

} // namespace ColorConversion

} // namespace qm
