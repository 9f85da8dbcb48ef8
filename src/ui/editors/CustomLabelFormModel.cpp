#include "ui/editors/CustomLabelFormModel.h"

#include "ui/editors/ColorConversion.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

using Category = CustomLabel::LabelCategory;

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
    return int(std::lround(ColorConversion::capture(m_color).opacity * 100));
}

void CustomLabelFormModel::setIcon(const QString& icon)
{
    if (m_icon == icon)
        return;
    m_icon = icon;
    Q_EMIT entriesChanged();
}

QStringList CustomLabelFormModel::icons()
{
    return {u"tag"_s,  u"star"_s,       u"flag"_s,     u"bookmark"_s,   u"paperclip"_s, u"folder"_s,
            u"bell"_s, u"envelope"_s,   u"calendar"_s, u"clock"_s,      u"person"_s,    u"building"_s,
            u"cart"_s, u"creditcard"_s, u"doc.text"_s, u"dollarsign"_s, u"heart"_s,     u"house"_s};
}

QString CustomLabelFormModel::previewName() const
{
    return m_name.isEmpty() ? u"Custom Label"_s : m_name;
}

CustomLabel CustomLabelFormModel::label() const
{
    return CustomLabel{QUuid::createUuid(), m_name, m_category, ColorConversion::capture(m_color), m_icon};
}

void CustomLabelFormModel::reset()
{
    m_name.clear();
    m_category = Category::other;
    m_color = defaultColor();
    m_icon = defaultIcon.toString();
    Q_EMIT entriesChanged();
}

} // namespace qm
