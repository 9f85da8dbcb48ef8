#include "ui/newsletters/SenderListModel.h"

#include "ui/common/MinuteTick.h"

namespace qm {

SenderListModel::SenderListModel(int timeRole, QObject* parent)
    : QAbstractListModel(parent)
    , m_timeRole(timeRole)
{
    connect(&MinuteTick::shared(), &MinuteTick::ticked, this, &SenderListModel::refreshTimes);
}

int SenderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shownCount());
}

void SenderListModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    refresh();
}

void SenderListModel::refreshTimes()
{
    const int count = rowCount();
    if (count > 0)
        Q_EMIT dataChanged(index(0), index(count - 1), {m_timeRole});
}

} // namespace qm
