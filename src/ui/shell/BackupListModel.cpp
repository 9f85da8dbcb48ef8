#include "ui/shell/BackupListModel.h"

#include "core/ByteCountText.h"
#include "core/CountText.h"
#include "core/DateTexts.h"
#include "ui/common/BackupTypeStyle.h"

using namespace Qt::StringLiterals;

namespace qm {

BackupListModel::BackupListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int BackupListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_backups.size());
}

QVariant BackupListModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const BackupMetadata& backup = m_backups.at(index.row());
    const QDateTime created = backup.createdAt.toLocalTime();
    switch (role) {
    case FilenameRole:
        return backup.filename;
    case TypeTextRole:
        return BackupTypeStyle::label(backup.type);
    case TypeColorRole:
        return BackupTypeStyle::color(backup.type);
    case DateTextRole:
        return shownDate(created.date());
    case TimeTextRole:
        return shownTime(created.time());
    case EmailCountTextRole:
        return countText(backup.emailCount, u"email", u"emails");
    case TaskCountTextRole:
        return countText(backup.taskCount, u"task", u"tasks");
    case SizeTextRole:
        return fileStyleByteCount(backup.fileSize);
    case IsSelectedRole:
        return !m_selectedFilename.isEmpty() && backup.filename == m_selectedFilename;
    default:
        return {};
    }
}

QHash<int, QByteArray> BackupListModel::roleNames() const
{
    return {
        {FilenameRole, "filename"},           {TypeTextRole, "typeText"}, {TypeColorRole, "typeColor"},
        {DateTextRole, "dateText"},           {TimeTextRole, "timeText"}, {EmailCountTextRole, "emailCountText"},
        {TaskCountTextRole, "taskCountText"}, {SizeTextRole, "sizeText"}, {IsSelectedRole, "isSelected"},
    };
}

void BackupListModel::setBackups(const QList<BackupMetadata>& backups)
{
    beginResetModel();
    m_backups = backups;
    endResetModel();
}

void BackupListModel::setSelectedFilename(const QString& filename)
{
    if (filename == m_selectedFilename)
        return;
    const int previous = rowOf(m_selectedFilename);
    m_selectedFilename = filename;
    for (const int row : {previous, rowOf(filename)}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {IsSelectedRole});
    }
}

std::optional<BackupMetadata> BackupListModel::selected() const
{
    const int row = rowOf(m_selectedFilename);
    if (row < 0)
        return std::nullopt;
    return m_backups.at(row);
}

int BackupListModel::rowOf(const QString& filename) const
{
    if (filename.isEmpty())
        return -1;
    for (qsizetype row = 0; row < m_backups.size(); ++row) {
        if (m_backups.at(row).filename == filename)
            return static_cast<int>(row);
    }
    return -1;
}

} // namespace qm
