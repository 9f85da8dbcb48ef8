#include "services/store/DatabaseRecoveryService.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/JsonCoding.h"
#include "platform/SettingsStore.h"
#include "platform/sqlite/SqliteConnection.h"
#include "services/backup/BackupRestoring.h"
#include "services/store/DatabaseService.h"
#include "services/store/MigrationService.h"
#include "services/store/RecoveryError.h"
#include "services/store/StoreFile.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString importProgressKey = u"importProgress"_s;

} // namespace

// ---- Option and result ---------------------------------------------------------

DatabaseRecoveryService::RecoveryOption DatabaseRecoveryService::RecoveryOption::restoreFromBackup(
    BackupMetadata backup)
{
    RecoveryOption option(Kind::restoreFromBackup);
    option.m_backup = std::move(backup);
    return option;
}

DatabaseRecoveryService::RecoveryResult DatabaseRecoveryService::RecoveryResult::restored(qint64 emailCount,
                                                                                          qint64 taskCount,
                                                                                          QDateTime backupDate)
{
    RecoveryResult result(Kind::restored);
    result.m_emailCount = emailCount;
    result.m_taskCount = taskCount;
    result.m_backupDate = std::move(backupDate);
    return result;
}

DatabaseRecoveryService::RecoveryResult DatabaseRecoveryService::RecoveryResult::rebuiltFromCache(qint64 emailCount)
{
    RecoveryResult result(Kind::rebuiltFromCache);
    result.m_emailCount = emailCount;
    return result;
}

QString DatabaseRecoveryService::RecoveryResult::description() const
{
    switch (m_kind) {
    case Kind::restored:
        return u"restored(emailCount: %1, taskCount: %2, backupDate: %3)"_s.arg(m_emailCount)
            .arg(m_taskCount)
            .arg(json::formatIso8601(m_backupDate));
    case Kind::rebuiltFromCache:
        return u"rebuiltFromCache(emailCount: %1)"_s.arg(m_emailCount);
    case Kind::startedFresh:
        return u"startedFresh"_s;
    }
    return {};
}

// ---- Recovery ------------------------------------------------------------------

DatabaseRecoveryService::DatabaseRecoveryService(DatabaseService& database, MigrationService& migration,
                                                 BackupRestoring& backups, SettingsStore& settings,
                                                 ClearMailCaches clearMailCaches, Clock clock)
    : m_database(database)
    , m_migration(migration)
    , m_backups(backups)
    , m_settings(settings)
    , m_clearMailCaches(std::move(clearMailCaches))
    , m_clock(std::move(clock))
{
}

QCoro::Task<DatabaseRecoveryService::RecoveryResult> DatabaseRecoveryService::performRecovery(
    RecoveryOption option, DatabaseCorruption corruption, ClearImportProgress clearImportProgress)
{
    QCoro::Task<RecoveryResult> run = runOption(std::move(option), std::move(corruption));
    const RecoveryResult result = co_await std::move(run);
    if (m_database.storeLoadResult().isCorrupted()) {
        AppLogger::general().error(u"Store is still corrupt after recovery attempt"_s);
        throw RecoveryError::storeStillCorrupted();
    }
    resetImportProgress(clearImportProgress);
    AppLogger::general().info(u"Database recovery completed: %1"_s, result.description());
    co_return result;
}

QCoro::Task<DatabaseRecoveryService::RecoveryResult> DatabaseRecoveryService::runOption(RecoveryOption option,
                                                                                        DatabaseCorruption corruption)
{
    switch (option.kind()) {
    case RecoveryOption::Kind::restoreFromBackup:
        return restoreFromBackup(*option.backup());
    case RecoveryOption::Kind::rebuildFromCache:
        return rebuildFromCache(std::move(corruption));
    case RecoveryOption::Kind::startFresh:
        break;
    }
    return startFresh(std::move(corruption));
}

void DatabaseRecoveryService::resetImportProgress(const ClearImportProgress& clearImportProgress)
{
    const qsizetype accounts = clearImportProgress ? clearImportProgress() : 0;
    m_settings.remove(importProgressKey);
    if (accounts > 0)
        AppLogger::general().info(u"Reset import progress for %1 account(s)"_s, accounts);
}

QCoro::Task<DatabaseRecoveryService::RecoveryResult> DatabaseRecoveryService::restoreFromBackup(BackupMetadata backup)
{
    AppLogger::general().info(u"Recovering database from backup: %1"_s, backup.filename);
    std::exception_ptr failure;
    try {
        // The restore writes over the damaged files and is asked for no
        // checkpoint of them (it could not make one of a damaged store), so
        // keep a copy first. No copy, no restore.
        if (const std::optional<QString> aside = StoreFile::copyAside(m_database.storePath(), m_clock.now()))
            AppLogger::general().info(u"Damaged store copied to %1"_s, pub(*aside));
        QCoro::Task<void> restore = m_backups.restoreBackup(backup, false, false);
        co_await std::move(restore);
        m_database.reloadStore();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw RecoveryError::backupRestoreFailed(failure);
    co_return RecoveryResult::restored(backup.emailCount, backup.taskCount, backup.createdAt);
}

QCoro::Task<DatabaseRecoveryService::RecoveryResult> DatabaseRecoveryService::rebuildFromCache(
    DatabaseCorruption corruption)
{
    AppLogger::general().info(u"Rebuilding database from %1 cached emails"_s, corruption.cacheEmailCount);
    if (corruption.cacheEmailCount <= 0)
        throw RecoveryError::noCacheDataAvailable();
    std::exception_ptr failure;
    qint64 emailCount = 0;
    try {
        m_database.destroyAndRecreateStore(corruption.storePath);
        m_migration.resetMigrationStatus();
        QCoro::Task<void> migration = m_migration.performMigration();
        co_await std::move(migration);
        QCoro::Task<qint64> counting = countEmails();
        emailCount = co_await std::move(counting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw RecoveryError::cacheBackfillFailed(failure);
    co_return RecoveryResult::rebuiltFromCache(emailCount);
}

QCoro::Task<DatabaseRecoveryService::RecoveryResult> DatabaseRecoveryService::startFresh(DatabaseCorruption corruption)
{
    AppLogger::general().info(u"Starting fresh \u2014 destroying corrupt store and creating empty database"_s);
    std::exception_ptr failure;
    try {
        m_database.destroyAndRecreateStore(corruption.storePath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw RecoveryError::storeRecreateFailed(failure);
    // The user was told that all mail is lost: none may come back from the cache.
    if (!m_clearMailCaches())
        throw RecoveryError::cacheClearFailed();
    co_return RecoveryResult::startedFresh();
}

QCoro::Task<qint64> DatabaseRecoveryService::countEmails()
{
    m_database.ensureStoreLoaded();
    const QString storePath = m_database.storePath();
    return runInBackground([storePath] {
        SqliteConnection connection = PersistentContainer::openReadConnection(storePath);
        SqliteStatement count = connection.prepare(u"SELECT count(*) FROM EmailEntity"_s);
        count.step();
        return count.integer(0);
    });
}

} // namespace qm
