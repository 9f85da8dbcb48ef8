/*
 * Offers the stored categories for choosing one, with the current one marked. reload() takes a
 * copy of the list and the current name together, and data() and choose() work from that copy. The
 * choice leaves as a name through the `selected` signal, and nothing here changes a message or the
 * preferences.
 */
#include "ui/editors/CategoryPickerModel.h"

#include "app/AppContext.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/editors/ColorConversion.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

CategoryPickerModel::CategoryPickerModel(QObject* parent)
    : CategoryPickerModel(*UiContext::appContext().appState().preferences(), parent)
{
}

CategoryPickerModel::CategoryPickerModel(Preferences& preferences, QObject* parent)
    : QAbstractListModel(parent)
    , m_preferences(&preferences)
{
}

// Call it before showing the picker, as the constructors load nothing. A Preferences object that
// has been destroyed leaves the QPointer null and the list empty.
void CategoryPickerModel::reload(const QString& currentCategory)
{
    // The old size is kept so that countChanged goes out only when the number differs, and after
    // the reset has ended, when listeners can read the new rows.
    const qsizetype before = m_categories.size();
    beginResetModel();
    m_categories = m_preferences ? m_preferences->categories() : QList<EmailCategory>();
    m_current = currentCategory;
    endResetModel();
    if (before != m_categories.size())
        Q_EMIT countChanged();
}

void CategoryPickerModel::choose(int row)
{
    // A row outside the list, such as -1 for no current item, emits nothing.
    if (row < 0 || row >= count())
        return;
    Q_EMIT selected(m_categories.at(row).name);
}

int CategoryPickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant CategoryPickerModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const EmailCategory& category = m_categories.at(index.row());
    switch (role) {
    case IdRole:
        return category.id.toString(QUuid::WithoutBraces).toUpper();
    case Qt::DisplayRole:
    case NameRole:
        return category.name;
    case ColorRole:
        return ColorConversion::categoryColor(category.colorHex);
    case IsCurrentRole:
        // Compared exactly, letter case included. The test for empty keeps a category with an
        // empty name from being marked when there is no current one.
        return !m_current.isEmpty() && category.name == m_current;
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryPickerModel::roleNames() const
{
    return {{IdRole, "categoryId"}, {NameRole, "name"}, {ColorRole, "categoryColor"}, {IsCurrentRole, "isCurrent"}};
}

} // namespace qm
