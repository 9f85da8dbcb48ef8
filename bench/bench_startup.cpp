#include "StoreBenchSupport.h"

#include "models/EmailAccount.h"
#include "platform/AuthCallbackRouter.h"
#include "platform/HttpClient.h"
#include "platform/SystemNetworkMonitor.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/backup/BackupManifestFile.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/mail/EmailFetchService.h"
#include "services/security/KeychainService.h"
#include "services/store/AccountDataDeletion.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/MigrationService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AppState.h"
#include "state/StartupSequence.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/accounts/ColdStartTokenRefresh.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/bulk/BulkOperationResume.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/tasks/TaskService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTimer>

using namespace qm;
using namespace std::chrono_literals;

namespace {

constexpr int rowCount = 50000;

const QUuid accountId = QUuid::fromString(QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111"));

// What survives a quit: the keyring with the master key and the account's
// refresh token, the settings with the account, and a store of 50,000
// sealed messages. An identity platform that takes connections and never
// answers stands in for a network that is not there.
struct Installation
{
    Installation()
    {
        silentIdentity.listen(QHostAddress::LocalHost);
        SettingsStore settings(SettingsStore::pathIn(folder.path()));
        EmailAccount account;
        account.id = accountId;
        account.email = QStringLiteral("me@example.com");
        settings.setData(QStringLiteral("accounts"),
                         QJsonDocument(QJsonArray{account.toSettingsJson()}).toJson(QJsonDocument::Compact));
        ApplicationPasswordService passwords(keychain, owner, settings, false);
        QCoro::waitFor(passwords.setupApplicationPassword());
        KeychainService keys(keychain, passwords, false);
        QCoro::waitFor(keys.saveToken(QStringLiteral("refresh"), accountId, TokenType::refreshToken, account.provider));
        EncryptionService encryption(passwords, false);
        DatabaseService store(encryption, storePath());
        store.saveBatch(bench::sampleEmails(rowCount, accountId));
    }

    [[nodiscard]] QString storePath() const { return folder.filePath(QStringLiteral("QuillmarshModel.sqlite")); }

    QTemporaryDir folder;
    MemoryKeychain keychain;
    bench::NoOwnerCheck owner;
    QTcpServer silentIdentity;
};

Installation& installation()
{
    static Installation instance;
    return instance;
}

// One launch: every service built anew over the installation, as the
// program's context builds them.
struct Launch
{
    explicit Launch(Installation& at)
        : settings(SettingsStore::pathIn(at.folder.path()))
        , passwords(at.keychain, at.owner, settings, false)
        , keys(at.keychain, passwords, false)
        , encryption(passwords, false)
        , database(encryption, at.storePath())
        , tasks(database)
        , bulkOperations(database)
        , newsletterSenders(database)
        , migration(database, settings)
        , backups(BackupManifestFile::pathIn(at.folder.path()))
        , quota(settings)
    {
        AuthenticationService::Options signIn;
        signIn.endpoints =
            Endpoints::allAt(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(at.silentIdentity.serverPort())));
        signIn.requestTimeout = 1s;
        authentication = std::make_unique<AuthenticationService>(http, router, signIn);
        accessTokens = std::make_unique<AccessTokens>(*authentication, Clock::system());
        const AppState::Services parts{settings, keys, encryption,       database,         tasks,
                                       quota,    http, signIn.endpoints, at.folder.path(), Clock::system()};
        state = std::make_unique<AppState>(parts, false);
        fetch = std::make_unique<EmailFetchService>(http, *accessTokens, keys);
        refreshTokens = std::make_unique<RefreshTokenPersistence>(keys, *state->processing(), Sleeper());
        authErrors = std::make_unique<AuthErrorTriage>(*state->processing());
        bulk = std::make_unique<BulkOperationService>(
            BulkOperationService::Parts{*state->mail(), *state->accounts(), *state->processing()},
            BulkOperationService::Services{bulkOperations, *fetch, *refreshTokens, *authErrors, Sleeper(),
                                           Clock::system()});
        senderScan = std::make_unique<NewsletterSenderScan>(*state->mail(), *state->preferences(), newsletterSenders);
        removal = std::make_unique<AccountRemoval>(
            AccountRemoval::Parts{*state->accounts(), *state->mail(), *state->tasks(), *state->preferences(),
                                  *state->processing(), *senderScan},
            AccountRemoval::Services{keys, deletion, settings, [](const QUuid&) {}});
        taskService = std::make_unique<TaskService>(tasks, database, *fetch, *refreshTokens, Clock::system());
        bulkResume = std::make_unique<BulkOperationResume>(
            BulkOperationResume::Services{*bulk, bulkOperations, *taskService, database},
            BulkOperationResume::Parts{*state->mail(), *state->tasks(), *state->processing()});
        const StartupSequence::Services services{
            network,     passwords, keys,          database,    tasks,        migration, bulkOperations,
            *bulkResume, backups,   *accessTokens, *senderScan, *taskService, *removal,  Clock::system()};
        sequence = std::make_unique<StartupSequence>(*state, services);
    }

    // The refresh request is still waiting; let it time out before the
    // services it runs on go.
    void finishTokenRefresh()
    {
        QEventLoop loop;
        QObject::connect(&sequence->tokenRefresh(), &ColdStartTokenRefresh::coldStartFinished, &loop,
                         &QEventLoop::quit);
        QTimer::singleShot(5s, &loop, &QEventLoop::quit);
        loop.exec();
    }

    SettingsStore settings;
    ApplicationPasswordService passwords;
    KeychainService keys;
    EncryptionService encryption;
    DatabaseService database;
    TaskDatabaseService tasks;
    BulkOperationDatabaseService bulkOperations;
    NewsletterSenderDatabaseService newsletterSenders;
    AccountDataDeletion deletion{{database, tasks, bulkOperations, newsletterSenders}};
    MigrationService migration;
    BackupManifestFile backups;
    GeminiQuotaService quota;
    HttpClient http;
    AuthCallbackRouter router;
    SystemNetworkMonitor network;
    std::unique_ptr<AuthenticationService> authentication;
    std::unique_ptr<AccessTokens> accessTokens;
    std::unique_ptr<AppState> state;
    std::unique_ptr<EmailFetchService> fetch;
    std::unique_ptr<RefreshTokenPersistence> refreshTokens;
    std::unique_ptr<AuthErrorTriage> authErrors;
    std::unique_ptr<BulkOperationService> bulk;
    std::unique_ptr<NewsletterSenderScan> senderScan;
    std::unique_ptr<AccountRemoval> removal;
    std::unique_ptr<TaskService> taskService;
    std::unique_ptr<BulkOperationResume> bulkResume;
    std::unique_ptr<StartupSequence> sequence;
};

// From `loadSettings()` to the mail list filled, the token endpoint silent.
void BM_StartupToMailList(benchmark::State& state)
{
    Installation& at = installation();
    for (auto _ : state) {
        Launch launch(at);
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(launch.sequence->loadSettings());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (launch.state->mail()->emails().size() != rowCount)
            state.SkipWithError("the mail list is not filled");
        launch.finishTokenRefresh();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_StartupToMailList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
