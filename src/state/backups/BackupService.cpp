#include "state/backups/BackupService.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ByteCountText.h"
#include "core/JsonCoding.h"
#include "models/SystemInfo.h"
#include "platform/CancellationError.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupError.h"
#include "services/backup/BackupFiles.h"
#include "services/backup/BackupManager.h"
#include "services/backup/StoreFileReplacement.h"
#include "services/store/DatabaseService.h"
#include "services/store/StoreSnapshot.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/data/DataExportService.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString storeEntry = QStringLiteral("QuillmarshModel.sqlite");
const QString settingsEntry = QStringLiteral("settings.json");
const QString metadataEntry = QStringLiteral("metadata.json");
const QString keychainEntry = QStringLiteral("keychain.json");
constexpr qint64 syncTimeoutSeconds = BackupService::syncPollLimit * BackupService::syncPollInterval.count();

// Sets a flag for the life of one run and clears it however the run ends.
class FlagScope
{
public:
    explicit FlagScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

// Holds (true) what `hold` stands for while it lives and releases it
// (false) at its end, unless kept for a program that ends.
class Hold
{
public:
    explicit Hold(std::function<void(bool)> hold)
        : m_hold(std::move(hold))
    {
        if (m_hold)
            m_hold(true);
    }
    ~Hold()
    {
        if (m_hold)
            m_hold(false);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    void keep() { m_hold = {}; }

private:
    std::function<void(bool)> m_hold;
};

// Lets the store open again once its files are in place, whatever happened.
class ReplacementScope
{
public:
    ReplacementScope(DatabaseService& database, bool active)
        : m_database(database)
        , m_active(active)
    {
        if (m_active)
            m_database.beginFileReplacement();
    }
    ~ReplacementScope()
    {
        if (m_active)
            m_database.endFileReplacement();
    }
    ReplacementScope(const ReplacementScope&) = delete;
    ReplacementScope& operator=(const ReplacementScope&) = delete;

private:
    DatabaseService& m_database;
    bool m_active;
};

// Marks a working folder as in use for the life of one run, so that the
// sweep of leftovers passes it by.
class InUse
{
public:
    InUse(QSet<QString>& inUse, QString path)
        : m_inUse(inUse)
        , m_path(std::move(path))
    {
        m_inUse.insert(m_path);
    }
    ~InUse() { m_inUse.remove(m_path); }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    QSet<QString>& m_inUse;
    QString m_path;
};

// Exactly the names `workFolderPath` gives, so that nothing else in the
// folder is ever taken for a leftover.
const QRegularExpression& workFolderName()
{
    static const QRegularExpression name(
        u"^quillmarsh-(backup|restore)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    return name;
}

struct Removal
{
    QString path;
    qint64 bytes = 0;
    bool removed = false;
};

qint64 treeSize(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

QList<Removal> removeFolders(const QStringList& folders)
{
    QList<Removal> removals;
    for (const QString& folder : folders) {
        Removal removal{folder, treeSize(folder)};
        removal.removed = BackupFiles::removeTree(folder);
        removals.append(removal);
    }
    return removals;
}

// On a worker: unlinking a store-sized file can take the file system a
// while.
QCoro::Task<void> cleanUp(QString folder)
{
    auto remove = [folder] { return BackupFiles::removeTree(folder); };
    QCoro::Task<bool> removing = runInBackground(remove);
    (void)co_await removing;
    AppLogger::general().debug(u"Cleaned up temp directory: %1"_s, pub(folder));
}

QList<qint64> versionNumbers(const QString& text)
{
    static const QRegularExpression wholeNumber(u"^[+-]?[0-9]+$"_s);
    QList<qint64> numbers;
    for (const QString& piece : text.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        if (ok && wholeNumber.match(piece).hasMatch())
            numbers.append(number);
    }
    return numbers;
}

} // namespace

BackupService::Options::Options()
    : appVersion(SystemInfo::appVersion())
    , availableSpace(&BackupFiles::availableSpace)
    , quit([] { QCoreApplication::quit(); })
{
}

BackupService::BackupService(Services services, Options options)
    : m_services(services)
    , m_options(std::move(options))
{
}

QString BackupService::databasePath() const
{
    return m_options.databaseURLOverride.value_or(m_services.database.storePath());
}

SqliteErrorObserver BackupService::storeDamageObserver() const
{
    // A file given in the store's place is not the store the program runs on.
    if (m_options.databaseURLOverride)
        return {};
    return m_services.database.damageObserver();
}

// ---- Creation ---------------------------------------------------------------------

QCoro::Task<BackupMetadata> BackupService::createBackup(BackupType type, bool includingKeychain)
{
    if (m_isBackupInProgress)
        throw BackupError::plain(BackupError::Code::backupAlreadyInProgress);
    const FlagScope busy(m_isBackupInProgress);
    AppLogger::general().info(u"Starting backup creation: type=%1, includeKeychain=%2"_s, pub(enumToString(type)),
                              includingKeychain);
    QCoro::Task<void> checking = validatePreconditions();
    co_await checking;

    BackupMetadata record;
    record.id = QUuid::createUuid();
    record.type = type;
    record.masterKeyRequired = includingKeychain;
    const QString work = workFolderPath(u"quillmarsh-backup-"_s, record.id);
    const InUse inUse(m_workFolders, work);
    BackupFiles::makePrivateFolder(work);
    record.filename = generateBackupFilename(m_options.clock.now());
    AppLogger::general().info(u"Created temp directory: %1"_s, pub(work));

    std::exception_ptr failure;
    BackupMetadata finished;
    try {
        QCoro::Task<BackupMetadata> building = buildArchive(record, work, includingKeychain);
        finished = co_await building;
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<void> cleaning = cleanUp(work);
    co_await cleaning;
    if (failure)
        std::rethrow_exception(failure);
    co_return finished;
}

QCoro::Task<void> BackupService::validatePreconditions()
{
    const qint64 required = 2 * databaseSize();
    const qint64 available = availableDiskSpace();
    if (available < required)
        throw BackupError::insufficientSpace(required, availableDiskSpace());
    AppLogger::general().info(u"Disk space check passed: required=%1, available=%2"_s, required, available);
    QCoro::Task<void> waiting = waitForSyncToComplete();
    co_await waiting;
}

qint64 BackupService::databaseSize() const
{
    const QString store = databasePath();
    return BackupFiles::sizeOf(store) + BackupFiles::sizeOf(store + u"-wal"_s) + BackupFiles::sizeOf(store + u"-shm"_s);
}

qint64 BackupService::availableDiskSpace() const
{
    // The working folder and the archive live in the backup folder: that
    // volume is the one that must hold them.
    const std::optional<qint64> available = m_options.availableSpace(m_services.manager.backupBaseDirectory());
    if (!available) {
        AppLogger::general().error(u"Failed to check disk space: %1"_s, pub(u"the volume reported no free space"_s));
        return 0;
    }
    return *available;
}

bool BackupService::isSyncInProgress() const
{
    if (m_options.isSyncing && m_options.isSyncing())
        return true;
    if (!m_isRestoreInProgress)
        return false;
    const bool manualRun = m_options.isManualSyncRunning && m_options.isManualSyncRunning();
    return manualRun || m_services.state.processing()->writingRuns().running() > 0;
}

QCoro::Task<void> BackupService::waitForSyncToComplete()
{
    if (!m_options.isSyncing && !m_options.isManualSyncRunning && !isSyncInProgress()) {
        AppLogger::general().debug(u"BackgroundSyncService not available, skipping sync wait check"_s);
        co_return;
    }
    if (!isSyncInProgress()) {
        AppLogger::general().debug(u"No sync in progress, proceeding with backup"_s);
        co_return;
    }
    AppLogger::general().info(u"Sync in progress, waiting for completion (timeout: %1s)"_s, syncTimeoutSeconds);
    for (int waits = 0;;) {
        if (!isSyncInProgress()) {
            AppLogger::general().info(u"Sync completed after %1s, proceeding with backup"_s,
                                      waits * syncPollInterval.count());
            co_return;
        }
        ++waits;
        AppLogger::general().debug(u"Sync still in progress (attempt %1/%2), waiting %3s..."_s, waits, syncPollLimit,
                                   qint64(syncPollInterval.count()));
        QCoro::Task<void> pause = m_options.sleeper.sleep(syncPollInterval);
        co_await pause;
        if (waits == syncPollLimit) {
            AppLogger::general().error(u"Sync did not complete within %1s timeout"_s, syncTimeoutSeconds);
            throw BackupError::plain(BackupError::Code::syncTimeoutExceeded);
        }
    }
}

QCoro::Task<BackupMetadata> BackupService::buildArchive(BackupMetadata record, QString work, bool includingKeychain)
{
    AppLogger::general().info(u"Exporting settings..."_s);
    const QByteArray settings = m_services.settings.exportData();
    const QString settingsPath = work + u'/' + settingsEntry;
    BackupFiles::writePrivateFile(settingsPath, settings);
    AppLogger::general().info(u"Settings exported: %1 bytes"_s, settings.size());

    AppLogger::general().info(u"Copying database files..."_s);
    const QString store = databasePath();
    const QString snapshotPath = work + u'/' + storeEntry;
    auto snapshot = [store, snapshotPath, observer = storeDamageObserver()] {
        return StoreSnapshot::write(store, snapshotPath, observer);
    };
    QCoro::Task<StoreSnapshot::Counts> copying = runInBackground(snapshot);
    const StoreSnapshot::Counts counts = co_await copying;
    AppLogger::general().info(u"Database files copied successfully"_s);

    QList<BackupArchive::Entry> entries{{settingsEntry, settingsPath}, {storeEntry, snapshotPath}};
    if (includingKeychain) {
        AppLogger::general().info(u"Exporting keychain data..."_s);
        const QByteArray keychain = QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented);
        const QString keychainPath = work + u'/' + keychainEntry;
        BackupFiles::writePrivateFile(keychainPath, keychain);
        entries.append({keychainEntry, keychainPath});
        AppLogger::general().info(u"Keychain data exported: %1 bytes"_s, keychain.size());
    }

    AppLogger::general().info(u"Counting entities..."_s);
    record.emailCount = counts.emails;
    record.taskCount = counts.tasks;
    record.accountCount = m_services.state.accounts()->accounts().size();
    record.categoriesCount = m_services.state.preferences()->categories().size();
    AppLogger::general().info(u"Entity counts - emails: %1, tasks: %2, accounts: %3, categories: %4"_s,
                              record.emailCount, record.taskCount, record.accountCount, record.categoriesCount);
    record.createdAt = m_options.clock.now();
    record.appVersion = m_options.appVersion;

    AppLogger::general().info(u"Compressing to ZIP..."_s);
    const QString archive = work + u'/' + record.filename;
    auto compress = [archive, entries] {
        BackupArchive::create(archive, entries);
        return true;
    };
    QCoro::Task<bool> compressing = runInBackground(compress);
    (void)co_await compressing;
    AppLogger::general().info(u"ZIP created: %1"_s, pub(archive));

    AppLogger::general().info(u"Calculating hash and size..."_s);
    auto hash = [archive] { return BackupFiles::sha256OfFile(archive); };
    QCoro::Task<QString> hashing = runInBackground(hash);
    record.sha256Hash = co_await hashing;
    record.fileSize = BackupFiles::sizeOf(archive);
    AppLogger::general().info(u"Hash: %1..., Size: %2 bytes"_s, record.sha256Hash.left(16), record.fileSize);

    AppLogger::general().info(u"Writing metadata.json with hash and size..."_s);
    const QByteArray metadata = record.metadataDocument();
    BackupFiles::writePrivateFile(work + u'/' + metadataEntry, metadata);
    auto add = [archive, metadata] {
        BackupArchive::addEntry(archive, metadataEntry, metadata);
        return true;
    };
    QCoro::Task<bool> adding = runInBackground(add);
    (void)co_await adding;
    AppLogger::general().info(u"Metadata file added to backup archive"_s);

    QCoro::Task<QString> rehashing = runInBackground(hash);
    record.sha256Hash = co_await rehashing;
    record.fileSize = BackupFiles::sizeOf(archive);
    AppLogger::general().info(u"Final hash: %1..., Final size: %2 bytes"_s, record.sha256Hash.left(16),
                              record.fileSize);

    BackupFiles::makePrivate(archive);
    const QString finalPath = registerArchive(record, archive);
    Q_UNUSED(finalPath)
    AppLogger::general().info(u"Backup created successfully: %1 (%2)"_s, record.filename,
                              fileStyleByteCount(record.fileSize));
    co_return record;
}

QString BackupService::registerArchive(const BackupMetadata& record, const QString& archive)
{
    const QString typeFolder = m_services.manager.backupBaseDirectory() + u'/' + enumToString(record.type);
    BackupFiles::makePrivateFolder(typeFolder);
    const QString finalPath = typeFolder + u'/' + record.filename;
    if (QFileInfo::exists(finalPath) && !QFile::remove(finalPath))
        throw Error(u"FileSystem"_s, 1, u"Could not replace %1"_s.arg(finalPath));
    BackupFiles::rename(archive, finalPath);
    AppLogger::general().info(u"Backup moved to final location: %1"_s, pub(finalPath));
    try {
        m_services.manager.addBackup(record);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to register backup in manifest: %1. Backup file exists at %2"_s,
                                   pub(errorDescription(error)), pub(finalPath));
        // An archive no manifest lists is one no screen shows and no
        // retention ever removes: a failure must not leave it behind.
        QFile::remove(finalPath);
        AppLogger::general().error(u"Removed the unregistered backup archive %1"_s, pub(finalPath));
        throw;
    }
    return finalPath;
}

QString BackupService::generateBackupFilename(const QDateTime& at) const
{
    const QString moment = at.toTimeZone(m_options.timeZone).toString(u"yyyy-MM-dd'T'HH-mm-ss"_s);
    const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    return moment + u'-' + random + u".qmbackup"_s;
}

QString BackupService::workFolderPath(const QString& prefix, const QUuid& id) const
{
    return m_services.manager.backupBaseDirectory() + u'/' + prefix + json::uuidText(id);
}

QCoro::Task<void> BackupService::removeLeftoverWorkingFolders()
{
    const QString base = m_services.manager.backupBaseDirectory();
    QStringList leftovers;
    // Real folders only: a link of that name leads somewhere this program
    // never made.
    for (const QString& name : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString path = base + u'/' + name;
        if (workFolderName().match(name).hasMatch() && !m_workFolders.contains(path))
            leftovers.append(path);
    }
    if (leftovers.isEmpty())
        co_return;
    QList<Removal> removals;
    try {
        auto remove = [leftovers] { return removeFolders(leftovers); };
        QCoro::Task<QList<Removal>> removing = runInBackground(remove);
        removals = co_await removing;
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to remove leftover backup working folders: %1"_s,
                                   pub(errorDescription(error)));
    }
    for (const Removal& removal : std::as_const(removals)) {
        if (removal.removed)
            AppLogger::general().info(u"Removed leftover backup working folder: %1 (%2)"_s, pub(removal.path),
                                      pub(fileStyleByteCount(removal.bytes)));
        else
            AppLogger::general().error(u"Could not remove leftover backup working folder: %1"_s, pub(removal.path));
    }
}

QCoro::Task<qint64> BackupService::countEmailsForSanityCheck()
{
    const QString path = databasePath();
    auto count = [path, observer = storeDamageObserver()] { return StoreSnapshot::count(path, observer); };
    QCoro::Task<StoreSnapshot::Counts> counting = runInBackground(count);
    const StoreSnapshot::Counts counts = co_await counting;
    co_return counts.emails;
}

QCoro::Task<QList<BackupMetadata>> BackupService::loadManifest()
{
    const BackupManifest manifest = m_services.manager.loadManifest();
    co_return manifest.backups;
}

// ---- Checks -----------------------------------------------------------------------

QCoro::Task<bool> BackupService::verifyBackup(BackupMetadata backup)
{
    const QString path = m_services.manager.filePath(backup);
    if (!QFileInfo::exists(path))
        throw BackupError::plain(BackupError::Code::backupNotFound);
    auto hash = [path] { return BackupFiles::sha256OfFile(path); };
    QCoro::Task<QString> hashing = runInBackground(hash);
    const QString computed = co_await hashing;
    if (computed == backup.sha256Hash)
        co_return true;
    AppLogger::general().error(u"Hash mismatch for %1"_s, backup.filename);
    AppLogger::general().error(u"Expected: %1"_s, backup.sha256Hash);
    AppLogger::general().error(u"Calculated: %1"_s, computed);
    co_return false;
}

bool BackupService::isCompatibleVersion(const QString& backupVersion, const QString& currentVersion)
{
    const QList<qint64> backup = versionNumbers(backupVersion);
    const QList<qint64> current = versionNumbers(currentVersion);
    if (backup.size() < 2 || current.size() < 2) {
        AppLogger::general().error(u"Unable to parse version numbers for compatibility check"_s);
        AppLogger::general().error(u"Backup version: %1, Current version: %2"_s, backupVersion, currentVersion);
        return true;
    }
    AppLogger::general().info(u"Version compatibility check:"_s);
    AppLogger::general().info(u"  Backup version: %1 (major: %2, minor: %3)"_s, backupVersion, backup[0], backup[1]);
    AppLogger::general().info(u"  Current version: %1 (major: %2, minor: %3)"_s, currentVersion, current[0],
                              current[1]);
    if (backup[0] != current[0]) {
        AppLogger::general().error(u"Major version mismatch: backup=%1.x, current=%2.x"_s, backup[0], current[0]);
        AppLogger::general().error(u"Database schema likely changed between major versions - restore blocked"_s);
        return false;
    }
    if (current[1] == backup[1])
        AppLogger::general().info(u"Restoring from same version (%1) - fully compatible"_s, backupVersion);
    else if (current[1] > backup[1])
        AppLogger::general().info(u"Restoring from older minor version (%1 → %2) - compatible"_s, backupVersion,
                                  currentVersion);
    else {
        AppLogger::general().error(u"Restoring from newer minor version (%1 → %2)"_s, backupVersion, currentVersion);
        AppLogger::general().error(u"Some features from the backup may not be available in this version"_s);
    }
    return true;
}

// ---- Restore ----------------------------------------------------------------------

ExportData BackupService::backupSettings(const BackupMetadata& backup) const
{
    constexpr qint64 settingsLimit = 64 * 1024 * 1024;
    return m_services.settings.importData(
        BackupArchive::readEntry(m_services.manager.filePath(backup), settingsEntry, settingsLimit));
}

QCoro::Task<void> BackupService::restoreBackup(BackupMetadata backup, bool createCheckpoint, bool restartApp)
{
    if (m_isRestoreInProgress)
        throw BackupError::plain(BackupError::Code::restoreInProgress);
    std::optional<BackupMetadata> emergency;
    std::exception_ptr failure;
    {
        const FlagScope restoring(m_isRestoreInProgress);
        // Nothing may sync into the store while it is replaced, nor into the
        // emergency backup's snapshot: the user's Sync and Import included.
        // What runs is stopped and waited for; what it decided must not
        // reach the restored store, so it stays stopped when the program
        // ends after the restore.
        const Hold syncs(m_options.holdSync);
        WritingRuns& runs = m_services.state.processing()->writingRuns();
        Hold writers([&runs](bool held) { held ? runs.hold() : runs.release(); });
        AppLogger::general().info(u"Starting restore from backup: %1"_s, pub(backup.filename));
        AppLogger::general().info(u"Verifying backup integrity..."_s);
        QCoro::Task<bool> verifying = verifyBackup(backup);
        const bool intact = co_await verifying;
        if (!intact)
            throw BackupError::corruptedBackup(backup.filename);
        AppLogger::general().info(u"Backup integrity verified"_s);

        AppLogger::general().info(u"Checking version compatibility: backup=%1, current=%2"_s, backup.appVersion,
                                  m_options.appVersion);
        if (!isCompatibleVersion(backup.appVersion, m_options.appVersion))
            throw BackupError::incompatibleVersion(backup.appVersion, m_options.appVersion);

        if (createCheckpoint) {
            AppLogger::general().info(u"Creating emergency checkpoint backup..."_s);
            QCoro::Task<BackupMetadata> checkpoint = createBackup(BackupType::emergency, false);
            emergency = co_await checkpoint;
            AppLogger::general().info(u"Emergency backup created: %1"_s, pub(emergency->filename));
        }

        const QString work = workFolderPath(u"quillmarsh-restore-"_s, QUuid::createUuid());
        const InUse inUse(m_workFolders, work);
        m_restoreStep = u"extraction"_s;
        m_restoreChangedData = false;
        m_restoreNotice.clear();
        try {
            QCoro::Task<void> steps = restoreSteps(backup, work);
            co_await steps;
        } catch (...) {
            failure = std::current_exception();
        }
        QCoro::Task<void> cleaning = cleanUp(work);
        co_await cleaning;
        if (!failure) {
            // Past the count check the restored store and its settings
            // stand: nothing after this point rolls back.
            QCoro::Task<bool> finishing = finishRestore(backup, restartApp);
            const bool quitting = co_await finishing;
            if (quitting)
                writers.keep();
            co_return;
        }
    }
    AppLogger::general().error(u"Restore failed at step '%1': %2"_s, pub(m_restoreStep),
                               pub(errorDescription(failure)));
    // A run that failed before it changed anything has nothing to undo.
    if (!emergency || !m_restoreChangedData)
        std::rethrow_exception(failure);
    QCoro::Task<void> rolling = rollBack(*emergency, failure);
    co_await rolling;
}

QCoro::Task<void> BackupService::restoreSteps(BackupMetadata backup, QString work)
{
    AppLogger::general().info(u"Extracting backup to temp directory..."_s);
    BackupFiles::makePrivateFolder(work);
    const QString archive = m_services.manager.filePath(backup);
    const QStringList wanted{metadataEntry, settingsEntry, storeEntry, storeEntry + u"-wal"_s, storeEntry + u"-shm"_s};
    auto unpack = [archive, work, wanted] {
        BackupArchive::extract(archive, work, wanted);
        return true;
    };
    QCoro::Task<bool> unpacking = runInBackground(unpack);
    (void)co_await unpacking;
    AppLogger::general().info(u"Backup extracted successfully"_s);
    for (const QString& required : {metadataEntry, settingsEntry, storeEntry}) {
        if (!QFileInfo::exists(work + u'/' + required))
            throw BackupError::extractionFailed(u"Required file missing: "_s + required);
    }

    m_restoreStep = u"database validation"_s;
    AppLogger::general().info(u"Validating extracted database..."_s);
    if (!m_services.database.validateStore(work + u'/' + storeEntry))
        throw BackupError::plain(BackupError::Code::invalidDatabaseFile);
    AppLogger::general().info(u"Extracted database validated successfully"_s);

    m_restoreStep = u"settings import"_s;
    AppLogger::general().info(u"Restoring settings..."_s);
    ExportData settings = m_services.settings.importData(BackupFiles::readWhole(work + u'/' + settingsEntry));
    const ExportData::Skipped skipped = settings.skipped;

    // New syncs are held: let those that started before end before anything
    // changes.
    m_restoreStep = u"database replacement"_s;
    QCoro::Task<void> waiting = waitForSyncToComplete();
    co_await waiting;

    m_restoreChangedData = true;
    QCoro::Task<bool> replacing = replaceAndVerify(backup, work);
    const bool reloaded = co_await replacing;

    // Only once the restored store stands: applied settings and the accounts
    // they remove would outlast a store that was put back.
    QCoro::Task<ImportedAccounts> applying =
        m_services.settings.applyImport(std::move(settings), ImportMergeMode::replace);
    const ImportedAccounts accounts = co_await applying;
    if (const QString notice = accounts.notice(skipped, ImportedAccounts::Source::backup); !notice.isEmpty())
        m_restoreNotice = u"The backup's settings were restored.\n"_s + notice;
    AppLogger::general().info(u"Settings restored successfully"_s);
    // The restored store keeps its data under the backup's ids: where an
    // account goes on under the id it has here, its data follows it there.
    if (reloaded)
        m_services.settings.moveStoredData(accounts.moves);
}

QCoro::Task<bool> BackupService::replaceAndVerify(BackupMetadata backup, QString work)
{
    AppLogger::general().info(u"Replacing database files..."_s);
    const bool closesStore = !m_options.databaseURLOverride;
    StoreFileReplacement replacement(databasePath(), m_options.clock);
    {
        const ReplacementScope closed(m_services.database, closesStore);
        if (closesStore) {
            AppLogger::general().info(u"Core Data stack torn down before file replacement"_s);
            // A write under way on a worker's connection ends in the files it began in.
            QCoro::Task<void> waiting = m_services.database.workerWritesEnded();
            co_await waiting;
        }
        auto swap = [&replacement, work] {
            replacement.replaceFrom(work);
            return true;
        };
        QCoro::Task<bool> swapping = runInBackground(swap);
        (void)co_await swapping;
    }
    if (!closesStore)
        co_return false;

    m_restoreStep = u"verification"_s;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> verifying = verifyRestoredStore(backup);
        co_await verifying;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<bool> puttingBack = putBackReplacedFiles(replacement);
        const bool putBack = co_await puttingBack;
        if (!putBack)
            std::rethrow_exception(failure);
        // The restore has changed nothing.
        m_restoreChangedData = false;
        throw BackupError::restoreFailedRolledBack(failure);
    }
    // The restored store has proved itself; the files it replaced are no
    // longer evidence of anything.
    auto discard = [&replacement] {
        replacement.discardSafetyCopies();
        return true;
    };
    QCoro::Task<bool> discarding = runInBackground(discard);
    (void)co_await discarding;
    co_return true;
}

QCoro::Task<void> BackupService::verifyRestoredStore(BackupMetadata backup)
{
    PersistentContainer& container = m_services.database.persistentContainer();
    if (!container.isLoaded())
        throw *container.loadError();
    AppLogger::general().info(u"Core Data stack reloaded with restored database"_s);
    AppLogger::general().info(u"Verifying entity counts..."_s);
    const QString path = databasePath();
    auto count = [path] { return StoreSnapshot::count(path); };
    QCoro::Task<StoreSnapshot::Counts> counting = runInBackground(count);
    const StoreSnapshot::Counts counts = co_await counting;
    if (counts.emails != backup.emailCount) {
        AppLogger::general().error(u"Email count mismatch: expected %1, found %2"_s, backup.emailCount, counts.emails);
        throw BackupError::verificationFailed(backup.emailCount, counts.emails);
    }
    if (counts.tasks != backup.taskCount) {
        AppLogger::general().error(u"Task count mismatch: expected %1, found %2"_s, backup.taskCount, counts.tasks);
        throw BackupError::verificationFailed(backup.taskCount, counts.tasks);
    }
    AppLogger::general().info(u"Entity counts verified: emails=%1, tasks=%2"_s, counts.emails, counts.tasks);
}

// The restored files did not prove themselves: the store goes back to the
// files they replaced, as it was before the restore.
QCoro::Task<bool> BackupService::putBackReplacedFiles(StoreFileReplacement& replacement)
{
    AppLogger::general().info(u"Putting back the database files the restore replaced..."_s);
    const ReplacementScope closed(m_services.database, true);
    QCoro::Task<void> waiting = m_services.database.workerWritesEnded();
    co_await waiting;
    auto putBack = [&replacement] { return replacement.putBackSafetyCopies(); };
    QCoro::Task<bool> puttingBack = runInBackground(putBack);
    const bool allBack = co_await puttingBack;
    if (allBack)
        AppLogger::general().info(u"Database files put back as they were before the restore"_s);
    co_return allBack;
}

QCoro::Task<bool> BackupService::finishRestore(BackupMetadata backup, bool restartApp)
{
    AppLogger::general().info(u"Updating UI state..."_s);
    // The categorised-mail cache describes the store replaced: kept, it
    // would bring back into the list, and from there into the store,
    // categories that neither the restored store nor the mailboxes hold.
    // The next load from the store fills it again.
    if (!m_options.databaseURLOverride)
        m_services.state.mail()->clearCaches();
    if (!restartApp) {
        // The application goes on with the restored store: its mail and
        // tasks in memory must come from it, not from the replaced one.
        try {
            m_services.state.tasks()->loadTasksFromDatabase();
            QCoro::Task<void> loading = m_services.state.mail()->loadEmailsFromDatabase(true);
            co_await loading;
        } catch (const std::exception& error) {
            AppLogger::general().error(u"Failed to reload mail and tasks after restore: %1"_s,
                                       pub(errorDescription(error)));
        }
    }
    AppLogger::general().info(u"UI state updated"_s);
    if (!m_restoreNotice.isEmpty() && restartApp)
        m_services.state.keepRestoreNoticeAcrossRestart(m_restoreNotice);
    else if (!m_restoreNotice.isEmpty())
        m_services.state.processing()->setRestoreNotice(m_restoreNotice);
    AppLogger::general().info(u"Restore completed successfully: %1 (%2)"_s, backup.filename,
                              fileStyleByteCount(backup.fileSize));
    AppLogger::general().info(u"Restored: %1 emails, %2 tasks, %3 accounts"_s, backup.emailCount, backup.taskCount,
                              backup.accountCount);
    if (m_options.restored)
        m_options.restored(backup.createdAt);
    if (!restartApp) {
        AppLogger::general().error(
            u"Database files replaced on disk. App should be restarted to reload the new database."_s);
        co_return false;
    }
    AppLogger::general().info(u"App will restart in 2 seconds to reload database..."_s);
    try {
        QCoro::Task<void> pause = m_options.sleeper.sleep(std::chrono::seconds(2));
        co_await pause;
    } catch (const CancellationError&) {
        AppLogger::general().error(u"Restart cancelled; the restored data loads at the next start"_s);
        co_return false;
    }
    if (!m_options.quit)
        co_return false;
    // The restored fetch window lives in memory only.
    m_services.state.keepFetchWindowAcrossRestart();
    m_options.quit();
    co_return true;
}

QCoro::Task<void> BackupService::rollBack(BackupMetadata emergency, std::exception_ptr failure)
{
    AppLogger::general().info(u"Rolling back to emergency backup: %1"_s, pub(emergency.filename));
    QCoro::Task<void> restoring = restoreBackup(emergency, false, false);
    co_await restoring;
    throw BackupError::restoreFailedRolledBack(failure);
}

} // namespace qm
