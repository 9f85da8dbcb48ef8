#pragma once

#include "core/Clock.h"
#include "models/BackupManifest.h"

#include <QString>

namespace qm {

// The backup folder and its manifest. One sub-folder per backup type holds
// that type's archives; "manifest.json" lists them. Nothing is cached: every
// operation reads the manifest, changes it and writes it back whole and
// atomically, synchronously, so that one change never interleaves with
// another on the main thread.
//
// Failures throw the file system's and the JSON decoder's errors unchanged.
class BackupManager
{
public:
    static constexpr QStringView manifestFileName = u"manifest.json";
    static constexpr qsizetype keptDaily = 5;
    static constexpr qsizetype keptWeekly = 3;
    static constexpr qsizetype keptMonthly = 12;

    // "Backups" in the application's data folder.
    [[nodiscard]] static QString defaultBaseDirectory();

    // `clock` dates a damaged manifest set aside.
    explicit BackupManager(QString backupBaseDirectory, Clock clock = Clock::system());

    [[nodiscard]] const QString& backupBaseDirectory() const { return m_base; }
    [[nodiscard]] QString manifestPath() const;
    // Base folder / type / file name; never touches the disk.
    [[nodiscard]] QString filePath(const BackupMetadata& backup) const;

    // No file: the default manifest. An empty file: the same, logged. A
    // file that cannot be decoded is renamed aside (never overwritten) and
    // the manifest is rebuilt from the archives in the type folders.
    [[nodiscard]] BackupManifest loadManifest() const;
    // Creates the base folder (0700) and replaces the file (0600).
    void saveManifest(const BackupManifest& manifest) const;
    // Appends the record, in place of any entry with its id or its archive;
    // the last backup date becomes its `createdAt`.
    void addBackup(const BackupMetadata& backup) const;
    // Deletes the archive, then the entry. An archive already gone only
    // drops the entry; one that cannot be deleted throws and keeps it.
    void removeBackup(const BackupMetadata& backup) const;
    // Keeps every manual and emergency backup, the newest 5 daily, 3 weekly
    // and 12 monthly ones; deletes the others' archives and rewrites the
    // manifest (automatic ones first, newest first, then the permanent ones).
    void applyRetentionPolicy() const;

private:
    void deleteBackupFile(const BackupMetadata& backup) const;
    [[nodiscard]] BackupManifest recoverDamagedManifest(const QString& reason) const;
    [[nodiscard]] BackupManifest rebuildFromArchives() const;

    QString m_base;
    Clock m_clock;
};

} // namespace qm
