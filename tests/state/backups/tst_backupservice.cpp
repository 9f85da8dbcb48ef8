#include "JsonEdit.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "backup/BackupRig.h"
#include "log/LogCapture.h"
#include "state/MailSamples.h"
#include "store/StoreFixture.h"

#include "core/JsonCoding.h"
#include "core/LogSink.h"
#include "core/Logger.h"
#include "core/UuidText.h"
#include "helpers/TestHelpers.h"
#include "models/DatabaseCorruption.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupError.h"
#include "services/backup/BackupFiles.h"
#include "services/store/DatabaseRecoveryService.h"
#include "services/store/DeleteEachInBackground.h"
#include "services/store/MigrationService.h"
#include "services/store/RecoveryError.h"
#include "services/store/StoreLifecycleError.h"
#include "services/sync/SyncStateTable.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace tst_backupservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks at every file and folder under `root` each time anything is logged,
// and keeps those that someone other than the user could open.
class ModeWatch : public LogSink
{
public:
    explicit ModeWatch(QString root)
        : m_root(std::move(root))
    {
        Logger::installSink(*this);
    }
    ~ModeWatch() override { Logger::removeSink(*this); }

    void append(const LogEntry&) override
    {
        QDirIterator it(m_root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info
            {
            };
            if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & 077) != 0) {
                const QMutexLocker lock(&m_mutex);
                m_open.insert(path);
            }
        }
        const QMutexLocker lock(&m_mutex);
        ++m_looks;
    }

    [[nodiscard]] QStringList open() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_open.values();
    }
    [[nodiscard]] int looks() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_looks;
    }

private:
    QString m_root;
    mutable QMutex m_mutex;
    QSet<QString> m_open;
    int m_looks = 0;
};

QStringList safetyCopies(const test::BackupRig& rig)
{
    return QDir(QFileInfo(rig.storePath()).path()).entryList({u"*.pre-restore*"_s}, QDir::Files, QDir::Name);
}

} // namespace

class TestBackupService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void creationArchivesTheStoreAndSettings_data();
    void creationArchivesTheStoreAndSettings();
    void modesHoldAtEveryStepUnderUmaskZero();
    void snapshotIsWholeWhileAnotherConnectionWrites();
    void spaceCheck_data();
    void spaceCheck();
    void syncWait_data();
    void syncWait();
    void secondCreationIsRefused();
    void failedRegistrationLeavesNoArchive();
    void damagedManifestListsANewBackupOnce();
    void leftoverWorkingFoldersGoAndNothingElse();
    void backupOfADamagedStoreReportsTheDamage();

    void restoreFromEitherCaller_data();
    void restoreFromEitherCaller();
    void cancelledQuitPauseKeepsTheRestore();
    void aRestoreWaitsForTheUsersRunABackupDoesNot();
    void aRestoreStopsTheWritingRunsAndWaitsForThem_data();
    void aRestoreStopsTheWritingRunsAndWaitsForThem();
    void secondRestoreIsRefused();
    void changedByteIsRefused();
    void versionRule_data();
    void versionRule();
    void newerMajorVersionIsRefusedBeforeAnyChange();
    void missingSettingsLeavesEverythingUntouched();
    void unreadableAccountEntryKeepsTheAccount_data();
    void unreadableAccountEntryKeepsTheAccount();
    void countMismatch_data();
    void countMismatch();
    void unverifiedSafetyCopiesSurviveALaterRestore();
    void storeRecoveryKeepsTheDamagedStoreUnlessTheBackupProvesItself_data();
    void storeRecoveryKeepsTheDamagedStoreUnlessTheBackupProvesItself();
    void storeRecoveryTakesTheAccountsTheSettingsList_data();
    void storeRecoveryTakesTheAccountsTheSettingsList();
    void storeRefusesAccessWhileItsFilesAreReplaced();
    void workerWritesStayOutOfTheRestoredStore();
};

// ---- Creation ---------------------------------------------------------------------

void TestBackupService::creationArchivesTheStoreAndSettings_data()
{
    QTest::addColumn<bool>("keychain");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("plain") << false << QStringList{u"settings.json"_s, u"QuillmarshModel.sqlite"_s, u"metadata.json"_s};
    QTest::newRow("with keychain")
        << true << QStringList{u"settings.json"_s, u"QuillmarshModel.sqlite"_s, u"keychain.json"_s, u"metadata.json"_s};
}

void TestBackupService::creationArchivesTheStoreAndSettings()
{
    QFETCH(bool, keychain);
    QFETCH(QStringList, entries);
    test::BackupRig rig;
    rig.accounts.connect({test::AccountsRig::account(u"A"_s)});
    rig.addMail(3, 2);

    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, keychain));

    const QString archive = rig.manager.filePath(made);
    QCOMPARE(BackupArchive::entryNames(archive), entries);
    QCOMPARE(made.sha256Hash,
             QString::fromLatin1(QCryptographicHash::hash(fileBytes(archive), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(made.fileSize, QFileInfo(archive).size());
    QCOMPARE(made.emailCount, 3);
    QCOMPARE(made.taskCount, 2);
    QCOMPARE(made.accountCount, 1);
    QCOMPARE(made.categoriesCount, rig.accounts.state().preferences()->categories().size());
    QCOMPARE(made.masterKeyRequired, keychain);
    QCOMPARE(made.appVersion, u"1.4.2"_s);
    QVERIFY(made.filename.startsWith(u"2025-06-15T12-00-00-"_s));
    QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d-[0-9A-F]{8}\\.qmbackup$"_s)
                .match(made.filename)
                .hasMatch());

    // The copy inside describes the archive before it was added.
    const BackupMetadata inside =
        BackupMetadata::fromMetadataDocument(BackupArchive::readEntry(archive, u"metadata.json"_s, 1 << 20));
    QVERIFY(inside.sha256Hash != made.sha256Hash);
    QVERIFY(inside.fileSize < made.fileSize);
    BackupMetadata sameButSize = inside;
    sameButSize.sha256Hash = made.sha256Hash;
    sameButSize.fileSize = made.fileSize;
    QCOMPARE(sameButSize, made);

    QCOMPARE(rig.manager.loadManifest().backups, QList<BackupMetadata>{made});
    QCOMPARE(rig.backupsTree(), (QStringList{u"manifest.json"_s, u"manual"_s, u"manual/"_s + made.filename}));
    QVERIFY(!rig.service->isBackupInProgress());
}

void TestBackupService::modesHoldAtEveryStepUnderUmaskZero()
{
    test::BackupRig rig;
    rig.addMail(5, 1);
    const mode_t previous = ::umask(0);
    const ModeWatch watch(rig.backupsFolder());

    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, true));
    test::waitForTask(rig.service->restoreBackup(made, true, false));

    ::umask(previous);
    QVERIFY(watch.looks() > 30);
    QCOMPARE(watch.open(), QStringList());
}

void TestBackupService::snapshotIsWholeWhileAnotherConnectionWrites()
{
    test::BackupRig rig;
    rig.addMail(200, 20);
    std::atomic<int> written = 0;
    // Stopped and joined whatever happens, a failure included.
    std::jthread writer([&written, path = rig.storePath()](const std::stop_token& stop) {
        SqliteConnection connection = SqliteConnection::open(path, SqliteConnection::OpenMode::readWrite);
        while (!stop.stop_requested()) {
            SqliteStatement insert = connection.prepare(
                u"INSERT INTO TaskEntity (id, emailId, createdDate, modifiedDate, providerAccountId) "
                u"VALUES (?1, 'm0', 0, 0, 'A')"_s);
            insert.bind(1, u"writer-%1"_s.arg(written.load()));
            insert.step();
            ++written;
        }
    });
    // The backup starts once the writer is writing, however late a loaded
    // machine lets it start; the bound is for a writer that never does.
    QVERIFY2(QTest::qWaitFor([&written] { return written > 0; }, 90'000), "the writer wrote nothing");

    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    writer.request_stop();
    writer.join();

    const QString scratch = rig.accounts.folder.filePath(u"check"_s);
    BackupFiles::makePrivateFolder(scratch);
    BackupArchive::extract(rig.manager.filePath(made), scratch, {u"QuillmarshModel.sqlite"_s});
    SqliteConnection copy =
        SqliteConnection::open(scratch + u"/QuillmarshModel.sqlite"_s, SqliteConnection::OpenMode::readOnly);
    SqliteStatement check = copy.prepare(u"PRAGMA integrity_check"_s);
    QVERIFY(check.step());
    QCOMPARE(check.text(0), u"ok"_s);
    SqliteStatement tasks = copy.prepare(u"SELECT count(*) FROM TaskEntity"_s);
    QVERIFY(tasks.step());
    QCOMPARE(tasks.integer(0), made.taskCount);
    QCOMPARE(made.emailCount, 200);
    QVERIFY(made.taskCount >= 20);
    QVERIFY(written > 0);
}

void TestBackupService::spaceCheck_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("passes");
    QTest::newRow("one byte under twice the store") << qint64(-1) << false;
    QTest::newRow("exactly twice the store") << qint64(0) << true;
}

void TestBackupService::spaceCheck()
{
    QFETCH(qint64, offset);
    QFETCH(bool, passes);
    test::BackupRig rig;
    rig.addMail(20);
    const QString store = rig.storePath();
    const qint64 required =
        2 * (QFileInfo(store).size() + BackupFiles::sizeOf(store + u"-wal"_s) + BackupFiles::sizeOf(store + u"-shm"_s));
    rig.freeSpace = required + offset;

    const auto error = test::captureError<BackupError>(
        [&] { (void)test::waitForTask(rig.service->createBackup(BackupType::daily, false)); });

    QCOMPARE(!error, passes);
    if (!passes) {
        QCOMPARE(error->code(), BackupError::Code::insufficientSpace);
        QCOMPARE(error->message(), BackupError::insufficientSpace(required, required - 1).message());
        QCOMPARE(rig.backupsTree(), QStringList());
    }
    QVERIFY(!rig.service->isBackupInProgress());
}

void TestBackupService::syncWait_data()
{
    QTest::addColumn<int>("busyPolls");
    QTest::addColumn<int>("waits");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("idle") << 0 << 0 << true;
    QTest::newRow("ends after two waits") << 3 << 2 << true;
    QTest::newRow("busy for sixty polls") << 61 << 60 << false;
}

void TestBackupService::syncWait()
{
    QFETCH(int, busyPolls);
    QFETCH(int, waits);
    QFETCH(bool, succeeds);
    test::BackupRig rig;
    rig.addMail(2);
    rig.busyPolls = busyPolls;

    const auto error = test::captureError<BackupError>(
        [&] { (void)test::waitForTask(rig.service->createBackup(BackupType::daily, false)); });

    QCOMPARE(rig.sleeper.waits(), QList<std::chrono::milliseconds>(waits, std::chrono::seconds(5)));
    QCOMPARE(!error, succeeds);
    if (!succeeds) {
        QCOMPARE(error->code(), BackupError::Code::syncTimeoutExceeded);
        QCOMPARE(rig.syncLooks, 61);
        QCOMPARE(rig.backupsTree(), QStringList());
    }
}

void TestBackupService::secondCreationIsRefused()
{
    test::BackupRig rig;
    rig.addMail(2);
    QCoro::Task<BackupMetadata> first = rig.service->createBackup(BackupType::manual, false);
    QVERIFY(rig.service->isBackupInProgress());

    const auto error = test::captureError<BackupError>(
        [&] { (void)test::waitForTask(rig.service->createBackup(BackupType::manual, false)); });
    QVERIFY(error);
    QCOMPARE(error->code(), BackupError::Code::backupAlreadyInProgress);

    const BackupMetadata made = test::waitForTask(std::move(first));
    QVERIFY(!rig.service->isBackupInProgress());
    QCOMPARE(rig.manager.loadManifest().backups, QList<BackupMetadata>{made});
}

void TestBackupService::failedRegistrationLeavesNoArchive()
{
    test::BackupRig rig;
    rig.addMail(2);
    // A manifest that cannot be read cannot take the new entry.
    QVERIFY(QDir().mkpath(rig.manager.manifestPath()));

    QVERIFY_THROWS_EXCEPTION(Error, (void)test::waitForTask(rig.service->createBackup(BackupType::manual, false)));

    QCOMPARE(rig.backupsTree(), (QStringList{u"manifest.json"_s, u"manual"_s}));
    QVERIFY(!rig.service->isBackupInProgress());
}

// The new archive is in its folder before it is registered, so a manifest
// rebuilt from the archives at that moment already lists it.
void TestBackupService::damagedManifestListsANewBackupOnce()
{
    test::BackupRig rig;
    rig.addMail(2);
    const BackupMetadata first = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    QFile manifest(rig.manager.manifestPath());
    QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write("{\"backups\": [");
    manifest.close();
    rig.accounts.clock.advance(60);

    const BackupMetadata second = test::waitForTask(rig.service->createBackup(BackupType::manual, false));

    const BackupManifest listed = rig.manager.loadManifest();
    QCOMPARE(listed.backups.size(), 2);
    QCOMPARE(listed.backups.constFirst().id, first.id);
    QCOMPARE(listed.backups.constLast(), second);
    QCOMPARE(listed.lastBackupDate, second.createdAt);
}

// What creations and restores cut off by a quit left behind goes; what the
// program did not make, or still uses, stays.
void TestBackupService::leftoverWorkingFoldersGoAndNothingElse()
{
    test::BackupRig rig;
    rig.addMail(2);
    const QString base = rig.backupsFolder();
    const auto leftFolder = [&base](const QString& name) {
        BackupFiles::makePrivateFolder(base + u'/' + name + u"/nested"_s);
        BackupFiles::writePrivateFile(base + u'/' + name + u"/nested/QuillmarshModel.sqlite"_s, QByteArray(5000, 's'));
    };
    const QString id = json::uuidText(QUuid::createUuid());
    const QStringList ours{u"quillmarsh-backup-"_s + id,
                           u"quillmarsh-restore-"_s + json::uuidText(QUuid::createUuid())};
    for (const QString& name : ours)
        leftFolder(name);
    const QString lowerCase = u"quillmarsh-backup-"_s + id.toLower();
    const QString shortId = u"quillmarsh-restore-1234"_s;
    const QString userFolder = u"quillmarsh-backup-"_s + id + u" notes"_s;
    for (const QString& name : {lowerCase, shortId, userFolder})
        leftFolder(name);
    const QString file = u"quillmarsh-restore-"_s + json::uuidText(QUuid::createUuid());
    BackupFiles::writePrivateFile(base + u'/' + file, "a file");
    QTemporaryDir elsewhere;
    BackupFiles::writePrivateFile(elsewhere.filePath(u"keep.txt"_s), "kept");
    const QString link = u"quillmarsh-backup-"_s + json::uuidText(QUuid::createUuid());
    QVERIFY(QFile::link(elsewhere.path(), base + u'/' + link));
    // Its working folder exists while it waits for the snapshot.
    QCoro::Task<BackupMetadata> running = rig.service->createBackup(BackupType::manual, false);
    QVERIFY(rig.service->isBackupInProgress());
    const test::LogCapture log;

    test::waitForTask(rig.service->removeLeftoverWorkingFolders());
    const BackupMetadata made = test::waitForTask(std::move(running));

    QCOMPARE(rig.manager.loadManifest().backups, QList<BackupMetadata>{made});
    QStringList kept{u"manifest.json"_s, u"manual"_s, lowerCase, shortId, userFolder, file, link};
    kept.sort();
    QStringList left = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    QCOMPARE(left, kept);
    QCOMPARE(fileBytes(elsewhere.filePath(u"keep.txt"_s)), QByteArray("kept"));
    const QStringList removed = log.messagesStartingWith(u"Removed leftover backup working folder: "_s);
    QCOMPARE(removed.size(), 2);
    for (const QString& name : ours)
        QVERIFY(removed.contains(u"Removed leftover backup working folder: %1/%2 (5 kB)"_s.arg(base, name)));
}

// The snapshot reads the store's pages: damage it meets is the store's,
// reported as that of any other read.
void TestBackupService::backupOfADamagedStoreReportsTheDamage()
{
    test::BackupRig rig;
    rig.addMail(300);
    DatabaseService& database = rig.accounts.database;
    database.reloadPersistentContainer();
    (void)test::StoreFixture::damageLastRowsPage(rig.storePath(), u"EmailEntity"_s);
    database.ensureStoreLoaded();
    int heard = 0;
    database.setDamageListener([&heard] { ++heard; });

    const auto error = test::captureError<SqliteError>(
        [&] { (void)test::waitForTask(rig.service->createBackup(BackupType::daily, false)); });

    QVERIFY(error);
    QVERIFY(error->isDamage());
    QTRY_COMPARE(heard, 1);
    QVERIFY(database.storeLoadResult().isCorrupted());
    QCOMPARE(rig.backupsTree(), QStringList());
}

// ---- Restore ----------------------------------------------------------------------

void TestBackupService::restoreFromEitherCaller_data()
{
    QTest::addColumn<bool>("checkpoint");
    QTest::addColumn<bool>("restart");
    QTest::newRow("store recovery") << false << false;
    QTest::newRow("backups settings") << true << true;
}

void TestBackupService::restoreFromEitherCaller()
{
    QFETCH(bool, checkpoint);
    QFETCH(bool, restart);
    test::BackupRig rig;
    rig.accounts.connect({test::AccountsRig::account(u"A"_s)});
    Preferences& preferences = *rig.accounts.state().preferences();
    rig.addMail(4, 2);
    preferences.setCustomInstructions({u"Keep invoices"_s});
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    rig.addMail(3, 1);
    preferences.setCustomInstructions({u"Changed"_s});
    // Categorised since the backup: only the replaced store had it.
    MailState& mail = *rig.accounts.state().mail();
    Email later = test::StoreFixture::email(u"later"_s, test::sampleAccountId(u"A"_s));
    later.category = u"Personal"_s;
    mail.cacheCategorizedEmail(later);
    const test::LogCapture log;

    test::waitForTask(rig.service->restoreBackup(made, checkpoint, restart));

    QCOMPARE(rig.liveCounts(), (std::pair<qint64, qint64>{4, 2}));
    QCOMPARE(preferences.customInstructions(), QStringList{u"Keep invoices"_s});
    QCOMPARE(rig.quits, restart ? 1 : 0);
    QCOMPARE(rig.sleeper.waits().contains(std::chrono::seconds(2)), restart);
    QCOMPARE(rig.holds, (QList<bool>{true, false}));
    const QList<BackupMetadata> listed = rig.manager.loadManifest().backups;
    QCOMPARE(listed.size(), checkpoint ? 2 : 1);
    if (checkpoint)
        QCOMPARE(listed.last().type, BackupType::emergency);
    // Mail in memory follows the restored store when the program goes on,
    // and so does the categorised-mail cache, which a restart reads afresh.
    if (!restart)
        QCOMPARE(mail.emails().size(), 4);
    QVERIFY(!mail.categorizedEmails().contains(later.key()));
    QCOMPARE(mail.categorizedEmails().size(), restart ? 0 : 4);
    mail.flushCaches();
    QCOMPARE(test::waitForTask(mail.countStoredCache()).emails, restart ? 0 : 4);
    // Nothing the runs stopped by the restore decided may reach the
    // restored store before the restart.
    QCOMPARE(rig.accounts.state().processing()->writingRuns().isHeld(), restart);
    QCOMPARE(safetyCopies(rig), QStringList());
    QVERIFY(QDir(rig.backupsFolder()).entryList({u"quillmarsh-*"_s}).isEmpty());
    QVERIFY(!rig.service->isRestoreInProgress());
    QCOMPARE(log.contains(u"general"_s,
                          u"Database files replaced on disk. App should be restarted to reload the new database."_s,
                          LogLevel::error),
             !restart);
}

// The user's run writes to the store: a restore, which holds it and so
// cancels it, lets it end before anything changes; a backup's snapshot is
// whole anyway and does not wait for it. The restored store is reported.
void TestBackupService::aRestoreWaitsForTheUsersRunABackupDoesNot()
{
    test::BackupRig rig;
    rig.addMail(2);
    rig.manualRunPolls = 2;
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    QCOMPARE(rig.manualRunPolls, 2);
    QVERIFY(rig.sleeper.waits().isEmpty());

    test::waitForTask(rig.service->restoreBackup(made, false, false));

    QCOMPARE(rig.manualRunPolls, -1);
    QCOMPARE(rig.sleeper.waits(), QList<std::chrono::milliseconds>{BackupService::syncPollInterval});
    QCOMPARE(rig.holds, (QList<bool>{true, false}));
    QCOMPARE(rig.restoredStores, QList<QDateTime>{made.createdAt});
}

void TestBackupService::aRestoreStopsTheWritingRunsAndWaitsForThem_data()
{
    QTest::addColumn<bool>("endsWhenStopped");
    QTest::newRow("a run that ends when stopped") << true;
    QTest::newRow("a run that does not end") << false;
}

// A restore stops the runs that write and waits until each has ended before
// it changes anything; one that never ends fails the restore as a sync
// that never ends does. A run started meanwhile starts stopped.
void TestBackupService::aRestoreStopsTheWritingRunsAndWaitsForThem()
{
    QFETCH(bool, endsWhenStopped);
    test::BackupRig rig;
    rig.addMail(2);
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    rig.addMail(1);
    WritingRuns& runs = rig.accounts.state().processing()->writingRuns();
    std::optional<WritingRuns::Run> run = runs.start();
    CancelToken::Registration ending;
    if (endsWhenStopped)
        ending = run->token().onCancel([&run] { run.reset(); });
    std::optional<bool> startedStopped;

    const auto error = test::captureError<BackupError>([&] {
        QCoro::Task<void> restoring = rig.service->restoreBackup(made, false, false);
        startedStopped = runs.start().isStopped();
        test::waitForTask(std::move(restoring));
    });

    QCOMPARE(startedStopped, true);
    QCOMPARE(!error, endsWhenStopped);
    if (endsWhenStopped) {
        QCOMPARE(rig.liveCounts().first, 2);
    } else {
        QCOMPARE(error->code(), BackupError::Code::syncTimeoutExceeded);
        QVERIFY(run->isStopped());
        QCOMPARE(rig.liveCounts().first, 3);
    }
    QVERIFY(!runs.isHeld());
    QVERIFY(!runs.start().isStopped());
}

void TestBackupService::cancelledQuitPauseKeepsTheRestore()
{
    test::BackupRig rig;
    rig.addMail(4, 1);
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    rig.addMail(2);
    rig.cancelQuitPause = true;

    test::waitForTask(rig.service->restoreBackup(made, true, true));

    QCOMPARE(rig.quits, 0);
    QCOMPARE(rig.liveCounts(), (std::pair<qint64, qint64>{4, 1}));
    QCOMPARE(safetyCopies(rig), QStringList());
    QVERIFY(!rig.service->isRestoreInProgress());
}

void TestBackupService::secondRestoreIsRefused()
{
    test::BackupRig rig;
    rig.addMail(3);
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    QCoro::Task<void> first = rig.service->restoreBackup(made, true, false);
    QVERIFY(rig.service->isRestoreInProgress());

    const auto error =
        test::captureError<BackupError>([&] { test::waitForTask(rig.service->restoreBackup(made, false, false)); });
    QVERIFY(error);
    QCOMPARE(error->code(), BackupError::Code::restoreInProgress);

    test::waitForTask(std::move(first));
    QVERIFY(!rig.service->isRestoreInProgress());
    QCOMPARE(rig.liveCounts(), (std::pair<qint64, qint64>{3, 0}));
}

void TestBackupService::changedByteIsRefused()
{
    test::BackupRig rig;
    rig.addMail(3);
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    QFile archive(rig.manager.filePath(made));
    QVERIFY(archive.open(QIODevice::ReadWrite));
    archive.seek(100);
    char byte = 0;
    archive.getChar(&byte);
    archive.seek(100);
    archive.putChar(char(byte ^ 0x01));
    archive.close();
    const QStringList before = test::BackupRig::dump(rig.storePath());
    const test::LogCapture log;

    const auto error =
        test::captureError<BackupError>([&] { test::waitForTask(rig.service->restoreBackup(made, true, true)); });

    QVERIFY(error);
    QCOMPARE(error->code(), BackupError::Code::corruptedBackup);
    QCOMPARE(log.messagesStartingWith(u"Hash mismatch for "_s).size(), 1);
    QCOMPARE(log.messagesStartingWith(u"Expected: "_s).size(), 1);
    QCOMPARE(log.messagesStartingWith(u"Calculated: "_s).size(), 1);
    QCOMPARE(rig.manager.loadManifest().backups.size(), 1);
    QCOMPARE(test::BackupRig::dump(rig.storePath()), before);
    QVERIFY(!rig.service->isRestoreInProgress());
}

void TestBackupService::versionRule_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("compatible");
    QTest::newRow("same version, patch ignored") << u"1.4.2"_s << u"1.4.9"_s << true;
    QTest::newRow("older minor") << u"1.3"_s << u"1.5"_s << true;
    QTest::newRow("newer minor") << u"1.6.0"_s << u"1.5.3"_s << true;
    QTest::newRow("other major") << u"1.9"_s << u"2.0"_s << false;
    QTest::newRow("one number only") << u"2"_s << u"2.1"_s << true;
    QTest::newRow("a piece that is no number") << u"1.x.5"_s << u"1.2"_s << true;
    QTest::newRow("running version unknown") << u"3.1"_s << u"Unknown"_s << true;
    QTest::newRow("signed pieces") << u"+2.-1"_s << u"1.0"_s << false;
    QTest::newRow("a blank inside a piece") << u" 2.1"_s << u"1.1"_s << true;
}

void TestBackupService::versionRule()
{
    QFETCH(QString, backup);
    QFETCH(QString, running);
    QFETCH(bool, compatible);
    QCOMPARE(BackupService::isCompatibleVersion(backup, running), compatible);
}

void TestBackupService::newerMajorVersionIsRefusedBeforeAnyChange()
{
    test::BackupRig rig;
    rig.addMail(2);
    BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    made.appVersion = u"2.0"_s;

    const auto error =
        test::captureError<BackupError>([&] { test::waitForTask(rig.service->restoreBackup(made, true, true)); });

    QVERIFY(error);
    QCOMPARE(error->message(), BackupError::incompatibleVersion(u"2.0"_s, u"1.4.2"_s).message());
    QCOMPARE(rig.manager.loadManifest().backups.size(), 1);
}

void TestBackupService::missingSettingsLeavesEverythingUntouched()
{
    test::BackupRig rig;
    Preferences& preferences = *rig.accounts.state().preferences();
    rig.addMail(4, 1);
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    const BackupMetadata edited = rig.withSettings(made);
    rig.addMail(2);
    preferences.setCustomInstructions({u"Now"_s});
    const QStringList before = test::BackupRig::dump(rig.storePath());
    const test::LogCapture log;

    const auto error =
        test::captureError<BackupError>([&] { test::waitForTask(rig.service->restoreBackup(edited, true, true)); });

    QVERIFY(error);
    QCOMPARE(error->message(), u"Failed to extract backup: Required file missing: settings.json"_s);
    QCOMPARE(test::BackupRig::dump(rig.storePath()), before);
    QCOMPARE(preferences.customInstructions(), QStringList{u"Now"_s});
    QVERIFY(log.messagesStartingWith(u"Rolling back"_s).isEmpty());
    QCOMPARE(safetyCopies(rig), QStringList());
    QCOMPARE(rig.quits, 0);
    QVERIFY(QDir(rig.backupsFolder()).entryList({u"quillmarsh-*"_s}).isEmpty());
}

void TestBackupService::unreadableAccountEntryKeepsTheAccount_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("notice");
    // An entry whose id cannot be read goes to the account of its mailbox,
    // under the id that account has here, which needs nothing of the user;
    // one that cannot be read at all leaves the account it may stand for as
    // it is, and the user is told.
    const QString leftOut =
        u"Kept as it was, as the backup's details of it could not be read:\n   \u2022\u00A0b@example.com (Gmail)"_s;
    const QString kept;
    const QList<std::tuple<const char*, QString, QJsonValue, QString>> edits{
        {"provider imap", u"provider"_s, u"imap"_s, leftOut},
        {"id xyz", u"id"_s, u"xyz"_s, kept},
        {"id 17", u"id"_s, 17, kept},
        {"id null", u"id"_s, QJsonValue::Null, kept},
    };
    for (const auto& [name, member, value, notice] : edits) {
        QTest::addRow("store recovery, %s", name) << false << member << value << notice;
        QTest::addRow("backups settings, %s", name) << true << member << value << notice;
    }
}

// The backup's settings are read entry by entry: an account whose entry
// cannot be read whole stays as it is, signed in, and the user is told,
// after the restart too when the program starts again.
void TestBackupService::unreadableAccountEntryKeepsTheAccount()
{
    QFETCH(bool, restart);
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(QString, notice);
    test::BackupRig rig;
    const EmailAccount ada = test::AccountsRig::account(u"A"_s);
    const EmailAccount bea = test::AccountsRig::account(u"B"_s);
    rig.accounts.connect({ada, bea});
    rig.addMail(2);
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    const BackupMetadata edited = rig.withSettings(made, [&member, &value](QJsonObject settings) {
        QJsonArray accounts = settings[u"accounts"_s].toArray();
        accounts.replace(1, test::withMember(accounts.at(1).toObject(), member, value));
        settings.insert(u"accounts"_s, accounts);
        return settings;
    });

    test::waitForTask(rig.service->restoreBackup(edited, false, restart));

    QCOMPARE(rig.accounts.state().accounts()->accounts(), (QList<EmailAccount>{ada, bea}));
    const std::optional<QString> told =
        notice.isEmpty() ? std::nullopt : std::optional(u"The backup's settings were restored.\n"_s + notice);
    QCOMPARE(rig.accounts.state().processing()->restoreNotice(), told);
    QCOMPARE(rig.accounts.state().processing()->settingsWarning(), std::nullopt);
    const AppState next(AppState::Services{rig.accounts.settings, rig.accounts.keychainService, rig.accounts.encryption,
                                           rig.accounts.database, rig.accounts.taskStore, rig.accounts.quota,
                                           rig.accounts.http, rig.accounts.endpoints, rig.accounts.folder.path(),
                                           rig.accounts.clock.clock()},
                        false);
    QCOMPARE(next.processing()->restoreNotice(), restart ? told : std::nullopt);
    QCOMPARE(next.processing()->settingsWarning(), std::nullopt);
}

void TestBackupService::countMismatch_data()
{
    QTest::addColumn<bool>("checkpoint");
    QTest::newRow("with an emergency backup") << true;
    QTest::newRow("without one, as at start-up") << false;
}

// A restored store that does not hold the backup's counts gives way to the
// files it replaced, and the backup's settings never apply: whoever asked
// for the restore finds everything as it was and is told so.
void TestBackupService::countMismatch()
{
    QFETCH(bool, checkpoint);
    test::BackupRig rig;
    Preferences& preferences = *rig.accounts.state().preferences();
    rig.addMail(4, 2);
    BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    rig.addMail(3);
    preferences.setCustomInstructions({u"Current"_s});
    rig.accounts.state().saveSettings();
    const QStringList before = test::BackupRig::dump(rig.storePath());
    // The record no longer describes its archive's store.
    made.emailCount = 5;
    made.taskCount = 9;
    const test::LogCapture log;

    const auto error =
        test::captureError<BackupError>([&] { test::waitForTask(rig.service->restoreBackup(made, checkpoint, true)); });

    QVERIFY(error);
    QCOMPARE(log.messagesStartingWith(u"Email count mismatch"_s).size(), 1);
    QVERIFY(log.messagesStartingWith(u"Task count mismatch"_s).isEmpty());
    QCOMPARE(rig.quits, 0);
    QVERIFY(!rig.service->isRestoreInProgress());
    QCOMPARE(error->code(), BackupError::Code::restoreFailedRolledBack);
    QCOMPARE(
        error->message(),
        BackupError::restoreFailedRolledBack(std::make_exception_ptr(BackupError::verificationFailed(5, 4))).message());
    QCOMPARE(test::BackupRig::dump(rig.storePath()), before);
    QCOMPARE(rig.liveCounts(), (std::pair<qint64, qint64>{7, 2}));
    QCOMPARE(preferences.customInstructions(), QStringList{u"Current"_s});
    QCOMPARE(StoredJson::read(rig.accounts.settings, u"customInstructions"_s), QJsonValue(QJsonArray{u"Current"_s}));
    QCOMPARE(safetyCopies(rig), QStringList());
    QCOMPARE(rig.manager.loadManifest().backups.size(), checkpoint ? 2 : 1);
}

// A restore cut off between its file swap and its count check (the program
// ended there) left the store it replaced beside the live one.
void TestBackupService::unverifiedSafetyCopiesSurviveALaterRestore()
{
    test::BackupRig rig;
    rig.addMail(4, 2);
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    const QByteArray original = "the store an unverified restore replaced";
    test::writeFile(rig.storePath() + u".pre-restore"_s, original);
    rig.accounts.clock.advance(60);

    test::waitForTask(rig.service->restoreBackup(made, false, false));

    const QStringList kept = safetyCopies(rig);
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept.constFirst().startsWith(u"QuillmarshModel.sqlite.pre-restore-"_s));
    QFile copy(QFileInfo(rig.storePath()).path() + u'/' + kept.constFirst());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original);
}

void TestBackupService::storeRecoveryKeepsTheDamagedStoreUnlessTheBackupProvesItself_data()
{
    QTest::addColumn<bool>("sound");
    QTest::newRow("the backup holds its counts: restored") << true;
    QTest::newRow("it does not: everything as it was") << false;
}

// The recovery screen's restore, as start-up leaves it: the store does not
// load and no account is read yet. A backup whose store does not hold the
// counts it records restores nothing, neither its store nor its settings,
// and the user is told that things were put back; a sound one is restored.
void TestBackupService::storeRecoveryKeepsTheDamagedStoreUnlessTheBackupProvesItself()
{
    QFETCH(bool, sound);
    test::BackupRig rig;
    test::AccountsRig& program = rig.accounts;
    const EmailAccount ada = test::AccountsRig::account(u"A"_s);
    const EmailAccount bea = test::AccountsRig::account(u"B"_s);
    program.connect({ada});
    Preferences& preferences = *program.state().preferences();
    preferences.setCustomInstructions({u"Keep invoices"_s});
    program.state().saveSettings();
    rig.addMail(4, 2);
    BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    if (!sound)
        made.emailCount = 5;
    // Since the backup: another account and other rules, then the damage.
    program.connect({ada, bea});
    preferences.setCustomInstructions({u"Changed"_s});
    program.state().saveSettings();
    const QByteArray damaged = "Dear diary,\nthis is not a database.\n";
    program.database.reloadPersistentContainer();
    for (const QString& companion : {u"-wal"_s, u"-shm"_s})
        QFile::remove(rig.storePath() + companion);
    test::writeFile(rig.storePath(), damaged);
    program.database.ensureStoreLoaded();
    QVERIFY(program.database.storeLoadResult().isCorrupted());
    const DatabaseCorruption corruption{rig.storePath(), *program.database.storeLoadResult().error()};
    program.state().accounts()->setAccounts({});
    MigrationService migration(program.database, program.settings, rig.sleeper.sleeper());
    MailState& mail = *program.state().mail();
    DatabaseRecoveryService recovery(
        program.database, migration, *rig.service, program.settings, [&mail] { return mail.clearCaches(); },
        program.clock.clock());
    const auto recover = [&] {
        return test::waitForTask(
            recovery.performRecovery(DatabaseRecoveryService::RecoveryOption::restoreFromBackup(made), corruption, {}));
    };
    const auto storedAccounts = [&program] {
        QList<QUuid> ids;
        for (const EmailAccount& account :
             program.state().accounts()->readStoredAccounts().value_or(QList<EmailAccount>()))
            ids.append(account.id);
        return ids;
    };

    if (sound) {
        const DatabaseRecoveryService::RecoveryResult result = recover();
        QCOMPARE(result, DatabaseRecoveryService::RecoveryResult::restored(4, 2, made.createdAt));
        QVERIFY(program.database.storeLoadResult().isLoaded());
        QCOMPARE(rig.liveCounts(), (std::pair<qint64, qint64>{4, 2}));
        QCOMPARE(storedAccounts(), QList<QUuid>{ada.id});
        QCOMPARE(StoredJson::read(program.settings, u"customInstructions"_s),
                 QJsonValue(QJsonArray{u"Keep invoices"_s}));
        return;
    }
    const auto error = test::captureError<RecoveryError>([&] { (void)recover(); });
    QVERIFY(error);
    QCOMPARE(error->message(), u"Failed to restore from backup: Restore failed and was rolled back to previous state. "
                               u"Error: Backup verification failed. Expected 5 entities, found 4."_s);
    QFile store(rig.storePath());
    QVERIFY(store.open(QIODevice::ReadOnly));
    QCOMPARE(store.readAll(), damaged);
    QVERIFY(!QFile::exists(rig.storePath() + u"-wal"_s));
    QVERIFY(!QFile::exists(rig.storePath() + u"-shm"_s));
    QCOMPARE(safetyCopies(rig), QStringList());
    QVERIFY(program.database.storeLoadResult().isCorrupted());
    QCOMPARE(storedAccounts(), (QList<QUuid>{ada.id, bea.id}));
    QCOMPARE(StoredJson::read(program.settings, u"customInstructions"_s), QJsonValue(QJsonArray{u"Changed"_s}));
}

void TestBackupService::storeRecoveryTakesTheAccountsTheSettingsList_data()
{
    QTest::addColumn<bool>("sameMailbox");
    QTest::addColumn<QString>("notice");
    QTest::newRow("an account added since the backup")
        << false
        << u"The backup's settings were restored.\nRemoved with its mail, tasks and sign-in, as the backup does not "
           u"hold it:\n   \u2022\u00A0b@example.com (Gmail)"_s;
    QTest::newRow("the backup's account connected again since, under a new id") << true << QString();
}

// The recovery screen's restore, as start-up leaves it: the store does not
// load and no account is in memory, but the settings still list the user's
// accounts. An account the backup lacks is removed with its sign-in and
// named, as a replacing import does; one the backup holds under another id
// goes on under the id of its sign-in here, the restored mail with it.
void TestBackupService::storeRecoveryTakesTheAccountsTheSettingsList()
{
    QFETCH(bool, sameMailbox);
    QFETCH(QString, notice);
    test::BackupRig rig;
    test::AccountsRig& program = rig.accounts;
    const EmailAccount ada = test::AccountsRig::account(u"A"_s);
    program.connect({ada});
    rig.addMail(3);
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    EmailAccount since = test::AccountsRig::account(u"B"_s);
    if (sameMailbox) {
        // Removed, then connected again.
        since.email = ada.email;
        test::waitForTask(program.keychainService.deleteToken(ada.id, TokenType::refreshToken));
    }
    program.connect(sameMailbox ? QList<EmailAccount>{since} : QList<EmailAccount>{ada, since});
    SyncStateTable(program.settings).initialize(json::uuidText(since.id));
    program.database.reloadPersistentContainer();
    test::writeFile(rig.storePath(), "Dear diary,\nthis is not a database.\n");
    program.database.ensureStoreLoaded();
    QVERIFY(program.database.storeLoadResult().isCorrupted());
    const DatabaseCorruption corruption{rig.storePath(), *program.database.storeLoadResult().error()};
    program.state().accounts()->setAccounts({});
    MigrationService migration(program.database, program.settings, rig.sleeper.sleeper());
    MailState& mail = *program.state().mail();
    DatabaseRecoveryService recovery(
        program.database, migration, *rig.service, program.settings, [&mail] { return mail.clearCaches(); },
        program.clock.clock());

    (void)test::waitForTask(
        recovery.performRecovery(DatabaseRecoveryService::RecoveryOption::restoreFromBackup(made), corruption, {}));

    QList<QUuid> stored;
    for (const EmailAccount& account : program.state().accounts()->readStoredAccounts().value_or(QList<EmailAccount>()))
        stored.append(account.id);
    QCOMPARE(stored, QList<QUuid>{sameMailbox ? since.id : ada.id});
    QCOMPARE(program.storedRefreshToken(since.id), sameMailbox ? std::optional(u"refresh-B"_s) : std::nullopt);
    QCOMPARE(SyncStateTable(program.settings).find(json::uuidText(since.id)).has_value(), sameMailbox);
    QCOMPARE(program.database.fetchEmailIds(sameMailbox ? since.id : ada.id).size(), 3);
    QCOMPARE(program.state().processing()->restoreNotice(), notice.isEmpty() ? std::nullopt : std::optional(notice));
    QVERIFY(program.removal.notedRemovals().isEmpty());
}

void TestBackupService::storeRefusesAccessWhileItsFilesAreReplaced()
{
    test::BackupRig rig;
    rig.addMail(2);
    DatabaseService& database = rig.accounts.database;

    database.beginFileReplacement();
    const auto refused = test::captureError<StoreLifecycleError>([&] { (void)database.persistentContainer(); });
    QVERIFY(refused);
    QCOMPARE(refused->code(), StoreLifecycleError::Code::filesBeingReplaced);
    QCOMPARE(refused->message(), u"The local store is closed while its files are replaced from a backup."_s);
    QVERIFY_THROWS_EXCEPTION(StoreLifecycleError, (void)database.fetchEmailIds(test::sampleAccountId(u"A"_s)));
    database.endFileReplacement();

    QCOMPARE(database.fetchEmailIds(test::sampleAccountId(u"A"_s)).size(), 2);
}

// A write on a worker's connection of the store, under way when a restore
// begins, ends in the files it began in before they are replaced; one asked
// for before the restore but not yet begun is refused, during the restore
// and after it. The restored store holds exactly what was backed up.
void TestBackupService::workerWritesStayOutOfTheRestoredStore()
{
    test::BackupRig rig;
    rig.addMail(4, 2);
    DatabaseService& database = rig.accounts.database;
    const BackupMetadata made = test::waitForTask(rig.service->createBackup(BackupType::manual, false));
    const QStringList backedUp = test::BackupRig::dump(rig.storePath());
    rig.addMail(3, 1);
    const auto deleteRow = [](SqliteConnection& db, const QString& id) {
        DatabaseService::deleteEmailOn(db, id, test::sampleAccountId(u"A"_s));
    };

    QSemaphore entered;
    QSemaphore proceed;
    // The write uses this function's own objects: it is let go and waited
    // for whatever happens, a failure included.
    const auto letGo = qScopeGuard([&proceed] {
        proceed.release(2);
        test::waitForWorkerPool();
    });
    QCoro::Task<QHash<QString, QString>> underWay =
        deleteEachInBackground(database.workerConnectionOpener(), QList<QString>{u"m0"_s, u"m5"_s},
                               [&](SqliteConnection& db, const QString& id) {
        entered.release();
        proceed.acquire();
        deleteRow(db, id);
        });
    entered.acquire();
    const std::function<WorkerWriteGate::Connection()> late = database.workerConnectionOpener();

    QCoro::Task<void> restoring = rig.service->restoreBackup(made, false, false);
    QTRY_VERIFY(database.isReplacingFiles());
    const auto refused = test::captureError<StoreLifecycleError>([&] { (void)late(); });
    QVERIFY(refused);
    QCOMPARE(refused->code(), StoreLifecycleError::Code::filesBeingReplaced);
    proceed.release(2);
    QCOMPARE(test::waitForTask(std::move(underWay)), (QHash<QString, QString>{}));
    test::waitForTask(std::move(restoring));

    QCOMPARE(test::BackupRig::dump(rig.storePath()), backedUp);
    const auto replaced = test::captureError<StoreLifecycleError>([&] { (void)late(); });
    QVERIFY(replaced);
    QCOMPARE(replaced->code(), StoreLifecycleError::Code::replacedSinceAsked);
    // A write asked for now goes to the restored store.
    QCOMPARE(test::waitForTask(
                 deleteEachInBackground(database.workerConnectionOpener(), QList<QString>{u"m0"_s}, deleteRow)),
             (QHash<QString, QString>{}));
    QCOMPARE(rig.liveCounts().first, 3);
}

QM_TEST_MAIN(TestBackupService)

} // namespace tst_backupservice
#include "tst_backupservice.moc"
