#include "ui/shell/EmailWindowService.h"

namespace qm {

EmailWindowService::EmailWindowService(QObject* parent)
    : QAbstractListModel(parent)
{
}

int EmailWindowService::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_openEmailIds.size());
}

QVariant EmailWindowService::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    if (role != EmailIdRole && role != Qt::DisplayRole)
        return {};
    return m_openEmailIds.at(index.row());
}

QHash<int, QByteArray> EmailWindowService::roleNames() const
{
    return {{EmailIdRole, "emailId"}};
}

void EmailWindowService::open(const QString& emailId)
{
    if (emailId.isEmpty())
        return;
    if (m_openEmailIds.contains(emailId)) {
        Q_EMIT raiseRequested(emailId);
        return;
    }
    const int row = static_cast<int>(m_openEmailIds.size());
    beginInsertRows({}, row, row);
    m_openEmailIds.append(emailId);
    endInsertRows();
    Q_EMIT openEmailIdsChanged();
}

void EmailWindowService::closed(const QString& emailId)
{
    const int row = static_cast<int>(m_openEmailIds.indexOf(emailId));
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_openEmailIds.removeAt(row);
    endRemoveRows();
    Q_EMIT openEmailIdsChanged();
}

} // namespace qm
