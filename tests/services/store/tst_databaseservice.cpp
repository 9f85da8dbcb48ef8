/*
 * Tests how a DatabaseService opens, checks, replaces and gives up its store file. Most tests put
 * chosen bytes at the fixture's store path, call a lifecycle method and read storeLoadResult(),
 * often comparing the file's bytes before and after. The service opens a store once and keeps the
 * result until a reload or a recreation replaces it, so a file has to be written before the call
 * that is meant to read it. The last tests cover damage reported while a store is in use, the
 * separate store of a test host and the shared instance.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "core/SharedDefault.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"
#include "services/store/StoreFile.h"
#include "services/store/StoreLifecycleError.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <sqlite3.h>

namespace tst_databaseservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives an empty array. The "missing" row of the validation test
// relies on this: it compares empty with empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

using test::writeFile;

// A store of this program, closed, at `path`.
void makeStore(const QString& path)
{
    // Constructing the container creates the store, and its destruction at the end of this
    // function closes the file, so callers can open or alter it straight away.
    PersistentContainer container(path);
    QVERIFY(container.isLoaded());
}

} // namespace

class TestDatabaseService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstAccessLoadsTheStoreOnce();
    void unusableStoreIsReportedAndKept_data();
    void unusableStoreIsReportedAndKept();
    void validateStoreRecognisesOnlyStores_data();
    void validateStoreRecognisesOnlyStores();
    void destroyAndRecreateLeavesAnEmptyStore();
    void reloadFailsOnADamagedFileAndRecoversOnAGoodOne();
    void lifecycleFailuresKeepTheirDomainAndCodes();
    void droppingTheContainerKeepsTheLoadResult();
    void damageCountsOnlyInTheStoreItWasMetIn();
    void testHostKeepsTheStoreToItself();
    void contextInstallsTheSharedInstance();
};

void TestDatabaseService::firstAccessLoadsTheStoreOnce()
{
    test::StoreFixture f;
    f.db().ensureStoreLoaded();
    PersistentContainer* first = &f.db().persistentContainer();
    f.db().ensureStoreLoaded();
    // Comparing addresses shows that the second call kept the open container instead of building
    // another.
    QCOMPARE(&f.db().persistentContainer(), first);
    QVERIFY(f.db().storeLoadResult().isLoaded());
    QVERIFY(QFile::exists(f.storePath()));
    QCOMPARE(f.rowCount(), 0);
}

void TestDatabaseService::unusableStoreIsReportedAndKept_data()
{
    QTest::addColumn<bool>("newerVersion");
    QTest::addRow("text file") << false;
    QTest::addRow("store of a newer version") << true;
}

void TestDatabaseService::unusableStoreIsReportedAndKept()
{
    QFETCH(bool, newerVersion);
    test::StoreFixture f;
    if (newerVersion) {
        makeStore(f.storePath());
        // The connection is a temporary and closes at the end of this statement, before the bytes
        // are read for comparison. The file is a sound store apart from its version number, so
        // only the version can be the reason for refusing it.
        SqliteConnection::open(f.storePath(), SqliteConnection::OpenMode::readWrite).setUserVersion(99);
    } else {
        writeFile(f.storePath(), "Dear diary,\nthis is not a database.\n");
    }
    const QByteArray before = contentOf(f.storePath());

    f.db().ensureStoreLoaded();

    const StoreLoadResult& result = f.db().storeLoadResult();
    QVERIFY(result.isCorrupted());
    QCOMPARE(result.storePath(), f.storePath());
    QVERIFY(result.error().has_value());
    QCOMPARE(contentOf(f.storePath()), before);
    // Opening a database in write-ahead mode can leave companion files beside it. Refusing a store
    // must leave none.
    for (const QString& companion : StoreFile::companionPaths(f.storePath()))
        QVERIFY(!QFile::exists(companion));
    // Operations fail with an error instead of touching the file.
    QVERIFY_THROWS_EXCEPTION(Error, f.db().saveEmail(test::StoreFixture::email(u"m"_s, QUuid::createUuid())));
    QCOMPARE(contentOf(f.storePath()), before);
}

void TestDatabaseService::validateStoreRecognisesOnlyStores_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("logLine");

    // Each log line is only the beginning of the expected message, because the path that follows
    // is not known until the test runs.
    QTest::addRow("missing") << u"missing"_s << false << u"validateStore: file does not exist at"_s;
    QTest::addRow("shorter than the header")
        << u"short"_s << false << u"validateStore: file is not a SQLite database"_s;
    QTest::addRow("plain SQLite database") << u"plain"_s << false << u"validateStore: cannot read Core Data metadata"_s;
    QTest::addRow("metadata without either key")
        << u"noKeys"_s << false << u"validateStore: file lacks Core Data metadata"_s;
    // One of the two metadata keys is enough to recognise a store; only when both are gone is the
    // file turned down.
    QTest::addRow("store type only") << u"typeOnly"_s << true << u"validateStore: Core Data metadata verified"_s;
    QTest::addRow("store") << u"store"_s << true << u"validateStore: Core Data metadata verified"_s;
}

// Builds the file named by the row, then checks the verdict, the logged reason and that validating
// did not alter the file. The "missing" row matches no branch, so no file is made for it.
void TestDatabaseService::validateStoreRecognisesOnlyStores()
{
    QFETCH(QString, fixture);
    QFETCH(bool, valid);
    QFETCH(QString, logLine);
    test::StoreFixture f;
    const QString path = f.folder().filePath(u"candidate.sqlite"_s);
    if (fixture == u"short") {
        // These 9 bytes are a true beginning of the 16-byte SQLite header. A check that compared
        // only as many bytes as it could read would wrongly accept them.
        writeFile(path, "SQLite fo");
    } else if (fixture == u"plain") {
        SqliteConnection::open(path, SqliteConnection::OpenMode::readWriteCreate).execute(u"CREATE TABLE t (x)"_s);
    } else if (fixture == u"store" || fixture == u"typeOnly" || fixture == u"noKeys") {
        makeStore(path);
        SqliteConnection db = SqliteConnection::open(path, SqliteConnection::OpenMode::readWrite);
        // "typeOnly" loses just the version hashes. "noKeys" passes through both deletions and
        // keeps an empty StoreMetadata table, unlike "plain", which has no such table at all.
        if (fixture != u"store")
            db.execute(u"DELETE FROM StoreMetadata WHERE key = 'NSStoreModelVersionHashes'"_s);
        if (fixture == u"noKeys")
            db.execute(u"DELETE FROM StoreMetadata"_s);
    }
    // Read only after the connections above have closed, so that nothing of theirs is still
    // waiting to be written to the file.
    const QByteArray before = contentOf(path);
    const test::LogCapture log;

    QCOMPARE(f.db().validateStore(path), valid);

    QCOMPARE(contentOf(path), before);
    // Only messages that name this candidate count, so lines about other files cannot satisfy the
    // check.
    const QStringList logged = log.messages().filter(path);
    QVERIFY2(std::any_of(logged.begin(), logged.end(), [&](const QString& m) { return m.startsWith(logLine); }),
             qPrintable(logLine));
}

void TestDatabaseService::destroyAndRecreateLeavesAnEmptyStore()
{
    test::StoreFixture f;
    writeFile(f.storePath(), "garbage");
    f.db().ensureStoreLoaded();
    QVERIFY(f.db().storeLoadResult().isCorrupted());

    f.db().destroyAndRecreateStore(f.storePath());

    QVERIFY(f.db().storeLoadResult().isLoaded());
    for (const QString& table :
         {u"EmailEntity"_s, u"TaskEntity"_s, u"NewsletterSenderEntity"_s, u"BulkOperationEntity"_s})
        QCOMPARE(f.scalar(u"SELECT count(*) FROM "_s + table), u"0"_s);
    // Saving without another load call shows that the recreated store is already open for use.
    f.db().saveEmail(test::StoreFixture::email(u"m"_s, QUuid::createUuid()));
    QCOMPARE(f.rowCount(), 1);
}

void TestDatabaseService::reloadFailsOnADamagedFileAndRecoversOnAGoodOne()
{
    test::StoreFixture f;
    const QUuid account = QUuid::createUuid();
    f.db().saveEmail(test::StoreFixture::email(u"m"_s, account));
    f.db().reloadPersistentContainer(); // closes the file, as a restore does before replacing it
    // The bytes are taken after closing because a saved row may until then exist only in the
    // write-ahead log, and the copy would lack it.
    const QByteArray good = contentOf(f.storePath());
    writeFile(f.storePath(), QByteArray(8192, 'x'));

    try {
        f.db().reloadStore();
        QFAIL("a damaged file must not load");
    } catch (const Error& error) {
        // Callers can recognise the failure by domain and code, so these values must stay as they
        // are.
        QCOMPARE(error.domain(), u"DatabaseService"_s);
        QCOMPARE(error.code(), -2);
        QCOMPARE(error.message(), u"Failed to reload persistent store"_s);
    }
    QVERIFY(f.db().storeLoadResult().isCorrupted());

    writeFile(f.storePath(), good);
    // The same service object recovers: a failed reload does not bar a later one once a good file
    // is in place.
    f.db().reloadStore();
    QVERIFY(f.db().storeLoadResult().isLoaded());
    QCOMPARE(f.db().fetchEmailIds(account), QSet<QString>{u"m"_s});
}

void TestDatabaseService::lifecycleFailuresKeepTheirDomainAndCodes()
{
    test::StoreFixture f;
    const QString other = QFileInfo(f.storePath()).dir().filePath(u"notes.sqlite"_s);
    // notes.sqlite does not even exist. The refusal depends on the path alone, not on what is
    // found there.
    const auto refused = test::captureError<StoreLifecycleError>([&] { f.db().destroyAndRecreateStore(other); });
    QVERIFY(refused);
    QCOMPARE(refused->code(), StoreLifecycleError::Code::notTheStoreFile);
    QCOMPARE(refused->domain(), u"DatabaseService"_s);
    // StoreLifecycleError has a code() of its own that returns the enum and hides the base
    // class's. The numeric code has to be asked for through Error.
    QCOMPARE(refused->Error::code(), -4);
    QCOMPARE(refused->message(),
             u"Refusing to replace %1: it is not the store's file (%2)"_s.arg(other, f.storePath()));

    writeFile(f.storePath(), "garbage");
    PersistentContainer damaged(f.storePath());
    QVERIFY(!damaged.isLoaded());
    // A container that failed to load can still be constructed and questioned; it throws only when
    // its connection is requested, and the message then carries the cause of the failed load.
    const auto notOpen = test::captureError<StoreLifecycleError>([&] { (void)damaged.connection(); });
    QVERIFY(notOpen);
    QCOMPARE(notOpen->domain(), u"DatabaseService"_s);
    QCOMPARE(notOpen->Error::code(), -3);
    QCOMPARE(notOpen->message(), u"The local store is not open: "_s + damaged.loadError()->message());
}

void TestDatabaseService::droppingTheContainerKeepsTheLoadResult()
{
    test::StoreFixture f;
    f.db().reloadPersistentContainer();
    QVERIFY(f.db().storeLoadResult().isLoaded());

    writeFile(f.storePath(), "garbage");
    // The garbage is noticed because the container was dropped; one that was still open would have
    // been kept and the new bytes never read.
    f.db().ensureStoreLoaded();
    QVERIFY(f.db().storeLoadResult().isCorrupted());
    f.db().reloadPersistentContainer();
    // Dropping the container must not wipe out the verdict, or a damaged store would look usable
    // again.
    QVERIFY(f.db().storeLoadResult().isCorrupted());
}

// Only damage ends the store's use, and only in the store it was met in: a
// report that arrives once the store was replaced (a check still running
// while the user recovered) leaves the new store alone.
void TestDatabaseService::damageCountsOnlyInTheStoreItWasMetIn()
{
    test::StoreFixture f;
    DatabaseService& db = f.db();
    db.ensureStoreLoaded();
    int heard = 0;
    db.setDamageListener([&heard] { ++heard; });
    // An observer belongs to the store that was open when it was obtained. This one is taken
    // before the reload and the next one after it, so they stand for the old and the new store.
    const SqliteErrorObserver replaced = db.damageObserver();
    db.reloadStore();
    const SqliteErrorObserver current = db.damageObserver();
    // A broken constraint and a locked database are everyday errors that say nothing about the
    // file's condition, so they must not end the store's use even when they come from the current
    // store.
    current(SqliteError(SQLITE_CONSTRAINT_UNIQUE, u"UNIQUE constraint failed"_s));
    current(SqliteError(SQLITE_BUSY, u"database is locked"_s));
    replaced(SqliteError(SQLITE_CORRUPT, u"met in the store before"_s));
    bool settled = false;
    // Checking `heard` straight away would prove little, as a notice could still be waiting in the
    // event queue. This call is queued behind it, so once `settled` is true an earlier notice has
    // been delivered.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&settled] { settled = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(settled);
    QCOMPARE(heard, 0);
    QVERIFY(db.storeLoadResult().isLoaded());
    const QUuid account = QUuid::createUuid();
    db.saveEmail(test::StoreFixture::email(u"m1"_s, account));

    // Two reports of damage in a row must lead to one notice, and the first is the one kept: the
    // result holds SQLITE_NOTADB and not the later SQLITE_CORRUPT_INDEX.
    current(SqliteError(SQLITE_NOTADB, u"file is not a database"_s));
    current(SqliteError(SQLITE_CORRUPT_INDEX, u"database disk image is malformed"_s));

    QTRY_COMPARE(heard, 1);
    QVERIFY(db.storeLoadResult().isCorrupted());
    QCOMPARE(db.storeLoadResult().error()->code(), SQLITE_NOTADB);
    // From here on reads and writes are both refused, although "m1" could be saved a moment ago.
    QVERIFY_THROWS_EXCEPTION(StoreLifecycleError, db.saveEmail(test::StoreFixture::email(u"m2"_s, account)));
    QVERIFY_THROWS_EXCEPTION(StoreLifecycleError, (void)db.fetchEmailIds(account));
}

void TestDatabaseService::testHostKeepsTheStoreToItself()
{
    test::StoreFixture f;
    writeFile(f.storePath(), "garbage");
    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator authenticator;
    SettingsStore settings;
    ApplicationPasswordService passwords(keychain, authenticator, settings, true);
    EncryptionService encryption(passwords, true);
    // The service is given the path of the garbage file, but as a test host it must choose another
    // path and leave that file alone.
    DatabaseService service(encryption, f.storePath(), true);

    service.ensureStoreLoaded();
    QVERIFY(service.storeLoadResult().isLoaded());
    QVERIFY(service.storePath() != f.storePath());
    const QUuid account = QUuid::createUuid();
    service.saveEmail(test::StoreFixture::email(u"m"_s, account));
    service.reloadStore();
    // In a test host neither the reload nor the recreation discards rows: the one email saved
    // before them is still found. In the ordinary service, recreating empties the store.
    service.destroyAndRecreateStore(service.storePath());
    QCOMPARE(service.fetchEmailIds(account).size(), 1);
    QCOMPARE(contentOf(f.storePath()), QByteArray("garbage"));
}

void TestDatabaseService::contextInstallsTheSharedInstance()
{
    {
        // The block limits the context's life. References to the shared instance must not be used
        // after it, because the instance is uninstalled together with the context.
        test::TestAppContext app;
        QVERIFY(app.context().isTestHost());
        DatabaseService& shared = DatabaseService::shared();
        QCOMPARE(&DatabaseService::shared(), &shared);
        QCOMPARE(&shared, &app.context().databaseService());
        QVERIFY(shared.isTestEnvironment());
        QVERIFY(shared.storePath() != DatabaseService::defaultStorePath());
    }
    QVERIFY(!SharedDefault<DatabaseService>::isInstalled());
    // The default path can be asked for without any instance; the call comes after the context has
    // gone.
    QVERIFY(DatabaseService::defaultStorePath().endsWith(u"/Quillmarsh/QuillmarshModel.sqlite"_s));
}

QM_TEST_MAIN(TestDatabaseService)

} // namespace tst_databaseservice
#include "tst_databaseservice.moc"
