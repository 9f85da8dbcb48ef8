#include "ui/backups/BackupTabListModel.h"

#include "core/UuidText.h"
#include "ui/backups/BackupTexts.h"
#include "ui/common/BackupTypeStyle.h"

#include <algorithm>

namespace qm {

BackupTabListModel::BackupTabListModel(QTimeZone zone, QObject* parent)
    : QAbstractListModel(parent)
    , m_zone(std::move(zone))
{
}

int BackupTabListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_backups.size());
}

QVariant BackupTabListModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const BackupMetadata& backup = m_backups.at(index.row());
    switch (role) {
    case BackupIdRole:
        return idOf(backup);
    case DateTextRole:
        return BackupTexts::dateTime(backup.createdAt, m_zone);
    case TypeTextRole:
        return BackupTypeStyle::label(backup.type);
    case TypeColorRole:
        return BackupTypeStyle::color(backup.type);
    case SizeTextRole:
        return BackupTexts::size(backup.fileSize);
    case IsSelectedRole:
        return !m_selectedId.isEmpty() && idOf(backup) == m_selectedId;
    default:
        return {};
    }
}

QHash<int, QByteArray> BackupTabListModel::roleNames() const
{
    return {
        {BackupIdRole, "backupId"},   {DateTextRole, "dateText"}, {TypeTextRole, "typeText"},
        {TypeColorRole, "typeColor"}, {SizeTextRole, "sizeText"}, {IsSelectedRole, "isSelected"},
    };
}

void BackupTabListModel::setBackups(QList<BackupMetadata> backups)
{
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupMetadata& a, const BackupMetadata& b) { return a.createdAt > b.createdAt; });
    beginResetModel();
    m_backups = std::move(backups);
    endResetModel();
}

std::optional<BackupMetadata> BackupTabListModel::find(const QString& id) const
{
    const int row = rowOf(id);
    if (row < 0)
        return std::nullopt;
    return m_backups.at(row);
}

void BackupTabListModel::setSelectedId(const QString& id)
{
    if (id == m_selectedId)
        return;
    const int previous = rowOf(m_selectedId);
    m_selectedId = id;
    for (const int row : {previous, rowOf(id)}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {IsSelectedRole});
    }
}

QString BackupTabListModel::idOf(const BackupMetadata& backup)
{
    return json::uuidText(backup.id);
}

int BackupTabListModel::rowOf(const QString& id) const
{
    if (id.isEmpty())
        return -1;
    const auto found =
        std::find_if(m_backups.cbegin(), m_backups.cend(), [&id](const BackupMetadata& b) { return idOf(b) == id; });
    return found == m_backups.cend() ? -1 : static_cast<int>(found - m_backups.cbegin());
}

} // namespace qm
