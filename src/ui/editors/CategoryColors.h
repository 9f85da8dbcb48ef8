#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

namespace qm {

struct EmailCategory;

// The one colour each category draws in, on every screen, by its name: the
// colour stored with the user's category of that name (blue when its text is
// no colour), and for a name the user has no category for, the fixed colour
// of the name. Built once per change of the categories, so that a lookup per
// drawn row costs one hash probe.
class CategoryColors
{
public:
    CategoryColors() = default;
    explicit CategoryColors(const QList<EmailCategory>& categories);

    [[nodiscard]] QColor colorOf(const QString& name) const;

private:
    QHash<QString, QColor> m_colors;
};

} // namespace qm
