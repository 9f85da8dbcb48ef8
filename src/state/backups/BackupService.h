#pragma once

#include "core/Clock.h"
#include "models/BackupMetadata.h"
#include "platform/Sleeper.h"
#include "platform/sqlite/SqliteErrorObserver.h"
#include "services/backup/BackupRestoring.h"

#include <QSet>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace qm {

class AppState;
class BackupManager;
class DataExportService;
class DatabaseService;
class StoreFileReplacement;
struct ExportData;

// Makes and restores backups: a ZIP archive (".qmbackup") of the settings
// export and a consistent snapshot of the store, described by its
// `BackupMetadata` inside ("metadata.json") and in the manifest.
//
// Main thread. One creation and one restore at a time, each behind its own
// flag; a restore may make an emergency backup first. A restore holds every
// sync and every writing run of the state from its start to its end (to the
// program's end when it quits), stops those in progress and lets them end
// before its emergency backup and before it changes anything; the
// categorised-mail cache goes with the store it replaced. The backup's
// settings apply only once its store has loaded with the counts it records;
// a store that does not gives way to the files it replaced, so that a failed
// restore leaves store and settings as they were, with or without an
// emergency backup to roll back to. The heavy parts (the
// snapshot, compression, hashing, extraction, counting) run on workers, so
// the main thread only waits for them. Working folders live in the backup
// folder, private to the user; a failed run leaves none behind.
class BackupService : public BackupRestoring
{
public:
    struct Services
    {
        AppState& state;
        DatabaseService& database;
        DataExportService& settings;
        BackupManager& manager;
    };

    struct Options
    {
        Options();

        Clock clock;
        // The sync wait's polls and the pause before quitting.
        Sleeper sleeper;
        // Of the date in an archive's file name.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        // The running program's short version.
        QString appVersion;
        // Free bytes for new files on the volume of a path; none when unknown.
        std::function<std::optional<qint64>(const QString&)> availableSpace;
        // Whether a background sync pass runs; none without a sync engine.
        std::function<bool()> isSyncing;
        // Whether the user's own sync run is in progress: a restore waits
        // for it too, a backup does not.
        std::function<bool()> isManualSyncRunning;
        // Holds (true) or releases (false) new sync passes and runs, the
        // user's among them, whose run in progress is cancelled.
        std::function<void(bool)> holdSync;
        // Ends the application after a restore that asks for it.
        std::function<void()> quit;
        // Told when a restored store stands: it is older than the mailboxes.
        std::function<void(const QDateTime& storeTakenAt)> restored;
        // A store file to use instead of the store's own; that store is then
        // neither closed nor reloaded nor counted by a restore.
        std::optional<QString> databaseURLOverride;
    };

    static constexpr int syncPollLimit = 60;
    static constexpr std::chrono::seconds syncPollInterval{5};

    BackupService(Services services, Options options);

    [[nodiscard]] bool isBackupInProgress() const { return m_isBackupInProgress; }
    [[nodiscard]] bool isRestoreInProgress() const { return m_isRestoreInProgress; }
    [[nodiscard]] BackupManager& backupManager() const { return m_services.manager; }

    // Makes a backup of `type` and registers it. Throws BackupError
    // (another creation running, too little space, a sync that does not end,
    // compression), the store's and the file system's errors; a failure
    // leaves neither working folder nor archive behind.
    [[nodiscard]] QCoro::Task<BackupMetadata> createBackup(BackupType type, bool includingKeychain);

    // BackupRestoring.
    [[nodiscard]] QCoro::Task<QList<BackupMetadata>> loadManifest() override;
    [[nodiscard]] QCoro::Task<void> restoreBackup(BackupMetadata backup, bool createCheckpoint,
                                                  bool restartApp) override;
    [[nodiscard]] QCoro::Task<void> removeLeftoverWorkingFolders() override;

    // The settings document the backup carries, read on the calling thread
    // (it is small). Throws BackupError when the archive cannot be read, and
    // the document's decoding errors.
    [[nodiscard]] ExportData backupSettings(const BackupMetadata& backup) const;
    // Whether the archive's SHA-256 equals the record's. Throws
    // BackupError::backupNotFound for a missing archive, and read errors.
    [[nodiscard]] QCoro::Task<bool> verifyBackup(BackupMetadata backup);
    // Only a different major version blocks; texts without two numbers pass.
    [[nodiscard]] static bool isCompatibleVersion(const QString& backupVersion, const QString& currentVersion);
    // The stored messages, for the scheduler's empty-store guard.
    [[nodiscard]] QCoro::Task<qint64> countEmailsForSanityCheck();
    [[nodiscard]] QString databasePath() const;

private:
    struct Counts;

    // Reports damage that the snapshot and the counts meet in the store.
    [[nodiscard]] SqliteErrorObserver storeDamageObserver() const;
    [[nodiscard]] QCoro::Task<void> validatePreconditions();
    [[nodiscard]] qint64 databaseSize() const;
    [[nodiscard]] qint64 availableDiskSpace() const;
    // A background pass, or during a restore also the user's own run.
    [[nodiscard]] bool isSyncInProgress() const;
    [[nodiscard]] QCoro::Task<void> waitForSyncToComplete();
    [[nodiscard]] QCoro::Task<BackupMetadata> buildArchive(BackupMetadata record, QString workFolder,
                                                           bool includingKeychain);
    [[nodiscard]] QString registerArchive(const BackupMetadata& record, const QString& archive);
    [[nodiscard]] QString generateBackupFilename(const QDateTime& at) const;
    [[nodiscard]] QString workFolderPath(const QString& prefix, const QUuid& id) const;
    [[nodiscard]] QCoro::Task<void> restoreSteps(BackupMetadata backup, QString workFolder);
    // True when the store was closed and has loaded the restored files. When
    // they do not load with the backup's counts, the replaced files go back
    // and the failure comes as rolled back, unless they could not.
    [[nodiscard]] QCoro::Task<bool> replaceAndVerify(BackupMetadata backup, QString workFolder);
    [[nodiscard]] QCoro::Task<void> verifyRestoredStore(BackupMetadata backup);
    // True when every replaced file is back.
    [[nodiscard]] QCoro::Task<bool> putBackReplacedFiles(StoreFileReplacement& replacement);
    // True when it asked the program to quit.
    [[nodiscard]] QCoro::Task<bool> finishRestore(BackupMetadata backup, bool restartApp);
    [[nodiscard]] QCoro::Task<void> rollBack(BackupMetadata emergency, std::exception_ptr failure);

    Services m_services;
    Options m_options;
    bool m_isBackupInProgress = false;
    bool m_isRestoreInProgress = false;
    // The working folders of the creation and the restore now running.
    QSet<QString> m_workFolders;
    // The step a failing restore was in, for its log line.
    QString m_restoreStep;
    // Whether the failing restore had changed settings or store files.
    bool m_restoreChangedData = false;
    // What the user is told of the restored settings: entries that could
    // not be read; empty when every one was.
    QString m_restoreNotice;
};

} // namespace qm
