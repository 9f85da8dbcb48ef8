/*
 * Runs whole database recoveries against a damaged store file, then checks the new store, the
 * files kept as evidence, the settings and the import progress. A test prepares a Rig, calls
 * damage() to write the broken files and load them, and passes the resulting DatabaseCorruption to
 * recover(), or to recoveryError() where a failure is expected. The recovery, the migration, the
 * backup fake and the mail caches all work on the Rig's one store, so a test reads the outcome
 * back through the same objects. In the tests that expect a failure, the import progress must come
 * through untouched.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "backup/FakeBackupRestorer.h"
#include "fakes/RecordingSleeper.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "services/store/DatabaseRecoveryService.h"
#include "services/store/MailCacheFiles.h"
#include "services/store/MigrationService.h"
#include "services/store/RecoveryError.h"
#include "state/mail/MailState.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace tst_databaserecoveryservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

using Result = DatabaseRecoveryService::RecoveryResult;
using Option = DatabaseRecoveryService::RecoveryOption;

const QUuid account = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
// The text has no SQLite header, so loading it as a store fails. The three contents differ from
// one another, so a check on them notices swapped companion files as well as lost ones.
const QByteArray damagedBytes = "Dear diary,\nthis is not a database.\n";
const QByteArray walBytes = "write-ahead log of the damaged store";
const QByteArray shmBytes = "shared memory of the damaged store";

// An unreadable file gives a marker text instead of an empty array, so that a file that is gone
// cannot be mistaken for one that exists but is empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

using test::writeFile;

// A recovery service over a fixture's store, with its own settings, a fake
// backup service and the application state's import progress.
struct Rig
{
    // `settingsOnDisk`: a settings document in the store's folder, so that the
    // sealed cache files beside it are found.
    explicit Rig(bool sealBodies = false, bool settingsOnDisk = false)
        : store(sealBodies)
        , settings(settingsOnDisk ? SettingsStore(SettingsStore::pathIn(store.folder().path())) : SettingsStore())
    {
    }

    // Members are built in the order they are declared, and the later ones are given references to
    // the earlier ones. The store comes first because even the settings may need its folder path;
    // moving it down would hand out references to objects that do not exist yet.
    test::StoreFixture store;
    SettingsStore settings;
    test::RecordingSleeper sleeper;
    MigrationService migration{store.db(), settings, sleeper.sleeper()};
    test::FakeBackupRestorer backups{store.db()};
    // The application state's caches, kept beside the store.
    MailState mail{store.db(), store.encryption(), settings, store.folder().path()};
    // The callback captures this Rig by address, so a Rig must stay where it was built; helpers
    // take it by reference. The store's clock is passed in too, which lets asidePath() predict the
    // time in the file name.
    DatabaseRecoveryService recovery{
        store.db(), migration, backups, settings, [this] { return mail.clearCaches(); }, store.clock().clock()};
    // Two accounts with unequal values: the recovery reports the number of entries, 2, and not the
    // sum of their values, 8.
    QHash<QUuid, int> importProgress{{QUuid::createUuid(), 3}, {QUuid::createUuid(), 5}};

    // Built anew on each call over the store's folder and encryption, so a test looks at what lies
    // on disk and not at what `mail` holds in memory.
    [[nodiscard]] MailCacheFiles cacheFiles() { return MailCacheFiles(store.folder().path(), store.encryption()); }

    // Stands in for the application state's own reset. The returned function refers to this Rig,
    // which must outlive the recovery; recover() sees to that by waiting for the task to end.
    [[nodiscard]] DatabaseRecoveryService::ClearImportProgress clearImportProgress()
    {
        return [this] {
            // The count has to be taken before clear(), or it would be 0 every time and the
            // recovery would have no reset to report.
            const qsizetype count = importProgress.size();
            importProgress.clear();
            return count;
        };
    }

    // Damages the store file and gives it both companions, loads it, and
    // describes it as start-up would.
    DatabaseCorruption damage(qint64 cacheEmailCount = 0)
    {
        // All three files must be in place before ensureStoreLoaded() below, since a store that is
        // already loaded is not read again.
        writeFile(store.storePath(), damagedBytes);
        writeFile(store.storePath() + u"-wal"_s, walBytes);
        writeFile(store.storePath() + u"-shm"_s, shmBytes);
        // A second record of import progress, kept in the settings apart from the hash above, so
        // that tests can check that both are reset or both are kept.
        settings.setJson(u"importProgress"_s, QJsonValue(QJsonObject{{u"x"_s, 1}}));
        store.db().ensureStoreLoaded();
        const StoreLoadResult& result = store.db().storeLoadResult();
        // The fallback error is used only if the load unexpectedly succeeded; its message "loaded"
        // would then show up in the description. The same number fills both count fields.
        return DatabaseCorruption{result.storePath(),
                                  result.error().value_or(Error(u"x"_s, 0, u"loaded"_s)),
                                  cacheEmailCount,
                                  cacheEmailCount,
                                  {}};
    }

    // Blocks until the recovery has finished. An exception from the task comes out of this call,
    // which is what recoveryError() depends on.
    [[nodiscard]] Result recover(const Option& option, const DatabaseCorruption& corruption)
    {
        return test::waitForTask(recovery.performRecovery(option, corruption, clearImportProgress()));
    }

    // The path the damaged set is kept under, the first one of this second.
    [[nodiscard]] QString asidePath() const
    {
        // The time is the fixture's start in local time, with hyphens in place of colons. No test
        // here moves the clock, so the name is the same before and after a recovery.
        return store.folder().filePath(u"QuillmarshModel-damaged-%1.sqlite"_s.arg(
            test::StoreFixture::start.toLocalTime().toString(u"yyyy-MM-dd'T'HH-mm-ss"_s)));
    }

    // A failed QCOMPARE normally returns only from this helper: the test is marked as failed, but
    // its remaining lines still run.
    void verifyEvidenceAt(const QString& path) const
    {
        QCOMPARE(contentOf(path), damagedBytes);
        QCOMPARE(contentOf(path + u"-wal"_s), walBytes);
        QCOMPARE(contentOf(path + u"-shm"_s), shmBytes);
    }
};

// Returns the error of a recovery that has to fail. Only RecoveryError is caught, so an exception
// of another type reaches the test framework and fails the test there.
RecoveryError recoveryError(Rig& rig, const Option& option, const DatabaseCorruption& corruption)
{
    try {
        (void)rig.recover(option, corruption);
    } catch (const RecoveryError& error) {
        return error;
    }
    // Ends the whole test program, because there is no error to return at this point.
    qFatal("the recovery was expected to fail");
}

// Builds the cache as one JSON object keyed by email id alone. Two emails with the same id would
// collapse into one entry even if their accounts differ, so callers pass distinct ids.
QByteArray cacheOf(const QList<Email>& emails)
{
    QJsonObject cache;
    for (const Email& email : emails)
        cache.insert(email.id, email.toJson());
    return QJsonDocument(cache).toJson(QJsonDocument::Compact);
}

// The counts 7 and 3 are deliberately unlike the contents of any store built here, so a result
// that carries them can only have taken them from this record.
BackupMetadata backupOf(const QString& filename)
{
    return BackupMetadata{.filename = filename,
                          .type = BackupType::daily,
                          .createdAt = test::StoreFixture::start.addDays(-2),
                          .emailCount = 7,
                          .taskCount = 3,
                          .fileSize = 4096};
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot whose name ends in _data supplies
// the rows for the slot it is named after. Since the class is defined in a source file, the moc
// output has to be included at the end.
class TestDatabaseRecoveryService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restoreKeepsACopyOfTheDamagedStore();
    void failedRestoreChangesNothing();
    void rebuildMigratesTheCacheIntoAFreshStore();
    void rebuildReadsTheSealedCacheBesideTheSettings();
    void rebuildWithoutCacheTouchesNothing();
    void rebuildWhoseMigrationFails();
    void startFresh_data();
    void startFresh();
    void startFreshRefusesAnotherFile();
    void startFreshThatCannotClearTheCache();
};

void TestDatabaseRecoveryService::restoreKeepsACopyOfTheDamagedStore()
{
    Rig rig;
    test::StoreFixture archive;
    // Two emails are saved while the backup's record claims 7, which separates the reported counts
    // from the rows that really come back.
    archive.db().saveBatch({test::StoreFixture::email(u"a"_s, account), test::StoreFixture::email(u"b"_s, account)});
    archive.db().reloadPersistentContainer(); // closes it, folding the log into the file
    rig.backups.setArchivedStore(archive.storePath());
    const DatabaseCorruption corruption = rig.damage();
    QVERIFY(rig.store.db().storeLoadResult().isCorrupted());
    const BackupMetadata backup = backupOf(u"2025-06-13T02-00-00-1A2B3C4D.qmbackup"_s);
    const test::LogCapture log;

    const Result result = rig.recover(Option::restoreFromBackup(backup), corruption);

    // The counts are the backup's record, not a count of the restored rows.
    QCOMPARE(result, Result::restored(7, 3, backup.createdAt));
    QCOMPARE(rig.backups.calls().size(), 1);
    QCOMPARE(rig.backups.calls().constFirst().filename, backup.filename);
    // The recovery must ask for neither a checkpoint nor a restart; it handles the damaged files
    // itself and carries on in the running program.
    QVERIFY(!rig.backups.calls().constFirst().createCheckpoint);
    QVERIFY(!rig.backups.calls().constFirst().restartApp);
    QVERIFY(rig.store.db().storeLoadResult().isLoaded());
    QCOMPARE(rig.store.db().fetchEmailIds(account), (QSet<QString>{u"a"_s, u"b"_s}));
    rig.verifyEvidenceAt(rig.asidePath());
    QVERIFY(rig.importProgress.isEmpty());
    QVERIFY(!rig.settings.contains(u"importProgress"_s));
    // The backup is logged as <private>, so its file name stays out of the log, while the path of
    // the damaged copy is written out in full.
    const QStringList logged = log.messages();
    QVERIFY(logged.contains(u"Recovering database from backup: <private>"_s));
    QVERIFY(logged.contains(u"Damaged store copied to "_s + rig.asidePath()));
    QVERIFY(logged.contains(u"Reset import progress for 2 account(s)"_s));
    QCOMPARE(logged.constLast(), u"Database recovery completed: <private>"_s);
}

void TestDatabaseRecoveryService::failedRestoreChangesNothing()
{
    Rig rig;
    // The fake fails with an ordinary Error. The recovery has to wrap it, keeping the message
    // behind its own prefix and replacing the code.
    rig.backups.failWith(Error(u"BackupService.BackupError"_s, 4, u"Backup file checksum does not match"_s));
    const DatabaseCorruption corruption = rig.damage();

    const RecoveryError error = recoveryError(rig, Option::restoreFromBackup(backupOf(u"b.qmbackup"_s)), corruption);

    QCOMPARE(error.code(), RecoveryError::Code::backupRestoreFailed);
    QCOMPARE(error.message(), u"Failed to restore from backup: Backup file checksum does not match"_s);
    QCOMPARE(rig.importProgress.size(), 2);
    QVERIFY(rig.settings.contains(u"importProgress"_s));
    // The damaged files must still be at the store's own path, byte for byte, so that another
    // recovery can be tried.
    rig.verifyEvidenceAt(rig.store.storePath());
    QVERIFY(rig.store.db().storeLoadResult().isCorrupted());
}

void TestDatabaseRecoveryService::rebuildMigratesTheCacheIntoAFreshStore()
{
    Rig rig;
    QList<Email> cached{test::StoreFixture::email(u"a"_s, account), test::StoreFixture::email(u"b"_s, account),
                        test::StoreFixture::email(u"c"_s, account)};
    // One email is out of the inbox, yet all three must be rebuilt: the cache is imported whole
    // and not filtered by inbox state.
    cached[1].inInbox = false;
    const QByteArray cache = cacheOf(cached);
    rig.settings.setData(u"categorizedEmails"_s, cache);
    // The settings claim that the migration was completed long ago. The rebuild must import the
    // cache all the same, and afterwards both values must be back as they are here.
    rig.settings.setBool(u"emailMigrationCompleted_v1"_s, true);
    rig.settings.setInteger(u"emailMigrationVersion"_s, 1);
    const DatabaseCorruption corruption = rig.damage(3);
    // Evidence of an earlier recovery in the same second is not overwritten.
    writeFile(rig.asidePath(), "earlier evidence");

    const Result result = rig.recover(Option::rebuildFromCache(), corruption);

    QCOMPARE(result, Result::rebuiltFromCache(3));
    QVERIFY(rig.store.db().storeLoadResult().isLoaded());
    QCOMPARE(rig.store.db().fetchEmailIds(account), (QSet<QString>{u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(contentOf(rig.asidePath()), QByteArray("earlier evidence"));
    // With the first name taken, the set goes to "-2.sqlite", and the companions follow that name
    // as "-2.sqlite-wal" and "-2.sqlite-shm".
    rig.verifyEvidenceAt(rig.asidePath().replace(u".sqlite"_s, u"-2.sqlite"_s));
    // The cache is only read, so it is still there should another rebuild be needed.
    QCOMPARE(rig.settings.data(u"categorizedEmails"_s), cache);
    QCOMPARE(rig.settings.boolValue(u"emailMigrationCompleted_v1"_s), true);
    QCOMPARE(rig.settings.integer(u"emailMigrationVersion"_s), 1);
    QVERIFY(rig.importProgress.isEmpty());
}

void TestDatabaseRecoveryService::rebuildReadsTheSealedCacheBesideTheSettings()
{
    // The second flag puts the settings document into the store's folder. folderBeside() needs
    // that, and its result is dereferenced below without a check.
    Rig rig(true, true);
    QHash<EmailKey, Email> cached;
    for (const QString& id : {u"a"_s, u"b"_s, u"c"_s})
        cached.insert(EmailKey{id, account}, test::StoreFixture::email(id, account));
    cached[EmailKey{u"b"_s, account}].inInbox = false;
    const MailCacheFiles files(*MailCacheFiles::folderBeside(rig.settings), rig.store.encryption());
    QVERIFY(files.write(cached));
    QVERIFY(!rig.settings.contains(u"categorizedEmails"_s));
    // Sealed files do not by themselves call for a migration, yet their emails are counted. The
    // rebuild therefore cannot rely on isMigrationNeeded() to learn whether there is a cache.
    QVERIFY(!rig.migration.isMigrationNeeded());
    QCOMPARE(rig.migration.getEmailCountInSettingsStore(), 3);
    // Three emails are cached and "b" was taken out of the inbox, which leaves 2.
    QCOMPARE(files.countCache()->inInbox, 2);
    const DatabaseCorruption corruption = rig.damage(3);

    const Result result = rig.recover(Option::rebuildFromCache(), corruption);

    QCOMPARE(result, Result::rebuiltFromCache(3));
    const QList<Email> rebuilt = test::waitForTask(rig.store.db().fetchAllEmails());
    QCOMPARE(rebuilt.size(), 3);
    for (const Email& email : rebuilt) {
        // Equal bodies show that the emails were unsealed from the files and can be read again
        // from the new store, not merely that three rows exist.
        QCOMPARE(email.body, cached.value(email.key()).body);
        QCOMPARE(email.inInbox, cached.value(email.key()).inInbox);
    }
}

void TestDatabaseRecoveryService::rebuildWithoutCacheTouchesNothing()
{
    Rig rig;
    const DatabaseCorruption corruption = rig.damage(0);
    const test::LogCapture log;

    const RecoveryError error = recoveryError(rig, Option::rebuildFromCache(), corruption);

    QCOMPARE(error.code(), RecoveryError::Code::noCacheDataAvailable);
    QCOMPARE(error.message(), u"No cached email data available for rebuild"_s);
    QVERIFY(log.messages().contains(u"Rebuilding database from 0 cached emails"_s));
    rig.verifyEvidenceAt(rig.store.storePath());
    // An empty cache has to be noticed before anything is moved: no copy is made, and the damaged
    // set stays where it was.
    QVERIFY(!QFile::exists(rig.asidePath()));
    QCOMPARE(rig.importProgress.size(), 2);
}

void TestDatabaseRecoveryService::rebuildWhoseMigrationFails()
{
    Rig rig(true);
    rig.settings.setData(u"categorizedEmails"_s, cacheOf({test::StoreFixture::email(u"a"_s, account)}));
    // Marked as completed beforehand, so that the check below can tell a mark that was withdrawn
    // from one that was never set.
    rig.settings.setBool(u"emailMigrationCompleted_v1"_s, true);
    rig.settings.setInteger(u"emailMigrationVersion"_s, 1);
    const DatabaseCorruption corruption = rig.damage(1);
    rig.store.passwords().lock(); // no body can be sealed now

    const RecoveryError error = recoveryError(rig, Option::rebuildFromCache(), corruption);

    QCOMPARE(error.code(), RecoveryError::Code::cacheBackfillFailed);
    QVERIFY2(error.message().startsWith(u"Failed to rebuild from cache: Failed to migrate batch 1: "_s),
             qPrintable(error.message()));
    QVERIFY(!rig.settings.contains(u"emailMigrationCompleted_v1"_s));
    // By now the damaged set has been put aside and the new store exists without rows, as the
    // first batch failed. The evidence is therefore looked for at the aside path and not at the
    // store's.
    QCOMPARE(rig.store.rowCount(), 0);
    rig.verifyEvidenceAt(rig.asidePath());
    QCOMPARE(rig.importProgress.size(), 2);
}

void TestDatabaseRecoveryService::startFresh_data()
{
    QTest::addColumn<int>("accounts");
    // Only zero or not zero matters to the test; the 2 matches the entries a new Rig starts with.
    QTest::addRow("with import progress") << 2;
    QTest::addRow("without import progress") << 0;
}

void TestDatabaseRecoveryService::startFresh()
{
    QFETCH(int, accounts);
    Rig rig(true);
    if (accounts == 0)
        rig.importProgress.clear();
    // The cache as an older settings document kept it, and in its own files.
    rig.settings.setData(u"categorizedEmails"_s, cacheOf({test::StoreFixture::email(u"a"_s, account)}));
    rig.settings.setData(u"processedEmailIds"_s, "[\"a\"]");
    const Email inFiles = test::StoreFixture::email(u"b"_s, account);
    QVERIFY(rig.cacheFiles().write({{inFiles.key(), inFiles}}));
    // Ids "a", "b" and "c" go to the settings, the cache files and the memory of `mail`, so old
    // mail left in any of these places would be found.
    const Email inMemory = test::StoreFixture::email(u"c"_s, account);
    rig.mail.setCategorizedEmails({{inMemory.key(), inMemory}});
    rig.mail.setProcessedEmailIds({u"c"_s});
    const DatabaseCorruption corruption = rig.damage(2);
    const test::LogCapture log;

    const Result result = rig.recover(Option::startFresh(), corruption);

    QCOMPARE(result, Result::startedFresh());
    QVERIFY(rig.store.db().storeLoadResult().isLoaded());
    QCOMPARE(rig.store.rowCount(), 0);
    rig.verifyEvidenceAt(rig.asidePath());
    QVERIFY(!rig.settings.contains(u"categorizedEmails"_s));
    QVERIFY(!rig.settings.contains(u"processedEmailIds"_s));
    QCOMPARE(rig.cacheFiles().readCache()->emails.size(), 0);
    QCOMPARE(rig.cacheFiles().readProcessedIds(), QSet<QString>());
    QVERIFY(rig.mail.categorizedEmails().isEmpty());
    QVERIFY(rig.mail.processedEmailIds().isEmpty());
    QVERIFY(rig.importProgress.isEmpty());
    // Holds for both rows: damage() writes this key even when the hash is empty, so it must go
    // although no reset is logged.
    QVERIFY(!rig.settings.contains(u"importProgress"_s));
    QVERIFY(log.messages().contains(u"Starting fresh \u2014 destroying corrupt store and creating empty database"_s));
    QCOMPARE(log.messages().filter(u"Reset import progress"_s).size(), accounts > 0 ? 1 : 0);
}

void TestDatabaseRecoveryService::startFreshRefusesAnotherFile()
{
    Rig rig;
    DatabaseCorruption corruption = rig.damage();
    const QString other = rig.store.folder().filePath(u"notes.sqlite"_s);
    writeFile(other, "someone else's file");
    // The description now names a file that is not the store's. The recovery must compare paths
    // before it replaces anything.
    corruption.storePath = other;

    const RecoveryError error = recoveryError(rig, Option::startFresh(), corruption);

    QCOMPARE(error.code(), RecoveryError::Code::storeRecreateFailed);
    QVERIFY2(error.message().startsWith(u"Failed to recreate database: Refusing to replace "_s),
             qPrintable(error.message()));
    QCOMPARE(contentOf(other), QByteArray("someone else's file"));
    rig.verifyEvidenceAt(rig.store.storePath());
    // The four files are the store, its two companions and notes.sqlite. A fifth would mean that a
    // copy was put aside before the refusal.
    QCOMPARE(QDir(rig.store.folder().path()).entryList(QDir::Files).size(), 4);
    QCOMPARE(rig.importProgress.size(), 2);
}

// The new store is there, but the cache would bring the old mail back: the
// user hears so and may start fresh again.
void TestDatabaseRecoveryService::startFreshThatCannotClearTheCache()
{
    Rig rig(true);
    // A folder standing where the cache file belongs makes the clearing fail, while the store
    // itself can still be replaced.
    QVERIFY(QDir().mkpath(rig.cacheFiles().cachePath())); // no file can take its place
    const DatabaseCorruption corruption = rig.damage();

    const RecoveryError error = recoveryError(rig, Option::startFresh(), corruption);

    QCOMPARE(error.code(), RecoveryError::Code::cacheClearFailed);
    QCOMPARE(error.message(), u"The new database is empty, but the local email cache could not be cleared. "
                              u"Try Start Fresh again."_s);
    QVERIFY(rig.store.db().storeLoadResult().isLoaded());
    // Import progress is reset only after the cache has been cleared, so a failure at that step
    // keeps both entries.
    QCOMPARE(rig.importProgress.size(), 2);
}

QM_TEST_MAIN(TestDatabaseRecoveryService)

} // namespace tst_databaserecoveryservice
#include "tst_databaserecoveryservice.moc"
