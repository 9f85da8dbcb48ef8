#pragma once

#include "models/BackupMetadata.h"

#include <QAbstractListModel>
#include <QList>

namespace qm {

// The backups the recovery screen offers, in the order given (newest first),
// with the chosen one marked. A backup is known by its file name.
class BackupListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        FilenameRole = Qt::UserRole,
        TypeTextRole,
        TypeColorRole,
        DateTextRole,
        TimeTextRole,
        EmailCountTextRole,
        TaskCountTextRole,
        SizeTextRole,
        IsSelectedRole,
    };

    explicit BackupListModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // One reset.
    void setBackups(const QList<BackupMetadata>& backups);
    [[nodiscard]] const QList<BackupMetadata>& backups() const { return m_backups; }
    // Marks the backup of that file name; none when no row has it.
    void setSelectedFilename(const QString& filename);
    [[nodiscard]] std::optional<BackupMetadata> selected() const;

private:
    [[nodiscard]] int rowOf(const QString& filename) const;

    QList<BackupMetadata> m_backups;
    QString m_selectedFilename;
};

} // namespace qm
