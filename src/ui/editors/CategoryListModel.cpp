/*
 * Feeds a list view with the user's categories and works out, from one whole new list, the
 * smallest change it can report. data() reads rows from the copy in m_categories, which
 * setCategories() replaces. That method compares ids through sameIds() to tell an edit, an append
 * and a single removal apart, and resets the model for the rest.
 */
#include "ui/editors/CategoryListModel.h"

#include "ui/editors/ColorConversion.h"

using namespace Qt::StringLiterals;

namespace qm {

CategoryListModel::CategoryListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int CategoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_categories.size());
}

// The index must be a valid top-level row of this model, as the assertion states; the row is then
// used directly in the list.
QVariant CategoryListModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const EmailCategory& category = m_categories.at(index.row());
    switch (role) {
    case CategoryIdRole:
        return category.id.toString(QUuid::WithoutBraces).toUpper();
    case NameRole:
        return category.name;
    case DescriptionRole:
        return category.description.value_or(QString());
    // A description that is present but empty counts as none.
    case HasDescriptionRole:
        return category.description.has_value() && !category.description->isEmpty();
    case ColorRole:
        return ColorConversion::categoryColor(category.colorHex);
    case CanDeleteRole:
        return category.name != u"Other"_s;
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryListModel::roleNames() const
{
    return {{CategoryIdRole, "categoryId"},         {NameRole, "name"},   {DescriptionRole, "description"},
            {HasDescriptionRole, "hasDescription"}, {ColorRole, "color"}, {CanDeleteRole, "canDelete"}};
}

// The cases are tried from edit to append to removal, and the ids alone decide: a new name or
// colour under the same id is an edit. With ids A B C held, a new list A B C D inserts row 3, A C
// removes row 1, and C B A resets.
void CategoryListModel::setCategories(const QList<EmailCategory>& categories)
{
    const qsizetype old = m_categories.size();
    const qsizetype now = categories.size();
    if (now == old && sameIds(categories, now, -1)) {
        m_categories = categories;
        // Two empty lists also match, but then there is no row to name in the signal. No roles are
        // given, so views refresh them all.
        if (now > 0)
            Q_EMIT dataChanged(index(0), index(static_cast<int>(now) - 1));
        return;
    }
    if (now > old && sameIds(categories, old, -1)) {
        beginInsertRows({}, static_cast<int>(old), static_cast<int>(now) - 1);
        m_categories = categories;
        endInsertRows();
        return;
    }
    if (now == old - 1) {
        // Tries each row as the one that went. From A B C to A C, leaving out row 0 compares B
        // with A and fails; leaving out row 1 matches.
        for (qsizetype removed = 0; removed < old; ++removed) {
            if (!sameIds(categories, old, removed))
                continue;
            beginRemoveRows({}, static_cast<int>(removed), static_cast<int>(removed));
            m_categories = categories;
            endRemoveRows();
            return;
        }
    }
    beginResetModel();
    m_categories = categories;
    endResetModel();
}

// Whether the first `count` of our categories, leaving out the one at `skip`,
// have the ids of `other` in order.
bool CategoryListModel::sameIds(const QList<EmailCategory>& other, qsizetype count, qsizetype skip) const
{
    // Counts positions in `other`, and falls one behind `i` once the skipped row is passed.
    qsizetype j = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (i == skip)
            continue;
        if (j >= other.size() || m_categories.at(i).id != other.at(j).id)
            return false;
        ++j;
    }
    return true;
}

} // namespace qm
