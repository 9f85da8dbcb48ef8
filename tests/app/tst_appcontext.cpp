#include "TestMain.h"

#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "store/StoreFixture.h"

#include "core/AppLogger.h"
#include "core/SharedDefault.h"
#include "core/UuidText.h"
#include "models/EmailTask.h"
#include "platform/LogStore.h"
#include "platform/SettingsStore.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/backup/BackupManager.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/OllamaService.h"
#include "services/mail/EmailFetchService.h"
#include "services/search/EmailSearchService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/security/KeychainService.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseRecoveryService.h"
#include "services/store/DatabaseService.h"
#include "services/store/MigrationService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "services/store/PendingWriteBackStore.h"
#include "services/store/TaskDatabaseService.h"
#include "services/sync/BackgroundSyncService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/StartupSequence.h"
#include "state/accounts/AccountsState.h"
#include "state/backups/BackupScheduler.h"
#include "state/backups/BackupService.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <algorithm>

namespace tst_appcontext {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Whether `T::shared()` answers with `instance` (or, with none, answers nothing).
template <typename T>
bool sharedIs(const T* instance)
{
    if (!instance)
        return !SharedDefault<T>::isInstalled();
    return SharedDefault<T>::isInstalled() && &T::shared() == instance;
}

// Every shared default, each with what it should answer.
bool sharedDefaultsAre(const AppContext* context)
{
    return sharedIs(context ? &context->applicationPasswordService() : nullptr)
           && sharedIs(context ? &context->keychainService() : nullptr)
           && sharedIs(context ? &context->encryptionService() : nullptr)
           && sharedIs(context ? &context->databaseService() : nullptr)
           && sharedIs(context ? &context->taskDatabaseService() : nullptr)
           && sharedIs(context ? &context->bulkOperationDatabaseService() : nullptr)
           && sharedIs(context ? &context->newsletterSenderDatabaseService() : nullptr)
           && sharedIs(context ? &context->migrationService() : nullptr)
           && sharedIs(context ? &context->authenticationService() : nullptr)
           && sharedIs(context ? &context->emailFetchService() : nullptr)
           && sharedIs(context ? &context->ollamaService() : nullptr);
}

bool storeHolds(const LogStore& store, const QString& message)
{
    const QList<LogEntry> entries = store.entries();
    return std::any_of(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == message; });
}

// A context of its own in `folder`, the endpoints read from the environment.
AppContext::Options optionsIn(const test::TempAppFolder& folder)
{
    AppContext::Options options;
    options.keychain = std::make_unique<MemoryKeychain>();
    options.ownerAuthenticator = std::make_unique<test::FakeOwnerAuthenticator>();
    options.dataFolder = folder.path() + u"/data"_s;
    options.configFolder = folder.path() + u"/config"_s;
    options.isTestHost = true;
    return options;
}

} // namespace

class TestCompositionRoot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buildsOneGraphOverTheFakes();
    void installsAndRemovesTheSharedDefaults();
    void loggersReachTheLogStoreWhileItLives();
    void readsTheEnvironmentOnceTheLogIsInPlace();
    void startUpRunsOverTheContextsOwnServices();
    void startUpTellsTheWritesAnEarlierRunLeftFailing();
    void contentServicesFollowTheSettingsAndThePair();
    void storeRecoveryRestoresThroughTheBackupService();
    void startFreshEmptiesTheStatesMailCache();
    void automaticBackupsStartWithTheProgram_data();
    void automaticBackupsStartWithTheProgram();
    void aRestoreThatRestartsAsksForARelaunch();
};

void TestCompositionRoot::buildsOneGraphOverTheFakes()
{
    test::TestAppContext app;
    AppContext& context = app.context();

    QVERIFY(context.isTestHost());
    QVERIFY(context.databaseService().isTestEnvironment());
    QVERIFY(context.encryptionService().isTestEnvironment());
    QVERIFY(context.applicationPasswordService().isTestEnvironment());
    QCOMPARE(&context.databaseService().encryptionService(), &context.encryptionService());
    QCOMPARE(context.logStore().filePath(), app.dataFolder() + u"/Logs/quillmarsh-log.jsonl"_s);
    QCOMPARE(context.settings().filePath(), app.configFolder() + u"/preferences.json"_s);

    // The model client reaches its fake through the context's endpoints and client.
    QCOMPARE(context.ollamaService().baseURL(), app.ollama.baseURL());
    QVERIFY(test::waitForTask(context.ollamaService().checkStatus()));
    QCOMPARE(app.ollama.http().requests().size(), 1);

    // The store services share one store.
    const QUuid account = QUuid::createUuid();
    context.databaseService().saveEmail(test::StoreFixture::email(u"m1"_s, account));
    QCOMPARE(context.databaseService().fetchEmailIds(account), QSet<QString>{u"m1"_s});
    EmailTask task;
    task.id = QUuid::createUuid();
    task.emailId = u"m1"_s;
    task.providerAccountId = account;
    task.createdDate = app.clock.now();
    task.modifiedDate = app.clock.now();
    context.taskDatabaseService().saveTask(task);
    QCOMPARE(context.taskDatabaseService().fetchAllTasks().size(), 1);

    // The preferences live in the context's config folder.
    context.geminiQuotaService().setGeminiMonthlyQuota(42);
    context.settings().waitForBackgroundWrites();
    QCOMPARE(SettingsStore(context.settings().filePath()).integer(u"geminiMonthlyQuota"_s), 42);
}

void TestCompositionRoot::installsAndRemovesTheSharedDefaults()
{
    QVERIFY(sharedDefaultsAre(nullptr));
    {
        test::TestAppContext app;
        QVERIFY(sharedDefaultsAre(&app.context()));
    }
    QVERIFY(sharedDefaultsAre(nullptr));

    // A second context answers for itself, not for the first one.
    test::TestAppContext second;
    QVERIFY(sharedDefaultsAre(&second.context()));
}

void TestCompositionRoot::loggersReachTheLogStoreWhileItLives()
{
    const test::TempAppFolder folder;
    QString logFile;
    {
        const AppContext context(optionsIn(folder));
        logFile = context.logStore().filePath();
        AppLogger::general().info(u"Reached the store: %1"_s, pub(u"yes"_s));
        QVERIFY(storeHolds(context.logStore(), u"Reached the store: yes"_s));
    }
    AppLogger::general().info(u"Logged after the context"_s);
    const LogStore afterwards(logFile);
    QVERIFY(storeHolds(afterwards, u"Reached the store: yes"_s));
    QVERIFY(!storeHolds(afterwards, u"Logged after the context"_s));
}

void TestCompositionRoot::readsTheEnvironmentOnceTheLogIsInPlace()
{
    const test::TempAppFolder folder;
    qputenv("QUILLMARSH_OLLAMA_URL", "http://127.0.0.1:9/ollama");
    qputenv("QUILLMARSH_GEMINI_URL", "not a url");
    const AppContext context(optionsIn(folder));
    qunsetenv("QUILLMARSH_OLLAMA_URL");
    qunsetenv("QUILLMARSH_GEMINI_URL");

    QCOMPARE(context.endpoints().ollama, QUrl(u"http://127.0.0.1:9/ollama"_s));
    QCOMPARE(context.endpoints().gemini, Endpoints().gemini);
    QCOMPARE(context.ollamaService().baseURL(), u"http://127.0.0.1:9/ollama"_s);
    QVERIFY(storeHolds(context.logStore(),
                       u"Ignoring QUILLMARSH_GEMINI_URL: \"not a url\" is not an http(s) URL with a host"_s));
}

void TestCompositionRoot::startUpRunsOverTheContextsOwnServices()
{
    test::TestAppContext app;
    AppContext& context = app.context();
    AppState& state = context.appState();
    QCOMPARE(app.networkMonitor().startCount(), 0);
    // A backup cut off by the last quit left its working folder behind.
    const QString leftover =
        context.backupManager().backupBaseDirectory() + u"/quillmarsh-backup-"_s + json::uuidText(QUuid::createUuid());
    QVERIFY(QDir().mkpath(leftover));

    test::waitForTask(context.startupSequence().loadSettings());

    QCOMPARE(app.networkMonitor().startCount(), 1);
    QVERIFY(!state.processing()->unlockError());
    QVERIFY(!state.processing()->databaseCorruption());
    QVERIFY(storeHolds(context.logStore(), u"Settings loaded successfully"_s));
    QVERIFY(storeHolds(context.logStore(), u"Loaded 0 newsletter senders from database"_s));
    QVERIFY(!QFileInfo::exists(leftover));
    QVERIFY(storeHolds(context.logStore(), u"Removed leftover backup working folder: %1 (0 bytes)"_s.arg(leftover)));

    // A renewal, whoever asks for it, reaches the state's account.
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.email = u"ada@contoso.com"_s;
    account.refreshToken = u"refresh-1"_s;
    state.accounts()->setAccounts({account});
    (void)test::waitForTask(context.accessTokens().renew(account));
    QCOMPARE(state.accounts()->accounts().first().accessToken, u"access-2"_s);
}

// The store holds category writes that kept failing before the program
// last ended: the start tells them, before any pass tries them again.
void TestCompositionRoot::startUpTellsTheWritesAnEarlierRunLeftFailing()
{
    test::TestAppContext app;
    AppContext& context = app.context();
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.email = u"ada@contoso.com"_s;
    context.settings().setData(u"accounts"_s,
                               QJsonDocument(QJsonArray{account.toSettingsJson()}).toJson(QJsonDocument::Compact));
    DatabaseService& database = context.databaseService();
    database.ensureStoreLoaded();
    database.setActiveAccountIds({account.id});
    Email email = test::StoreFixture::email(u"m1"_s, account.id);
    email.subject = u"Q2 roadmap review"_s;
    email.category = u"Work"_s;
    database.saveEmail(email);
    PendingWriteBackStore pending(database);
    const qint64 revision = pending.record(email.key(), u"Work"_s, {});
    for (int failure = 0; failure < DurableCategoryWriteBack::reportedAfter; ++failure)
        (void)pending.recordFailure(revision, app.clock.now().addDays(1));

    test::waitForTask(context.startupSequence().loadSettings());

    const QHash<QUuid, QList<FailingCategoryWrite>> told{{account.id, {{u"Q2 roadmap review"_s, std::nullopt}}}};
    QCOMPARE(context.appState().processing()->failingWrites(), told);
}

void TestCompositionRoot::contentServicesFollowTheSettingsAndThePair()
{
    test::TestAppContext app;
    AppContext& context = app.context();
    AppState& state = context.appState();

    // The search asks the server and model the settings name at the moment.
    test::FakeOllamaServer configured;
    configured.setGenerateReply(u"EMAIL_0: 7"_s);
    state.preferences()->setOllamaBaseURL(configured.baseURL());
    state.preferences()->setOllamaModel(u"tiny:1b"_s);
    const Email email = test::StoreFixture::email(u"m1"_s, QUuid::createUuid());
    const EmailSearchResponse found =
        test::waitForTask(context.emailSearchService().searchEmails(u"q"_s, {email}, 100, 50, std::nullopt, {}));
    QCOMPARE(found.results.size(), 1);
    QCOMPARE(configured.generateRequests().constFirst().value(u"model"_s).toString(), u"tiny:1b"_s);
    QVERIFY(app.ollama.generateRequests().isEmpty());

    // The state's conversation cache keeps one thread id apart per account.
    Email first = email;
    first.conversationId = u"c1"_s;
    Email second = first;
    second.providerAccountId = QUuid::createUuid();
    state.mail()->setEmails({first, second});
    state.mail()->rebuildConversationCache();
    const auto& cache = state.mail()->conversationSummaryCache();
    QCOMPARE(cache.size(), 2);
    QCOMPARE(cache.value(first.key()).messageCount, 1);
    QCOMPARE(cache.value(second.key()).messageCount, 1);
}

void TestCompositionRoot::storeRecoveryRestoresThroughTheBackupService()
{
    test::TestAppContext app;
    AppContext& context = app.context();
    QCOMPARE(context.backupManager().backupBaseDirectory(), app.dataFolder() + u"/Backups"_s);
    const QUuid account = QUuid::createUuid();
    context.databaseService().saveEmail(test::StoreFixture::email(u"m1"_s, account));
    const BackupMetadata made = test::waitForTask(context.backupService().createBackup(BackupType::manual, false));
    context.databaseService().saveEmail(test::StoreFixture::email(u"m2"_s, account));
    const QList<BackupMetadata> offered = test::waitForTask(context.backupService().loadManifest());
    QCOMPARE(offered, QList<BackupMetadata>{made});

    DatabaseCorruption corruption{context.databaseService().storePath(), Error(u"test"_s, 1, u"damaged"_s)};
    const auto result = test::waitForTask(context.databaseRecoveryService().performRecovery(
        DatabaseRecoveryService::RecoveryOption::restoreFromBackup(made), corruption, {}));

    QCOMPARE(result.emailCount(), 1);
    QCOMPARE(context.databaseService().fetchEmailIds(account), QSet<QString>{u"m1"_s});
    // The engine exists once start-up has run; a restore leaves it unheld.
    const BackgroundSyncService* sync = context.backgroundSyncService();
    QVERIFY(sync == nullptr || !sync->arePassesHeld());
}

void TestCompositionRoot::startFreshEmptiesTheStatesMailCache()
{
    test::TestAppContext app;
    AppContext& context = app.context();
    MailState& mail = *context.appState().mail();
    const Email cached = test::StoreFixture::email(u"c1"_s, QUuid::createUuid());
    mail.setCategorizedEmails({{cached.key(), cached}});
    mail.setProcessedEmailIds({cached.id});

    DatabaseCorruption corruption{context.databaseService().storePath(), Error(u"test"_s, 1, u"damaged"_s)};
    (void)test::waitForTask(context.databaseRecoveryService().performRecovery(
        DatabaseRecoveryService::RecoveryOption::startFresh(), corruption, {}));

    QVERIFY(mail.categorizedEmails().isEmpty());
    QVERIFY(mail.processedEmailIds().isEmpty());
}

void TestCompositionRoot::automaticBackupsStartWithTheProgram_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addRow("automatic backups on") << true;
    QTest::addRow("automatic backups off") << false;
}

// Whether or not the backups settings are ever opened.
void TestCompositionRoot::automaticBackupsStartWithTheProgram()
{
    QFETCH(bool, enabled);
    test::TestAppContext app;
    AppContext& context = app.context();
    context.settings().setBool(u"automaticBackupsEnabled"_s, enabled);
    QSignalSpy completed(&context.startupSequence(), &StartupSequence::completed);

    test::waitForTask(context.startupSequence().loadSettings());

    QCOMPARE(completed.size(), 1);
    QCOMPARE(context.backupScheduler().isSchedulerRunning(), enabled);
    QCOMPARE(storeHolds(context.logStore(), u"No previous backups found"_s), enabled);
    context.backupScheduler().stop();
}

// The backup service's quit after a restore from the backups tab ends the
// program so that it starts again, through the hook the program gives.
void TestCompositionRoot::aRestoreThatRestartsAsksForARelaunch()
{
    const test::TempAppFolder folder;
    AppContext::Options options = optionsIn(folder);
    int relaunches = 0;
    options.relaunch = [&relaunches] { ++relaunches; };
    AppContext context(std::move(options));
    context.databaseService().saveEmail(test::StoreFixture::email(u"m1"_s, QUuid::createUuid()));
    const BackupMetadata made = test::waitForTask(context.backupService().createBackup(BackupType::manual, false));

    test::waitForTask(context.backupService().restoreBackup(made, false, true));

    QCOMPARE(relaunches, 1);
}

QM_TEST_MAIN(TestCompositionRoot)

} // namespace tst_appcontext
#include "tst_appcontext.moc"
