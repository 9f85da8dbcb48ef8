#pragma once

#include "services/backup/BackupRestoring.h"

#include <QString>

namespace qm {

// The backup manifest, "manifest.json" in the backups folder, as start-up
// lists it for store recovery. Only lists: restoring an archive is the backup
// manager's, and `restoreBackup` here refuses.
class BackupManifestFile : public BackupRestoring
{
public:
    static constexpr QStringView fileName = u"manifest.json";

    explicit BackupManifestFile(QString path);

    // "Backups/manifest.json" in `dataFolder`.
    [[nodiscard]] static QString pathIn(const QString& dataFolder);

    [[nodiscard]] const QString& path() const { return m_path; }

    // Reads the file off the main thread. No file, or an empty one (which is
    // logged), lists nothing; anything but a manifest throws JsonDecodeError,
    // and a file that cannot be opened an Error of domain "BackupManifest".
    [[nodiscard]] QCoro::Task<QList<BackupMetadata>> loadManifest() override;
    // Always throws an Error of domain "BackupManifest".
    [[nodiscard]] QCoro::Task<void> restoreBackup(BackupMetadata backup, bool createCheckpoint,
                                                  bool restartApp) override;
    // Makes no working folders, so it leaves none: nothing to remove.
    [[nodiscard]] QCoro::Task<void> removeLeftoverWorkingFolders() override { co_return; }

    // The backups of a manifest document, in its order. Throws JsonDecodeError.
    [[nodiscard]] static QList<BackupMetadata> decode(const QByteArray& document);

private:
    QString m_path;
};

} // namespace qm
