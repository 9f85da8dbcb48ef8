#pragma once

#include "models/BackupMetadata.h"

#include <QAbstractListModel>
#include <QList>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The backups of the backups tab, newest first (a stable sort: backups of
// the same moment keep the manifest's order), known by their id, with the
// selected one marked. A reload is one reset.
class BackupTabListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the backups tab's model")

public:
    enum Role {
        BackupIdRole = Qt::UserRole,
        DateTextRole,
        TypeTextRole,
        TypeColorRole,
        SizeTextRole,
        IsSelectedRole,
    };

    // Dates are shown local to `zone`.
    explicit BackupTabListModel(QTimeZone zone, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The manifest's backups, in its order.
    void setBackups(QList<BackupMetadata> backups);
    // Newest first.
    [[nodiscard]] const QList<BackupMetadata>& backups() const { return m_backups; }
    [[nodiscard]] std::optional<BackupMetadata> find(const QString& id) const;
    // Marks the backup with this id (UPPER-case text); none when empty.
    void setSelectedId(const QString& id);

    // The record's id as the tab names it.
    [[nodiscard]] static QString idOf(const BackupMetadata& backup);

private:
    [[nodiscard]] int rowOf(const QString& id) const;

    QTimeZone m_zone;
    QList<BackupMetadata> m_backups;
    QString m_selectedId;
};

} // namespace qm
