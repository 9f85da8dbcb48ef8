#pragma once

#include "models/BackupMetadata.h"

#include <QList>

#include <optional>

namespace qm {

// Every kept backup, as "manifest.json" in the backup folder lists them.
struct BackupManifest
{
    static constexpr QStringView currentVersion = u"1.0";

    // In the order they were added.
    QList<BackupMetadata> backups;
    // `createdAt` of the backup added last; after a removal, the newest left.
    std::optional<QDateTime> lastBackupDate;
    QString version = currentVersion.toString();

    // Drops every entry with the id of `backup` and recomputes the last date.
    void removeBackup(const BackupMetadata& backup);
    // The newest `createdAt` of the entries; none for an empty list.
    [[nodiscard]] std::optional<QDateTime> newestDate() const;

    // Pretty-printed with sorted keys, dates as seconds since 2001; no
    // "lastBackupDate" member while there is no date.
    [[nodiscard]] QByteArray encode() const;
    // "backups" and "version" are required. Throws JsonDecodeError.
    [[nodiscard]] static BackupManifest decode(const QByteArray& document);

    friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

} // namespace qm
