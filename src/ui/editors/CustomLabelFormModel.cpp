/*
 * Holds the entries of a label form and builds a CustomLabel from them on request. The setters
 * ignore an unchanged value and otherwise emit the one shared signal, entriesChanged, so derived
 * values such as the preview name and canCreate() are read again with each change. label() neither
 * checks nor clears the entries: its caller asks canCreate() first and calls reset() afterwards.
 */
#include "ui/editors/CustomLabelFormModel.h"

#include "ui/editors/ColorConversion.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

using Category = CustomLabel::LabelCategory;

// The position in this table is the index the form uses, so categoryNames(), categoryIndex() and
// setCategoryIndex() must all read the same table.
constexpr auto categories = EnumTraits<Category>::entries;

} // namespace

CustomLabelFormModel::CustomLabelFormModel(QObject* parent)
    : QObject(parent)
{
}

QColor CustomLabelFormModel::defaultColor()
{
    return QColor(0x80, 0x80, 0x80);
}

void CustomLabelFormModel::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT entriesChanged();
}

int CustomLabelFormModel::categoryIndex() const
{
    for (qsizetype index = 0; index < qsizetype(categories.size()); ++index) {
        if (categories[index].value == m_category)
            return int(index);
    }
    return 0;
}

void CustomLabelFormModel::setCategoryIndex(int index)
{
    // An index out of range, such as -1 for no choice, leaves the group as it was.
    if (index < 0 || index >= int(categories.size()) || categories[index].value == m_category)
        return;
    m_category = categories[index].value;
    Q_EMIT entriesChanged();
}

QStringList CustomLabelFormModel::categoryNames()
{
    QStringList names;
    for (const auto& entry : categories)
        names.append(entry.text.toString());
    return names;
}

void CustomLabelFormModel::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT entriesChanged();
}

QString CustomLabelFormModel::colorHex() const
{
    return ColorConversion::hexText(m_color);
}

int CustomLabelFormModel::opacityPercent() const
{
    // Read through the same capture() as label() uses. Rounding matters because QColor holds alpha
    // in 16 bits: 29 percent becomes 19005 of 65535, or 28.9998 percent, which cutting off would
    // show as 28.
    return int(std::lround(ColorConversion::capture(m_color).opacity * 100));
}

void CustomLabelFormModel::setOpacityPercent(int percent)
{
    // Works on a copy so that setColor() can compare it with the present colour and signal a
    // change. A percentage of 150 is taken as 100.
    QColor color = m_color;
    color.setAlphaF(float(std::clamp(percent, 0, 100)) / 100.0f);
    setColor(color);
}

void CustomLabelFormModel::setIcon(const QString& icon)
{
    // Any text is accepted here, also one that is not among the choices; its title is then empty.
    if (m_icon == icon)
        return;
    m_icon = icon;
    Q_EMIT entriesChanged();
}

namespace {

// The symbols offered for a new label, each with the words that name it.
const QList<std::pair<QString, QString>>& iconChoices()
{
    // The one source for icons() and iconTitleOf(), so a symbol added here gets its place in the
    // list and its title together. The default icon needs an entry to have a title.
    static const QList<std::pair<QString, QString>> choices{
        {u"tag"_s, u"Tag"_s},
        {u"star"_s, u"Star"_s},
        {u"flag"_s, u"Flag"_s},
        {u"bookmark"_s, u"Bookmark"_s},
        {u"paperclip"_s, u"Paper Clip"_s},
        {u"folder"_s, u"Folder"_s},
        {u"bell"_s, u"Bell"_s},
        {u"envelope"_s, u"Envelope"_s},
        {u"calendar"_s, u"Calendar"_s},
        {u"clock"_s, u"Clock"_s},
        {u"person"_s, u"Person"_s},
        {u"building"_s, u"Building"_s},
        {u"cart"_s, u"Shopping Cart"_s},
        {u"creditcard"_s, u"Credit Card"_s},
        {u"doc.text"_s, u"Document"_s},
        {u"dollarsign"_s, u"Dollar Sign"_s},
        {u"heart"_s, u"Heart"_s},
        {u"house"_s, u"House"_s},
    };
    return choices;
}

} // namespace

QStringList CustomLabelFormModel::icons()
{
    QStringList symbols;
    for (const auto& [symbol, title] : iconChoices())
        symbols.append(symbol);
    return symbols;
}

QString CustomLabelFormModel::iconTitleOf(const QString& icon)
{
    for (const auto& [symbol, title] : iconChoices()) {
        if (symbol == icon)
            return title;
    }
    return {};
}

QString CustomLabelFormModel::previewName() const
{
    return m_name.isEmpty() ? u"Custom Label"_s : m_name;
}

CustomLabel CustomLabelFormModel::label() const
{
    // Each call makes another id, so two calls give two different labels even from the same
    // entries.
    return CustomLabel{QUuid::createUuid(), m_name, m_category, ColorConversion::capture(m_color), m_icon};
}

void CustomLabelFormModel::reset()
{
    // The fields are set directly, not through the setters, so that listeners get one signal,
    // after all four have their starting values.
    m_name.clear();
    m_category = Category::other;
    m_color = defaultColor();
    m_icon = defaultIcon.toString();
    Q_EMIT entriesChanged();
}

} // namespace qm
