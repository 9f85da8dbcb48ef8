#include "ui/editors/CategoryColors.h"

#include "models/EmailCategory.h"
#include "ui/editors/ColorConversion.h"

namespace qm {

CategoryColors::CategoryColors(const QList<EmailCategory>& categories)
{
    m_colors.reserve(categories.size());
    for (const EmailCategory& category : categories)
        m_colors.insert(category.name, ColorConversion::categoryColor(category.colorHex));
}

QColor CategoryColors::colorOf(const QString& name) const
{
    const auto found = m_colors.constFind(name);
    return found != m_colors.cend() ? *found : ColorConversion::categoryNameColor(name);
}

} // namespace qm
