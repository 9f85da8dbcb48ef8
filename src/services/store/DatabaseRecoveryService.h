#pragma once

#include "core/Clock.h"
#include "models/BackupMetadata.h"
#include "models/DatabaseCorruption.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qm {

class BackupRestoring;
class DatabaseService;
class MigrationService;
class SettingsStore;

// The three ways out of a store that cannot be loaded: restore a backup,
// rebuild the store from the settings store's mail cache, or start with an
// empty store. Resuming start-up afterwards is the caller's task.
//
// The damaged files are never destroyed: before a restore they are copied
// aside, and a rebuild or a fresh start moves them aside, under a name
// stamped with the time ("QuillmarshModel-damaged-<time>.sqlite").
//
// A fresh start also empties the categorised-mail cache, which would
// otherwise bring its messages back into the new store at the next load.
//
// Runs on the main thread; one recovery at a time.
class DatabaseRecoveryService
{
public:
    // The user's choice.
    class RecoveryOption
    {
    public:
        enum class Kind { restoreFromBackup, rebuildFromCache, startFresh };

        [[nodiscard]] static RecoveryOption restoreFromBackup(BackupMetadata backup);
        [[nodiscard]] static RecoveryOption rebuildFromCache() { return RecoveryOption(Kind::rebuildFromCache); }
        [[nodiscard]] static RecoveryOption startFresh() { return RecoveryOption(Kind::startFresh); }

        [[nodiscard]] Kind kind() const { return m_kind; }
        // Only for restoreFromBackup.
        [[nodiscard]] const std::optional<BackupMetadata>& backup() const { return m_backup; }

    private:
        explicit RecoveryOption(Kind kind)
            : m_kind(kind)
        {
        }

        Kind m_kind;
        std::optional<BackupMetadata> m_backup;
    };

    // What was done.
    class RecoveryResult
    {
    public:
        enum class Kind { restored, rebuiltFromCache, startedFresh };

        // The counts and date recorded in the backup's metadata.
        [[nodiscard]] static RecoveryResult restored(qint64 emailCount, qint64 taskCount, QDateTime backupDate);
        // The messages in the store after the rebuild.
        [[nodiscard]] static RecoveryResult rebuiltFromCache(qint64 emailCount);
        [[nodiscard]] static RecoveryResult startedFresh() { return RecoveryResult(Kind::startedFresh); }

        [[nodiscard]] Kind kind() const { return m_kind; }
        [[nodiscard]] qint64 emailCount() const { return m_emailCount; }
        [[nodiscard]] qint64 taskCount() const { return m_taskCount; }
        [[nodiscard]] const QDateTime& backupDate() const { return m_backupDate; }
        // The case and its values, for the log: "rebuiltFromCache(emailCount: 250)".
        [[nodiscard]] QString description() const;

        friend bool operator==(const RecoveryResult&, const RecoveryResult&) = default;

    private:
        explicit RecoveryResult(Kind kind)
            : m_kind(kind)
        {
        }

        Kind m_kind;
        qint64 m_emailCount = 0;
        qint64 m_taskCount = 0;
        QDateTime m_backupDate;
    };

    // Empties the application state's per-account import progress; returns
    // how many accounts it held.
    using ClearImportProgress = std::function<qsizetype()>;
    // Empties the categorised-mail cache in memory and at rest; false when
    // what is at rest could not be emptied.
    using ClearMailCaches = std::function<bool()>;

    // `settings` holds the mail cache and "importProgress"; `clock` stamps
    // the names of the damaged files set aside.
    DatabaseRecoveryService(DatabaseService& database, MigrationService& migration, BackupRestoring& backups,
                            SettingsStore& settings, ClearMailCaches clearMailCaches, Clock clock = Clock::system());

    // Runs `option` for the store `corruption` describes, checks that the
    // store now loads and resets the import progress (`clearImportProgress`
    // and the settings key "importProgress"). Throws only RecoveryError; after
    // a failure the import progress is untouched.
    [[nodiscard]] QCoro::Task<RecoveryResult> performRecovery(RecoveryOption option, DatabaseCorruption corruption,
                                                              ClearImportProgress clearImportProgress);

    // Empties the import progress in memory and in the settings store.
    void resetImportProgress(const ClearImportProgress& clearImportProgress);

private:
    [[nodiscard]] QCoro::Task<RecoveryResult> runOption(RecoveryOption option, DatabaseCorruption corruption);
    [[nodiscard]] QCoro::Task<RecoveryResult> restoreFromBackup(BackupMetadata backup);
    [[nodiscard]] QCoro::Task<RecoveryResult> rebuildFromCache(DatabaseCorruption corruption);
    [[nodiscard]] QCoro::Task<RecoveryResult> startFresh(DatabaseCorruption corruption);
    [[nodiscard]] QCoro::Task<qint64> countEmails();

    DatabaseService& m_database;
    MigrationService& m_migration;
    BackupRestoring& m_backups;
    SettingsStore& m_settings;
    ClearMailCaches m_clearMailCaches;
    Clock m_clock;
};

} // namespace qm
