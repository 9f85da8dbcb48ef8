#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "state/StartupRig.h"
#include "store/StoreFixture.h"

#include "core/UuidText.h"
#include "core/WorkerPool.h"
#include "models/BulkOperation.h"
#include "models/EmailTask.h"
#include "models/NewsletterSender.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"
#include "services/security/ApplicationPasswordError.h"
#include "services/store/DatabaseRecoveryService.h"
#include "services/store/MailCacheFiles.h"
#include "services/store/StoreLifecycleError.h"
#include "services/sync/SyncStateTable.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/ColdStartTokenRefresh.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tst_startupsequence {

using namespace qm;
using namespace Qt::StringLiterals;
using test::StartupRig;

namespace {

enum class Halt { cancelledUnlock, failedUnlock, failedKeySetUp, unreadableKeyring, damagedStore };

// How the cached categories come in at start-up: held back until the store's
// newest messages are read, at once, or not at all.
enum class CacheRead { heldBack, atOnce, unreadable, truncated };

const QByteArray damagedBytes = "This is no SQLite database, only text where the store should be.";

QString fixture(const QString& name)
{
    return QStringLiteral(QM_TEST_DATA_DIR) + u'/' + name;
}

// Whether `lines` holds a line starting with each of `expected`, in that order.
bool inOrder(const QStringList& lines, const QStringList& expected)
{
    qsizetype at = 0;
    for (const QString& prefix : expected) {
        while (at < lines.size() && !lines[at].startsWith(prefix))
            ++at;
        if (at == lines.size()) {
            qWarning("missing or out of order: %s", qPrintable(prefix));
            return false;
        }
        ++at;
    }
    return true;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Three cached messages as an earlier version kept them in the settings:
// one out of the inbox, one whose inbox state is unknown.
void storeLegacyCache(SettingsStore& settings, const QUuid& account)
{
    QJsonObject cache;
    for (const QString& id : {u"c1"_s, u"c2"_s, u"c3"_s}) {
        Email email = test::StoreFixture::email(id, account);
        email.inInbox = id == u"c1" ? std::optional(false) : id == u"c2" ? std::nullopt : std::optional(true);
        cache.insert(id, email.toJson());
    }
    settings.setData(u"categorizedEmails"_s, QJsonDocument(cache).toJson(QJsonDocument::Compact));
}

EmailTask taskFor(const QString& emailId, const QUuid& account, const std::optional<QString>& subject = std::nullopt)
{
    EmailTask task;
    task.id = QUuid::createUuid();
    task.emailId = emailId;
    task.providerAccountId = account;
    task.createdDate = StartupRig::start;
    task.modifiedDate = StartupRig::start;
    task.emailSubject = subject;
    return task;
}

QStringList taskEmailIds(const QList<EmailTask>& tasks)
{
    QStringList ids;
    for (const EmailTask& task : tasks)
        ids.append(task.emailId);
    ids.sort();
    return ids;
}

BulkOperation bulkOperation(BulkOperationStatus status, const QDateTime& created)
{
    BulkOperation operation;
    operation.id = QUuid::createUuid();
    operation.status = status;
    operation.totalCount = 1;
    operation.pendingEmailIds = {u"m"_s};
    operation.createdDate = created;
    operation.lastUpdatedDate = created;
    return operation;
}

// 300 messages of `account` in the store, which is then closed and has the
// page of its last message rows overwritten.
test::StoreFixture::PageDamage damageStoredMail(StartupRig& rig, const QUuid& account)
{
    QList<Email> emails;
    for (int i = 0; i < 300; ++i) {
        Email email = test::StoreFixture::email(u"m%1"_s.arg(i), account);
        email.body = u"Body of message %1. "_s.arg(i).repeated(8);
        emails.append(email);
    }
    rig.database.saveBatch(emails);
    rig.database.reloadPersistentContainer();
    return test::StoreFixture::damageLastRowsPage(rig.storePath(), u"EmailEntity"_s);
}

// The primary code SQLite gives a read of every message row.
int readAllMail(const QString& storePath)
{
    try {
        SqliteConnection connection = PersistentContainer::openInspectionConnection(storePath);
        SqliteStatement rows = connection.prepare(u"SELECT * FROM EmailEntity"_s);
        while (rows.step()) {
        }
    } catch (const SqliteError& error) {
        return error.primaryCode();
    }
    return SQLITE_OK;
}

} // namespace

class TestStartupSequence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void haltsEarly_data();
    void haltsEarly();
    void retryFromTheLockScreenRunsAgainFromTheStart();
    void theLockScreenFollowsTheTextScale();
    void resumeAfterRecoveryFollowsTheStore();
    void startFreshBringsNoCachedMailBack();
    void firstLaunchSetsUpTheKeyWithoutAPrompt();
    void nothingTakesASignInBeforeTheAccountsAreBack_data();
    void nothingTakesASignInBeforeTheAccountsAreBack();
    void storedMailAndTasksDoNotWaitForTheNetwork();
    void leftoverBackupFoldersHoldBackOnlyBackgroundWork();
    void cachedCategoriesAreReadBehindTheLoadingScreen();
    void storedMailIsShownMergedWithTheCache_data();
    void storedMailIsShownMergedWithTheCache();
    void sendersAndOrphanedTasks_data();
    void sendersAndOrphanedTasks();
    void bulkHistoryIsTidied_data();
    void bulkHistoryIsTidied();
    void unfinishedBulkRunsAreOfferedAfterTheCleanUp();
    void anAccountAnImportLeftOutGoesWholeAtTheNextStart_data();
    void anAccountAnImportLeftOutGoesWholeAtTheNextStart();
    void damageInsideALoadingStoreHaltsForRecovery_data();
    void damageInsideALoadingStoreHaltsForRecovery();
    void damageMetLaterAsksForRecoveryOnce_data();
    void damageMetLaterAsksForRecoveryOnce();
};

void TestStartupSequence::haltsEarly_data()
{
    QTest::addColumn<Halt>("halt");
    QTest::addColumn<QStringList>("steps");

    QTest::addRow("cancelled unlock") << Halt::cancelledUnlock
                                      << QStringList{u"NetworkMonitor started"_s, u"Failed to unlock application: "_s};
    QTest::addRow("wrong password") << Halt::failedUnlock
                                    << QStringList{u"NetworkMonitor started"_s, u"Failed to unlock application: "_s};
    QTest::addRow("first-launch key not saved")
        << Halt::failedKeySetUp
        << QStringList{u"NetworkMonitor started"_s, u"First launch: Setting up application password"_s,
                       u"Failed to setup application password: "_s};
    QTest::addRow("keyring answers neither key nor none")
        << Halt::unreadableKeyring << QStringList{u"NetworkMonitor started"_s, u"Failed to unlock application: "_s};
    QTest::addRow("damaged store") << Halt::damagedStore
                                   << QStringList{u"NetworkMonitor started"_s, u"Application unlocked successfully"_s,
                                                  u"Core Data corruption detected during initialization. "
                                                  u"Halting startup for user recovery."_s};
}

void TestStartupSequence::haltsEarly()
{
    QFETCH(Halt, halt);
    QFETCH(QStringList, steps);
    StartupRig rig;
    const QUuid account = QUuid::createUuid();
    if (halt != Halt::failedKeySetUp) {
        rig.setUpMasterKey();
        rig.passwords.lock();
    }
    rig.storeAccounts({StartupRig::account(u"ada@example.com"_s)});
    const QByteArray masterKey = rig.keychain.item(u"masterKey"_s).value_or(QByteArray());
    switch (halt) {
    case Halt::cancelledUnlock:
        rig.owner.enqueue(OwnerAuthenticationResult::cancelledByUser());
        break;
    case Halt::failedUnlock:
        rig.owner.enqueue(OwnerAuthenticationResult::failedWith(u"Authentication failure"_s));
        break;
    case Halt::failedKeySetUp:
        rig.keychain.failNext(MemoryKeychain::Operation::write, KeychainStatus::notAvailable);
        break;
    case Halt::unreadableKeyring:
        rig.keychain.failNext(MemoryKeychain::Operation::read, KeychainStatus::authFailed);
        break;
    case Halt::damagedStore:
        writeFile(rig.storePath(), damagedBytes);
        storeLegacyCache(rig.settings, account);
        rig.backups.setManifestFile(fixture(u"backup/manifest.json"_s));
        break;
    }
    test::LogCapture log;
    QSignalSpy unlocking(rig.state->processing(), &ProcessingState::isUnlockingChanged);

    rig.loadSettings();

    const ProcessingState& processing = *rig.state->processing();
    QVERIFY(inOrder(log.messages(), steps));
    QVERIFY(!processing.isUnlocking());
    QVERIFY(rig.state->accounts()->accounts().isEmpty());
    QVERIFY(!log.contains(u"general"_s, u"Settings loaded successfully"_s));
    // The key is never replaced on a failure.
    QCOMPARE(rig.keychain.item(u"masterKey"_s).value_or(QByteArray()), masterKey);
    if (halt != Halt::damagedStore) {
        QVERIFY(processing.unlockError());
        QVERIFY(!processing.databaseCorruption());
        QVERIFY(!QFile::exists(rig.storePath()));
        // Set up fails before the unlock begins; an unlock failure ends it.
        QCOMPARE(unlocking.size(), halt == Halt::cancelledUnlock || halt == Halt::failedUnlock ? 2 : 0);
        return;
    }
    QVERIFY(!processing.unlockError());
    QCOMPARE(contentOf(rig.storePath()), damagedBytes);
    const std::optional<DatabaseCorruption>& corruption = processing.databaseCorruption();
    QVERIFY(corruption);
    QCOMPARE(corruption->storePath, rig.storePath());
    QCOMPARE(corruption->cacheEmailCount, 3);
    QCOMPARE(corruption->cacheInboxCount, 2);
    QStringList backups;
    for (const BackupMetadata& backup : corruption->availableBackups)
        backups.append(backup.filename);
    QCOMPARE(backups,
             (QStringList{u"2025-03-08T09-30-00-7c3d8f4e.qmbackup"_s, u"2025-03-08T09-30-00-9e5fa160.qmbackup"_s,
                          u"2025-03-05T02-00-00-1f2a3b4c.qmbackup"_s, u"2025-03-01T02-00-00-5a1b6e2c.qmbackup"_s}));
}

void TestStartupSequence::retryFromTheLockScreenRunsAgainFromTheStart()
{
    StartupRig rig;
    rig.setUpMasterKey();
    rig.passwords.lock();
    rig.owner.enqueue(OwnerAuthenticationResult::cancelledByUser());
    rig.loadSettings();
    QVERIFY(rig.state->processing()->unlockError());
    test::LogCapture log;
    QSignalSpy errors(rig.state->processing(), &ProcessingState::unlockErrorChanged);

    test::waitForTask(rig.sequence->retryUnlock());

    QCOMPARE(errors.size(), 1); // cleared, and not set again
    QVERIFY(!rig.state->processing()->unlockError());
    QCOMPARE(rig.owner.callCount(), 2);
    QCOMPARE(rig.network.startCount(), 1);
    QVERIFY(inOrder(log.messages(), {u"Application unlocked successfully"_s, u"Settings loaded successfully"_s}));
    QVERIFY(QFile::exists(rig.storePath()));
}

// The lock screen stands in for the main window before the settings are
// read: it is drawn at the stored text size all the same.
void TestStartupSequence::theLockScreenFollowsTheTextScale()
{
    StartupRig rig;
    rig.setUpMasterKey();
    rig.passwords.lock();
    rig.settings.setReal(u"textScaleFactor"_s, 1.5);
    rig.owner.enqueue(OwnerAuthenticationResult::cancelledByUser());
    const Preferences& preferences = *rig.state->preferences();
    QList<double> scaleWhileUnlocking;
    connect(rig.state->processing(), &ProcessingState::isUnlockingChanged, this,
            [&] { scaleWhileUnlocking.append(preferences.textScaleFactor()); });

    rig.loadSettings();

    QVERIFY(rig.state->processing()->unlockError());
    QCOMPARE(scaleWhileUnlocking, (QList<double>{1.5, 1.5}));
}

void TestStartupSequence::firstLaunchSetsUpTheKeyWithoutAPrompt()
{
    StartupRig rig;
    test::LogCapture log;

    rig.loadSettings();

    QCOMPARE(rig.owner.callCount(), 0);
    QVERIFY(rig.keychain.item(u"masterKey"_s));
    QVERIFY(QFile::exists(rig.storePath()));
    QVERIFY(rig.state->mail()->emails().isEmpty());
    QVERIFY(!rig.state->processing()->unlockError());
    QVERIFY(inOrder(log.messages(), {u"NetworkMonitor started"_s, u"First launch: Setting up application password"_s,
                                     u"Application unlocked successfully"_s, u"Migration check: needed=false"_s,
                                     u"Settings loaded successfully"_s}));
    QVERIFY(!log.contains(u"general"_s, u"Loading emails from database..."_s));
}

void TestStartupSequence::nothingTakesASignInBeforeTheAccountsAreBack_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("startsUp");
    QTest::addRow("first launch") << u"first"_s << true;
    QTest::addRow("with a stored account") << u"stored"_s << true;
    QTest::addRow("unlock cancelled") << u"cancelled"_s << false;
    QTest::addRow("damaged store") << u"damaged"_s << false;
}

// From before the keyring is first asked (on a first launch it may answer
// seconds late) until the key is unlocked and the stored accounts are back,
// the state says it is starting up, so that no screen takes a sign-in whose
// token could not be sealed or that the restored list would replace. A run
// that stops early leaves it so, for the lock or recovery screen.
void TestStartupSequence::nothingTakesASignInBeforeTheAccountsAreBack()
{
    QFETCH(QString, start);
    QFETCH(bool, startsUp);
    StartupRig rig;
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    if (start != u"first") {
        rig.setUpMasterKey();
        rig.storeAccounts({ada});
        rig.storeRefreshToken(ada, u"refresh-ada"_s);
    }
    if (start == u"cancelled") {
        rig.passwords.lock();
        rig.owner.enqueue(OwnerAuthenticationResult::cancelledByUser());
    }
    if (start == u"damaged")
        writeFile(rig.storePath(), damagedBytes);
    ProcessingState& processing = *rig.state->processing();
    // Each change: the new value, the keyring calls the run made and the accounts listed by then.
    const int callsBefore = rig.keychain.totalCallCount();
    QList<std::tuple<bool, int, qsizetype>> changes;
    connect(&processing, &ProcessingState::isStartingUpChanged, this, [&] {
        changes.append({processing.isStartingUp(), rig.keychain.totalCallCount() - callsBefore,
                        rig.state->accounts()->accounts().size()});
    });

    rig.loadSettings();

    QVERIFY(!changes.isEmpty());
    QCOMPARE(std::get<0>(changes.first()), true);
    QCOMPARE(std::get<1>(changes.first()), 0);
    QCOMPARE(processing.isStartingUp(), !startsUp);
    if (!startsUp) {
        QCOMPARE(changes.size(), 1);
        return;
    }
    QCOMPARE(changes.size(), 2);
    QVERIFY(rig.passwords.isApplicationUnlocked());
    QCOMPARE(std::get<2>(changes.last()), start == u"stored" ? 1 : 0);
}

void TestStartupSequence::storedMailAndTasksDoNotWaitForTheNetwork()
{
    using namespace std::chrono_literals;
    // The identity platform takes its time; each request gives up on its own, late enough that a loaded
    // machine has read the stored mail long before.
    StartupRig rig([](AuthenticationService::Options& options) { options.requestTimeout = 3s; });
    test::FakeResponse stalled =
        test::FakeResponse::json(test::FakeIdentityServer::tokenJson(u"a"_s, std::nullopt, 3600));
    stalled.delay = 60s;
    rig.identity.setRefreshAnswer(stalled);
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    rig.storeAccounts({ada});
    rig.storeRefreshToken(ada, u"refresh-ada"_s);
    rig.database.saveBatch({test::StoreFixture::email(u"m1"_s, ada.id), test::StoreFixture::email(u"m2"_s, ada.id)});
    EmailTask task;
    task.id = QUuid::createUuid();
    task.emailId = u"m1"_s;
    task.providerAccountId = ada.id;
    task.createdDate = StartupRig::start;
    task.modifiedDate = StartupRig::start;
    rig.tasks.saveTask(task);
    test::LogCapture log;
    QSignalSpy refreshed(&rig.sequence->tokenRefresh(), &ColdStartTokenRefresh::coldStartFinished);

    rig.loadSettings();

    QVERIFY(refreshed.isEmpty());
    QCOMPARE(rig.state->mail()->emails().size(), 2);
    QCOMPARE(rig.state->tasks()->tasks().size(), 1);
    QVERIFY(inOrder(log.messages(), {u"NetworkMonitor started"_s, u"Application unlocked successfully"_s,
                                     u"Migration check: needed=false"_s, u"Loaded refresh token for: ada@example.com"_s,
                                     u"Cold start: refreshing tokens for 1 account(s)"_s,
                                     u"Loading emails from database..."_s, u"Settings loaded successfully"_s}));

    QVERIFY(refreshed.wait(30000));
    QVERIFY(log.contains(u"authentication"_s, u"Cold start: no network for ada@example.com, will retry when online"_s));
    QCOMPARE(rig.sequence->tokenRefresh().accountsPendingTokenRefresh(), QSet<QUuid>{ada.id});
}

// Removing what a backup cut off by a quit left behind can take a while:
// the mail does not wait for it; background work does.
void TestStartupSequence::leftoverBackupFoldersHoldBackOnlyBackgroundWork()
{
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    rig.storeAccounts({ada});
    rig.database.saveBatch({test::StoreFixture::email(u"m1"_s, ada.id)});
    rig.backups.holdLeftoverRemoval();
    test::LogCapture log;
    QSignalSpy completed(rig.sequence.get(), &StartupSequence::completed);

    QCoro::Task<void> starting = rig.sequence->loadSettings();

    QTRY_VERIFY(log.contains(u"general"_s, u"Settings loaded successfully"_s));
    QCOMPARE(rig.state->mail()->emails().size(), 1);
    QVERIFY(!rig.state->mail()->isLoadingFromDatabase());
    QVERIFY(completed.isEmpty());
    rig.backups.releaseLeftoverRemoval();
    test::waitForTask(std::move(starting));
    QVERIFY(rig.backups.leftoverRemovalEnded());
    QCOMPARE(completed.size(), 1);
}

// The cache is read before the stored mail; meanwhile a restored account
// with mail on its way must not be shown as one without any.
void TestStartupSequence::cachedCategoriesAreReadBehindTheLoadingScreen()
{
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    rig.storeAccounts({ada});
    const Email stored = test::StoreFixture::email(u"m1"_s, ada.id);
    rig.database.saveBatch({stored});
    Email cached = stored;
    cached.category = u"Newsletter"_s;
    QVERIFY(MailCacheFiles(rig.folder.path(), rig.encryption).write(QHash<EmailKey, Email>{{cached.key(), cached}}));
    MailState* mail = rig.state->mail();
    QList<bool> loadingWhenCacheRead;
    QList<QString> messageWhenCacheRead;
    QObject::connect(mail, &MailState::categorizedEmailsChanged, mail, [&] {
        loadingWhenCacheRead.append(mail->isLoadingFromDatabase());
        messageWhenCacheRead.append(mail->loadingMessage());
    });

    rig.loadSettings();

    // The first change is the cache read; the reload's own follow.
    QVERIFY(!loadingWhenCacheRead.isEmpty());
    QVERIFY(loadingWhenCacheRead.constFirst());
    QVERIFY(!messageWhenCacheRead.constFirst().isEmpty());
    QVERIFY(!mail->isLoadingFromDatabase());
    QCOMPARE(mail->emails().size(), 1);
    QVERIFY(mail->emails().constFirst().category == u"Newsletter"_s);
}

void TestStartupSequence::storedMailIsShownMergedWithTheCache_data()
{
    QTest::addColumn<CacheRead>("read");

    QTest::addRow("cache read after the store's") << CacheRead::heldBack;
    QTest::addRow("cache read at once") << CacheRead::atOnce;
    QTest::addRow("cache unreadable") << CacheRead::unreadable;
    QTest::addRow("cache cut short") << CacheRead::truncated;
}

// More than a screenful is stored, so the newest rows are shown first. The
// newest stored message has its category only in the cache, and the cache
// alone holds a message newer still: every list shown has both, and the
// loading screen stays up until there is one.
void TestStartupSequence::storedMailIsShownMergedWithTheCache()
{
    QFETCH(CacheRead, read);
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    rig.storeAccounts({ada});
    QList<Email> stored;
    for (int i = 0; i < MailState::firstScreenful + 50; ++i) {
        stored.append(test::StoreFixture::email(u"m%1"_s.arg(i), ada.id, StartupRig::start.addSecs(-60 * i)));
    }
    rig.database.saveBatch(stored);
    Email restored = stored.constFirst();
    restored.category = u"Newsletter"_s;
    Email cachedOnly = test::StoreFixture::email(u"only-cached"_s, ada.id, StartupRig::start.addSecs(60));
    cachedOnly.category = u"Work"_s;
    const QTemporaryDir written;
    const MailCacheFiles files(written.path(), rig.encryption);
    QVERIFY(files.write(EmailsByKey{{restored.key(), restored}, {cachedOnly.key(), cachedOnly}}));
    const MailCacheFiles rigFiles(rig.folder.path(), rig.encryption);
    QVERIFY(QFile::copy(files.processedIdsPath(), rigFiles.processedIdsPath()));
    const QByteArray cacheBytes = contentOf(files.cachePath());
    const QByteArray fifoPath = QFile::encodeName(rigFiles.cachePath());
    // A read still held when the test fails meets the end of the file.
    const auto release = qScopeGuard([&fifoPath] {
        const int writer = ::open(fifoPath.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });
    switch (read) {
    case CacheRead::heldBack:
        QCOMPARE(::mkfifo(fifoPath.constData(), 0600), 0);
        break;
    case CacheRead::atOnce:
        writeFile(rigFiles.cachePath(), cacheBytes);
        break;
    case CacheRead::unreadable:
        writeFile(rigFiles.cachePath(), damagedBytes);
        break;
    case CacheRead::truncated:
        writeFile(rigFiles.cachePath(), cacheBytes.chopped(2));
        break;
    }
    const bool readable = read == CacheRead::heldBack || read == CacheRead::atOnce;
    MailState* mail = rig.state->mail();
    QList<QStringList> shown;
    QObject::connect(mail, &MailState::emailsChanged, mail, [&] {
        QStringList rows;
        for (qsizetype i = 0; i < std::min<qsizetype>(2, mail->emails().size()); ++i)
            rows.append(mail->emails().at(i).id + u':' + mail->emails().at(i).category.value_or(QString()));
        shown.append(rows);
    });
    QList<qsizetype> listedWhenLoaded;
    QObject::connect(mail, &MailState::isLoadingFromDatabaseChanged, mail, [&] {
        if (!mail->isLoadingFromDatabase())
            listedWhenLoaded.append(mail->emails().size());
    });
    test::LogCapture logs;

    QCoro::Task<void> starting = rig.sequence->loadSettings();
    if (read == CacheRead::heldBack) {
        // The store's newest rows are read while the cache file gives nothing.
        QTRY_VERIFY(logs.contains(u"general"_s, u"Loading emails from database..."_s));
        QTRY_COMPARE(workerPool().activeThreadCount(), 1);
        QCoreApplication::processEvents();
        QVERIFY(mail->emails().isEmpty());
        QVERIFY(mail->isLoadingFromDatabase());
        QFile fifo(rigFiles.cachePath());
        QVERIFY(fifo.open(QIODevice::WriteOnly));
        QCOMPARE(fifo.write(cacheBytes), cacheBytes.size());
        fifo.close();
    }
    test::waitForTask(std::move(starting));

    const QStringList newest = readable ? QStringList{u"only-cached:Work"_s, u"m0:Newsletter"_s}
                                        : QStringList{u"m0:"_s, u"m1:"_s};
    QVERIFY(!shown.isEmpty());
    for (const QStringList& rows : std::as_const(shown))
        QCOMPARE(rows, newest);
    QVERIFY(!listedWhenLoaded.isEmpty());
    QVERIFY(!listedWhenLoaded.contains(0));
    QVERIFY(!mail->isLoadingFromDatabase());
    QCOMPARE(mail->emails().size(), stored.size() + (readable ? 1 : 0));
    QCOMPARE(logs.messagesStartingWith(u"Failed to read the categorized email cache: "_s, u"general"_s).size(),
             readable ? 0 : 1);
}

void TestStartupSequence::sendersAndOrphanedTasks_data()
{
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<bool>("mailReadable");
    QTest::addColumn<QStringList>("keptTasks");

    const QStringList all{u"gone"_s, u"gone-with-snapshot"_s, u"m1"_s};
    QTest::addRow("mail loaded") << true << true << QStringList{u"gone-with-snapshot"_s, u"m1"_s};
    // Nothing was read to judge the tasks by: each one stays.
    QTest::addRow("no account") << false << true << all;
    QTest::addRow("stored mail unreadable") << true << false << all;
}

// The newsletter senders come from the store at every start, with or without
// mail; a task whose message is gone and that kept no snapshot goes, but only
// once the stored mail is in memory.
void TestStartupSequence::sendersAndOrphanedTasks()
{
    QFETCH(bool, withAccount);
    QFETCH(bool, mailReadable);
    QFETCH(QStringList, keptTasks);
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    if (withAccount)
        rig.storeAccounts({ada});
    rig.database.saveBatch({test::StoreFixture::email(u"m1"_s, ada.id)});
    for (const EmailTask& task : {taskFor(u"m1"_s, ada.id), taskFor(u"gone"_s, ada.id),
                                  taskFor(u"gone-with-snapshot"_s, ada.id, u"Quarterly report"_s)})
        rig.tasks.saveTask(task);
    NewsletterSender sender;
    sender.senderAddress = u"news@shop.example"_s;
    sender.senderName = u"Shop News"_s;
    sender.emailCount = 4;
    sender.lastEmailDate = StartupRig::start.addDays(-1);
    rig.newsletterSenders.mergeSenders({sender});
    if (!mailReadable)
        rig.database.persistentContainer().connection().execute(u"DROP TABLE EmailEntity"_s);
    test::LogCapture log;

    rig.loadSettings();

    const QList<NewsletterSender>& senders = rig.senderScan->newsletterSenders();
    QCOMPARE(senders.size(), 1);
    QCOMPARE(senders.constFirst().senderAddress, sender.senderAddress);
    QCOMPARE(taskEmailIds(rig.state->tasks()->tasks()), keptTasks);
    QCOMPARE(taskEmailIds(rig.tasks.fetchAllTasks()), keptTasks);
    const bool cleaned = keptTasks.size() < 3;
    QCOMPARE(log.contains(u"general"_s, u"Startup cleanup: removed 1 orphaned task(s)"_s), cleaned);
    QStringList steps{u"Loaded 1 newsletter senders from database"_s, u"Settings loaded successfully"_s};
    if (withAccount)
        steps.prepend(u"Loading emails from database..."_s);
    if (cleaned)
        steps.insert(steps.size() - 1, u"Startup cleanup: removed 1 orphaned task(s)"_s);
    QVERIFY(inOrder(log.messages(), steps));
}

void TestStartupSequence::unfinishedBulkRunsAreOfferedAfterTheCleanUp()
{
    StartupRig rig;
    rig.setUpMasterKey();
    const auto stored = [&](BulkOperationStatus status, qint64 ageHours) {
        BulkOperation operation = bulkOperation(status, StartupRig::start.addSecs(-ageHours * 3600));
        operation.lastError = u"Retrying automatically (attempt 2 of 4)"_s;
        rig.bulkOperations.saveOperation(operation);
        return operation;
    };
    const BulkOperation cutOff = stored(BulkOperationStatus::inProgress, 1);
    const BulkOperation waiting = stored(BulkOperationStatus::pending, 2);
    const BulkOperation stopped = stored(BulkOperationStatus::partiallyFailed, 3);
    stored(BulkOperationStatus::completed, 1);
    stored(BulkOperationStatus::failed, 1);
    // Stale: the clean-up removes it before anything is offered.
    stored(BulkOperationStatus::pending, 8 * 24);
    rig.database.reloadPersistentContainer();

    rig.loadSettings();

    QList<QUuid> offered;
    for (const BulkOperation& operation : rig.state->processing()->pendingBulkOperations())
        offered.append(operation.id);
    QCOMPARE(offered, (QList{stopped.id, waiting.id, cutOff.id}));
    const std::optional<BulkOperation> quit = rig.bulkOperations.fetchOperation(cutOff.id);
    QCOMPARE(quit->status, BulkOperationStatus::partiallyFailed);
    QCOMPARE(quit->lastError, u"Interrupted by app quit"_s);
    const std::optional<BulkOperation> untouched = rig.bulkOperations.fetchOperation(waiting.id);
    QCOMPARE(untouched->status, BulkOperationStatus::pending);
    QCOMPARE(untouched->lastError, waiting.lastError);
    QVERIFY(!rig.state->processing()->activeBulkOperation());
}

void TestStartupSequence::bulkHistoryIsTidied_data()
{
    QTest::addColumn<BulkOperationStatus>("status");
    QTest::addColumn<qint64>("ageHours");
    QTest::addColumn<bool>("kept");

    QTest::addRow("completed 23 h ago") << BulkOperationStatus::completed << qint64(23) << true;
    QTest::addRow("completed 25 h ago") << BulkOperationStatus::completed << qint64(25) << false;
    QTest::addRow("failed 25 h ago") << BulkOperationStatus::failed << qint64(25) << false;
    QTest::addRow("pending 6 d ago") << BulkOperationStatus::pending << qint64(6 * 24) << true;
    QTest::addRow("pending 8 d ago") << BulkOperationStatus::pending << qint64(8 * 24) << false;
}

void TestStartupSequence::bulkHistoryIsTidied()
{
    QFETCH(BulkOperationStatus, status);
    QFETCH(qint64, ageHours);
    QFETCH(bool, kept);
    StartupRig rig;
    rig.setUpMasterKey();
    const BulkOperation operation = bulkOperation(status, StartupRig::start.addSecs(-ageHours * 3600));
    rig.bulkOperations.saveOperation(operation);
    rig.database.reloadPersistentContainer();

    rig.loadSettings();

    QCOMPARE(rig.bulkOperations.fetchOperation(operation.id).has_value(), kept);
}

// The store opens (its header and metadata are whole), but a page of mail
// rows is not: start-up's own reads meet it, or only the integrity check
// after the open does.
void TestStartupSequence::anAccountAnImportLeftOutGoesWholeAtTheNextStart_data()
{
    QTest::addColumn<bool>("listSaved");
    QTest::addRow("the program ended after the import saved the list") << true;
    QTest::addRow("the program ended before the import saved the list") << false;
}

// A replace noted an account for removal and ended before removing it: the
// next start removes it whole, before the clean-up of orphaned mail could
// hand its mail to the account that took over its address. An import that
// never saved its list removed nothing.
void TestStartupSequence::anAccountAnImportLeftOutGoesWholeAtTheNextStart()
{
    QFETCH(bool, listSaved);
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount office = StartupRig::account(u"ada@example.com"_s);
    // The file listed the same address on Gmail, which became a new account.
    const EmailAccount gmail = StartupRig::account(u"ada@example.com"_s, EmailProvider::gmail);
    rig.storeRefreshToken(office, u"refresh-office"_s);
    Email mail = test::StoreFixture::email(u"m1"_s, office.id);
    mail.to = {{std::nullopt, office.email}};
    rig.database.saveBatch({mail});
    rig.tasks.saveTask(taskFor(u"m1"_s, office.id, u"Invoice"_s));
    BulkOperation run = bulkOperation(BulkOperationStatus::partiallyFailed, StartupRig::start);
    run.accountIds = {json::uuidText(office.id)};
    rig.bulkOperations.saveOperation(run);
    SyncStateTable(rig.settings).initialize(json::uuidText(office.id));
    Preferences& preferences = *rig.state->preferences();
    preferences.updateImportProgress(ImportProgress::fresh(office.id, StartupRig::start, QTimeZone::utc()));
    preferences.setImportProgress({});
    rig.removal->noteRemovals({office});
    rig.storeAccounts({listSaved ? gmail : office});
    test::LogCapture log;

    rig.loadSettings();

    QCOMPARE(rig.state->accounts()->activeAccountIds(), QSet<QUuid>{listSaved ? gmail.id : office.id});
    QVERIFY(rig.database.fetchEmailIds(gmail.id).isEmpty());
    const auto kept = [listSaved](QList<QString> whole) { return listSaved ? QList<QString>() : whole; };
    QCOMPARE(QList<QString>(rig.database.fetchEmailIds(office.id).values()), kept({u"m1"_s}));
    QCOMPARE(taskEmailIds(rig.tasks.fetchAllTasks()), kept({u"m1"_s}));
    QCOMPARE(taskEmailIds(rig.state->tasks()->tasks()), kept({u"m1"_s}));
    QCOMPARE(rig.bulkOperations.fetchAllOperations().size(), listSaved ? 0 : 1);
    QCOMPARE(rig.storedRefreshToken(office.id),
             listSaved ? std::optional<QString>() : std::optional(u"refresh-office"_s));
    QCOMPARE(SyncStateTable(rig.settings).find(json::uuidText(office.id)).has_value(), !listSaved);
    QCOMPARE(preferences.importProgress().contains(office.id), !listSaved);
    QCOMPARE(log.contains(u"general"_s, u"Removing account <private>, which an import left out of the account list"_s),
             listSaved);
    QVERIFY(rig.removal->notedRemovals().isEmpty());
}

void TestStartupSequence::damageInsideALoadingStoreHaltsForRecovery_data()
{
    QTest::addColumn<bool>("withAccount");
    QTest::addRow("the mail reads meet it") << true;
    QTest::addRow("only the integrity check reads it") << false;
}

void TestStartupSequence::damageInsideALoadingStoreHaltsForRecovery()
{
    QFETCH(bool, withAccount);
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    if (withAccount)
        rig.storeAccounts({ada});
    const test::StoreFixture::PageDamage damage = damageStoredMail(rig, ada.id);
    QCOMPARE(readAllMail(rig.storePath()), SQLITE_CORRUPT);
    test::LogCapture log;
    QSignalSpy completed(rig.sequence.get(), &StartupSequence::completed);

    rig.loadSettings();

    const ProcessingState& processing = *rig.state->processing();
    QTRY_VERIFY(processing.databaseCorruption());
    QCOMPARE(processing.databaseCorruption()->storePath, rig.storePath());
    QCOMPARE(processing.databaseCorruption()->error.domain(), u"SQLite"_s);
    QCOMPARE(processing.databaseCorruption()->error.code() & 0xff, SQLITE_CORRUPT);
    QCOMPARE(log.messagesStartingWith(u"Store damage detected after it loaded."_s).size(), 1);
    // Left as it is until the user chooses.
    QCOMPARE(test::StoreFixture::bytesAt(rig.storePath(), damage), damage.bytes);
    // Nothing that would write to it starts.
    if (withAccount)
        QVERIFY(completed.isEmpty());
}

// A store that passed its check is damaged while the program runs: the
// first saves or reads to meet it bring up recovery, once, and the way out
// keeps the damaged file aside.
void TestStartupSequence::damageMetLaterAsksForRecoveryOnce_data()
{
    QTest::addColumn<bool>("bySaves");
    QTest::addRow("saves one by one") << true;
    QTest::addRow("a background read") << false;
}

void TestStartupSequence::damageMetLaterAsksForRecoveryOnce()
{
    QFETCH(bool, bySaves);
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    rig.storeAccounts({ada});
    test::LogCapture log;
    rig.loadSettings();
    QTRY_VERIFY(log.contains(u"general"_s, u"Store integrity check passed"_s));
    const test::StoreFixture::PageDamage damage = damageStoredMail(rig, ada.id);
    ProcessingState& processing = *rig.state->processing();
    QVERIFY(!processing.databaseCorruption());
    QSignalSpy reported(&processing, &ProcessingState::databaseCorruptionChanged);

    if (bySaves) {
        int damaged = 0;
        for (int i = 0; i < 5; ++i) {
            try {
                rig.database.saveEmail(test::StoreFixture::email(u"new%1"_s.arg(i), ada.id));
            } catch (const SqliteError& error) {
                damaged += error.isDamage() ? 1 : 0;
            }
        }
        QCOMPARE(damaged, 5);
    } else {
        QVERIFY_THROWS_EXCEPTION(SqliteError, (void)test::waitForTask(rig.database.fetchAllEmails()));
    }

    QTRY_VERIFY(processing.databaseCorruption());
    QCOMPARE(reported.size(), 1);
    QCOMPARE(log.messagesStartingWith(u"Store damage detected after it loaded."_s).size(), 1);
    QVERIFY_THROWS_EXCEPTION(StoreLifecycleError, rig.database.saveEmail(test::StoreFixture::email(u"late"_s, ada.id)));

    MailState* mail = rig.state->mail();
    DatabaseRecoveryService recovery(
        rig.database, rig.migration, rig.backups, rig.settings, [mail] { return mail->clearCaches(); },
        rig.clock.clock());
    (void)test::waitForTask(recovery.performRecovery(DatabaseRecoveryService::RecoveryOption::startFresh(),
                                                     *processing.databaseCorruption(), {}));
    const QStringList aside = QDir(rig.folder.path()).entryList({u"QuillmarshModel-damaged-*.sqlite"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(test::StoreFixture::bytesAt(rig.folder.filePath(aside.constFirst()), damage), damage.bytes);
    test::waitForTask(rig.sequence->resumeAfterRecovery());
    QVERIFY(!processing.databaseCorruption());
    rig.database.saveEmail(test::StoreFixture::email(u"after"_s, ada.id));
    QCOMPARE(rig.database.fetchEmailIds(ada.id), QSet<QString>{u"after"_s});
}

// Continuing from the recovery screen: while the store still does not load
// the screen stays with the counts and backups it offered; once it loads the
// record goes and start-up runs to its end.
void TestStartupSequence::resumeAfterRecoveryFollowsTheStore()
{
    StartupRig rig;
    rig.setUpMasterKey();
    writeFile(rig.storePath(), damagedBytes);
    rig.loadSettings();
    ProcessingState& processing = *rig.state->processing();
    QVERIFY(processing.databaseCorruption());
    DatabaseCorruption offered = *processing.databaseCorruption();
    offered.cacheEmailCount = 12;
    offered.cacheInboxCount = 5;
    offered.storePath = u"/elsewhere.sqlite"_s;
    processing.setDatabaseCorruption(offered);

    test::LogCapture log;
    test::waitForTask(rig.sequence->resumeAfterRecovery());

    QVERIFY(log.contains(u"general"_s,
                         u"resumeAfterRecovery called but store is still corrupt — keeping recovery modal open"_s));
    const std::optional<DatabaseCorruption>& kept = processing.databaseCorruption();
    QVERIFY(kept);
    QCOMPARE(kept->storePath, rig.storePath());
    QCOMPARE(kept->cacheEmailCount, 12);
    QCOMPARE(kept->cacheInboxCount, 5);
    QCOMPARE(kept->availableBackups, offered.availableBackups);

    QVERIFY(QFile::remove(rig.storePath()));
    rig.database.reloadStore();
    test::waitForTask(rig.sequence->resumeAfterRecovery());

    QVERIFY(!processing.databaseCorruption());
    QVERIFY(log.contains(u"general"_s, u"Settings loaded successfully"_s));
}

// "Start Fresh" warns that all mail is lost: after it, the start-up that
// follows finds an empty store and an empty cache, and merges nothing back.
void TestStartupSequence::startFreshBringsNoCachedMailBack()
{
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    rig.storeAccounts({ada});
    QHash<EmailKey, Email> cached;
    for (const QString& id : {u"c1"_s, u"c2"_s, u"c3"_s}) {
        Email email = test::StoreFixture::email(id, ada.id);
        email.category = u"Newsletter"_s; // what a reload merges back from the cache
        cached.insert(email.key(), email);
    }
    const MailCacheFiles files(rig.folder.path(), rig.encryption);
    QVERIFY(files.write(cached));
    writeFile(rig.storePath(), damagedBytes);
    rig.loadSettings();
    ProcessingState& processing = *rig.state->processing();
    QVERIFY(processing.databaseCorruption());
    QCOMPARE(processing.databaseCorruption()->cacheEmailCount, 3);
    MailState* mail = rig.state->mail();
    DatabaseRecoveryService recovery(
        rig.database, rig.migration, rig.backups, rig.settings, [mail] { return mail->clearCaches(); },
        rig.clock.clock());
    test::LogCapture log;

    test::waitForTask(recovery.performRecovery(DatabaseRecoveryService::RecoveryOption::startFresh(),
                                               *processing.databaseCorruption(), {}));
    test::waitForTask(rig.sequence->resumeAfterRecovery());

    QVERIFY(!processing.databaseCorruption());
    QVERIFY(log.contains(u"general"_s, u"Settings loaded successfully"_s));
    QVERIFY(mail->emails().isEmpty());
    QVERIFY(mail->categorizedEmails().isEmpty());
    QVERIFY(test::waitForTask(rig.database.fetchAllEmails()).isEmpty());
    mail->flushCaches();
    QCOMPARE(files.countCache()->emails, 0);
    QVERIFY(log.messagesStartingWith(u"Restored "_s).isEmpty());
}

QM_TEST_MAIN(TestStartupSequence)

} // namespace tst_startupsequence

#include "tst_startupsequence.moc"
