#include "app/AppContext.h"

#include "core/AppLogger.h"
#include "core/Logger.h"
#include "core/SharedDefault.h"
#include "platform/AppPaths.h"
#include "platform/AuthCallbackRouter.h"
#include "platform/FileDialogService.h"
#include "platform/HttpClient.h"
#include "platform/LogStore.h"
#include "platform/PamOwnerAuthenticator.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/SettingsStore.h"
#include "platform/Sleeper.h"
#include "platform/SystemNetworkMonitor.h"
#include "platform/SystemStateMonitor.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/backup/BackupManager.h"
#include "services/content/ConversationService.h"
#include "services/data/DiagnosticsService.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/OllamaService.h"
#include "services/llm/SystemInfoSource.h"
#include "services/mail/EmailFetchService.h"
#include "services/newsletters/UnsubscribeService.h"
#include "services/search/EmailSearchService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/security/KeychainService.h"
#include "services/store/AccountDataDeletion.h"
#include "services/store/AccountDataReassociation.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseRecoveryService.h"
#include "services/store/DatabaseService.h"
#include "services/store/MigrationService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "services/sync/BackgroundSyncService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/AppReset.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/StartupSequence.h"
#include "state/accounts/AccountAddition.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/accounts/PreflightTokenRefresh.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/accounts/TokenRenewalRecorder.h"
#include "state/backups/BackupScheduler.h"
#include "state/backups/BackupService.h"
#include "state/bulk/BulkOperationResume.h"
#include "state/bulk/BulkOperationService.h"
#include "state/bulk/BulkRecategorisation.h"
#include "state/bulk/BulkResultHandler.h"
#include "state/data/DataExportService.h"
#include "state/data/LabelImportService.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/mail/MessageLabels.h"
#include "state/mail/PaneFilterMaker.h"
#include "state/mail/ReadStatusChange.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/newsletters/UnsubscribeLinkSearch.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "state/sync/BackgroundCategorisation.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/sync/BackgroundSyncPasses.h"
#include "state/sync/BackgroundSyncWiring.h"
#include "state/sync/EmailProcessor.h"
#include "state/sync/ManualSyncRun.h"
#include "state/sync/ProgressiveImport.h"
#include "state/tasks/TaskService.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

template <typename T>
void removeIfInstalled(T& instance)
{
    // Only our own: a context built later in the same process may have
    // taken the slot over.
    if (SharedDefault<T>::isInstalled() && &SharedDefault<T>::get() == &instance)
        SharedDefault<T>::install(nullptr);
}

// The build's client identifier, or the one a developer set in the
// environment (a test identity server accepts any), so that one build can
// sign in against the fake services without being configured anew.
QString clientId(const char* variable, const QString& buildValue)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty())
        return buildValue;
    AppLogger::auth().info(QStringLiteral("Using the client identifier set in %1"), pub(QString::fromLatin1(variable)));
    return value;
}

} // namespace

AppContext::Options::Options()
    : keychain(std::make_unique<SecretServiceKeychain>())
    , ownerAuthenticator(std::make_unique<PamOwnerAuthenticator>())
    , networkMonitor(std::make_unique<SystemNetworkMonitor>())
    , dataFolder(AppPaths::dataFolder())
    , configFolder(AppPaths::configFolder())
    , browser(WebAuthSession::systemBrowser())
    , fileRevealer(systemFileRevealer())
{
}

AppContext::Options::Options(Options&&) noexcept = default;
AppContext::Options& AppContext::Options::operator=(Options&&) noexcept = default;
AppContext::Options::~Options() = default;

AppContext::AppContext(Options options)
    : m_isTestHost(options.isTestHost)
    , m_clock(options.clock)
{
    // The log first, so that everything built after it can log there.
    m_logStore = std::make_unique<LogStore>(LogStore::pathIn(options.dataFolder));
    Logger::installSink(*m_logStore);
    m_endpoints = options.endpoints ? *options.endpoints : Endpoints::fromEnvironment();

    // What the platform offers.
    m_settings = std::make_unique<SettingsStore>(SettingsStore::pathIn(options.configFolder));
    m_httpClient = std::make_unique<HttpClient>();
    m_authCallbackRouter = std::make_unique<AuthCallbackRouter>();
    m_keychain = std::move(options.keychain);
    m_ownerAuthenticator = std::move(options.ownerAuthenticator);
    m_networkMonitor = std::move(options.networkMonitor);
    m_fileDialogs = std::make_unique<FileDialogService>(!m_isTestHost);

    // The master key and what is sealed under it.
    m_passwords =
        std::make_unique<ApplicationPasswordService>(*m_keychain, *m_ownerAuthenticator, *m_settings, m_isTestHost);
    m_keychainService = std::make_unique<KeychainService>(*m_keychain, *m_passwords, m_isTestHost);
    m_encryption = std::make_unique<EncryptionService>(*m_passwords, m_isTestHost);

    // The local store and the services working on it.
    const QString storePath = options.dataFolder + u'/' + DatabaseService::storeFileName.toString();
    m_database = std::make_unique<DatabaseService>(*m_encryption, storePath, m_isTestHost, m_clock);
    m_tasks = std::make_unique<TaskDatabaseService>(*m_database, m_clock);
    m_bulkOperations = std::make_unique<BulkOperationDatabaseService>(*m_database, m_clock);
    m_newsletterSenders = std::make_unique<NewsletterSenderDatabaseService>(*m_database, m_clock);
    m_migration = std::make_unique<MigrationService>(*m_database, *m_settings);

    // Sign-in and the providers' mail.
    AuthenticationService::Options signIn;
    signIn.endpoints = m_endpoints;
    m_browser = options.browser;
    m_fileRevealer = std::move(options.fileRevealer);
    signIn.browser = std::move(options.browser);
    signIn.clock = m_clock;
    if (!m_isTestHost) {
        signIn.microsoftClientId = clientId("QUILLMARSH_MICROSOFT_CLIENT_ID", signIn.microsoftClientId);
        signIn.googleClientId = clientId("QUILLMARSH_GOOGLE_CLIENT_ID", signIn.googleClientId);
    }
    m_authentication = std::make_unique<AuthenticationService>(*m_httpClient, *m_authCallbackRouter, signIn);
    m_accessTokens = std::make_unique<AccessTokens>(*m_authentication, m_clock);
    EmailFetchService::Options mail;
    mail.endpoints = m_endpoints;
    mail.clock = m_clock;
    mail.settings = m_settings.get();
    m_emailFetch = std::make_unique<EmailFetchService>(*m_httpClient, *m_accessTokens, *m_keychainService, mail);
    m_writeBack = std::make_unique<DurableCategoryWriteBack>(*m_emailFetch, *m_database, m_clock);

    // The language models.
    m_ollama = std::make_unique<OllamaService>(*m_httpClient, m_endpoints.ollama.toString(),
                                               QString::fromUtf16(OllamaService::defaultModel),
                                               OllamaService::Options{.clock = m_clock});
    m_geminiQuota = std::make_unique<GeminiQuotaService>(*m_settings, m_clock);

    // What background work asks of the machine before it starts.
    m_systemState = std::make_unique<SystemStateMonitor>(*m_networkMonitor);

    // The state over all of the above, and what brings it to life.
    const AppState::Services stateServices{
        *m_settings,    *m_keychainService, *m_encryption, *m_database,          *m_tasks,
        *m_geminiQuota, *m_httpClient,      m_endpoints,   options.configFolder, m_clock};
    m_appState = std::make_unique<AppState>(stateServices, !m_isTestHost);
    m_refreshTokens =
        std::make_unique<RefreshTokenPersistence>(*m_keychainService, *m_appState->processing(), Sleeper());
    // The tasks, over the stores and the provider mail.
    m_taskService = std::make_unique<TaskService>(*m_tasks, *m_database, *m_emailFetch, *m_refreshTokens, m_clock);
    m_renewals = std::make_unique<TokenRenewalRecorder>(*m_accessTokens, *m_appState->accounts(), *m_refreshTokens);
    m_authErrorTriage = std::make_unique<AuthErrorTriage>(*m_appState->processing());
    m_authErrorTriage->followWriteBacks(*m_writeBack, *m_appState->accounts());
    m_bulkOperationService = std::make_unique<BulkOperationService>(
        BulkOperationService::Parts{*m_appState->mail(), *m_appState->accounts(), *m_appState->processing()},
        BulkOperationService::Services{*m_bulkOperations, *m_emailFetch, *m_refreshTokens, *m_authErrorTriage,
                                       Sleeper(), m_clock});
    m_bulkResume = std::make_unique<BulkOperationResume>(
        BulkOperationResume::Services{*m_bulkOperationService, *m_bulkOperations, *m_taskService, *m_database},
        BulkOperationResume::Parts{*m_appState->mail(), *m_appState->tasks(), *m_appState->processing()});
    m_bulkResultHandler =
        std::make_unique<BulkResultHandler>(BulkResultHandler::Parts{*m_appState->mail(), *m_appState->accounts(),
                                                                     *m_appState->processing(), *m_appState->tasks()},
                                            BulkResultHandler::Services{*m_taskService, *m_database, *m_refreshTokens});
    m_newsletterSenderScan =
        std::make_unique<NewsletterSenderScan>(*m_appState->mail(), *m_appState->preferences(), *m_newsletterSenders);
    buildAccountRemoval();
    // Before the start-up sequence, which offers the backups to a store
    // that cannot be loaded.
    buildBackupServices(options.dataFolder, std::move(options.relaunch));
    const StartupSequence::Services startup{*m_networkMonitor, *m_passwords,    *m_keychainService,      *m_database,
                                            *m_tasks,          *m_migration,    *m_bulkOperations,       *m_bulkResume,
                                            *m_backupService,  *m_accessTokens, *m_newsletterSenderScan, *m_taskService,
                                            *m_accountRemoval, m_clock};
    m_startup = std::make_unique<StartupSequence>(*m_appState, startup);
    buildAccountOperations();
    buildMailOperations();
    buildContentServices();
    buildDataServices();
    buildBackgroundSync();
    reportUndownloadableMessages();
    reportFailingWrites();
    // Automatic backups run from the first start on, whether or not the
    // backups settings were ever opened.
    QObject::connect(m_startup.get(), &StartupSequence::completed, m_backupScheduler.get(), [this] {
        if (m_appState->preferences()->automaticBackupsEnabled())
            m_backupScheduler->start();
    });

    installSharedDefaults();
    if (m_appState->autoLoad())
        m_startup->start();
}

// The one removal of an account, whether the accounts settings, an import
// or a restore takes it away.
void AppContext::buildAccountRemoval()
{
    AppState& state = *m_appState;
    m_accountDataDeletion = std::make_unique<AccountDataDeletion>(
        AccountDataDeletion::Stores{*m_database, *m_tasks, *m_bulkOperations, *m_newsletterSenders});
    m_accountRemoval = std::make_unique<AccountRemoval>(
        AccountRemoval::Parts{*state.accounts(), *state.mail(), *state.tasks(), *state.preferences(),
                              *state.processing(), *m_newsletterSenderScan},
        AccountRemoval::Services{*m_keychainService, *m_accountDataDeletion, *m_settings,
                                 [this](const QUuid& accountId) { m_syncWiring->forgetAccount(accountId); }});
}

void AppContext::buildAccountOperations()
{
    AppState& state = *m_appState;
    m_accountAddition =
        std::make_unique<AccountAddition>(*state.accounts(), *state.tasks(), *state.preferences(), *m_refreshTokens);
    m_reauthentication = std::make_unique<AccountReauthentication>(*state.accounts(), *state.processing(),
                                                                   *m_authentication, *m_accessTokens,
                                                                   *m_keychainService, *m_refreshTokens);
    m_preflight =
        std::make_unique<PreflightTokenRefresh>(*state.accounts(), *m_accessTokens, *m_keychainService, m_clock);
    const EmailProcessor::Dependencies processing{
        *m_emailFetch,        *m_database,    *m_writeBack,       *m_taskService, *m_settings,
        *state.preferences(), *state.tasks(), *state.selection(), m_clock,        QTimeZone::systemTimeZone()};
    m_emailProcessor = std::make_unique<EmailProcessor>(processing);
    m_appReset = std::make_unique<AppReset>(*m_passwords, *m_settings, *m_keychainService, *state.accounts());
}

void AppContext::buildMailOperations()
{
    AppState& state = *m_appState;
    m_senderLists = std::make_unique<SenderLists>(*state.preferences());
    m_readStatusChange = std::make_unique<ReadStatusChange>(*state.mail(), *state.accounts(), *state.processing(),
                                                            *m_emailFetch, *m_database, *m_refreshTokens,
                                                            *m_bulkOperationService);
    m_recategorisation = std::make_unique<EmailRecategorisation>(
        EmailRecategorisation::Parts{*state.mail(), *state.tasks(), *state.preferences(), *state.accounts()},
        EmailRecategorisation::Services{*m_taskService, *m_writeBack, *m_database, *m_refreshTokens, m_clock});
    m_bulkRecategorisation = std::make_unique<BulkRecategorisation>(
        BulkRecategorisation::Parts{*state.mail(), *state.preferences(), *state.accounts(), *state.processing()},
        BulkRecategorisation::Services{*m_writeBack, *m_database, *m_refreshTokens, m_clock});
    m_messageLabels =
        std::make_unique<MessageLabels>(MessageLabels::Parts{*state.mail(), *state.accounts()},
                                        MessageLabels::Services{*m_writeBack, *m_database, *m_refreshTokens});
    m_messageActions = std::make_unique<MessageActions>(
        MessageActions::Parts{*state.mail(), *state.accounts(), *state.processing(), *state.tasks(),
                              *state.preferences()},
        MessageActions::Services{*m_taskService, *m_emailFetch, *m_database, *m_bulkOperationService,
                                 *m_bulkResultHandler, *m_readStatusChange, *m_recategorisation, *m_messageLabels,
                                 *m_refreshTokens});
    m_paneFilterMaker = std::make_unique<PaneFilterMaker>(state);
    m_reassessment = std::make_unique<BackgroundReassessment>(
        BackgroundReassessment::Parts{*state.mail(), *state.preferences(), *state.accounts(), *state.processing()},
        BackgroundReassessment::Services{*m_writeBack, *m_database, *m_refreshTokens, m_clock});
    Preferences& preferences = *state.preferences();
    m_manualSyncRun = std::make_unique<ManualSyncRun>(ManualSyncRun::Dependencies{
        state, ManualSyncRun::pipelineOf(*m_emailProcessor), *m_refreshTokens, *m_authErrorTriage,
        [&preferences] { return preferences.getCurrentLLMProvider(); }, QTimeZone::systemTimeZone(), m_clock});
}

void AppContext::buildContentServices()
{
    AppState& state = *m_appState;
    m_conversations = std::make_unique<ConversationService>(*m_database);
    m_ollamaFactory = [&http = *m_httpClient, &preferences = *state.preferences(), clock = m_clock] {
        return OllamaService(http, preferences.ollamaBaseURL(), preferences.ollamaModel(),
                             OllamaService::Options{.clock = clock});
    };
    m_unsubscribe = std::make_unique<UnsubscribeService>(m_ollamaFactory);
    m_emailSearch = std::make_unique<EmailSearchService>(m_ollamaFactory);
    m_unsubscribeLinkSearch =
        std::make_unique<UnsubscribeLinkSearch>(*m_newsletterSenderScan, *state.mail(), *m_unsubscribe);
}

void AppContext::buildDataServices()
{
    Preferences& preferences = *m_appState->preferences();
    m_systemInfo =
        std::make_unique<SystemInfoSource>(*m_httpClient, [&preferences] { return preferences.ollamaBaseURL(); });
    m_labelImport = std::make_unique<LabelImportService>(*m_appState, *m_emailFetch);
    DiagnosticsService::Options diagnostics;
    diagnostics.clock = m_clock;
    const SystemInfoSource* systemInfo = m_systemInfo.get();
    m_diagnostics = std::make_unique<DiagnosticsService>(
        *m_logStore, [systemInfo] { return systemInfo->current(); }, std::move(diagnostics));
}

void AppContext::reportUndownloadableMessages()
{
    UndownloadableMessages& undownloadable = m_emailFetch->undownloadableMessages();
    AccountsState& accounts = *m_appState->accounts();
    ProcessingState& processing = *m_appState->processing();
    const auto report = [&undownloadable, &accounts, &processing] {
        QList<QUuid> ids;
        for (const EmailAccount& account : accounts.accounts())
            ids.append(account.id);
        processing.setUndownloadableEmailCount(undownloadable.count(ids));
    };
    QObject::connect(&undownloadable, &UndownloadableMessages::changed, &processing, report);
    QObject::connect(&accounts, &AccountsState::accountsChanged, &processing, report);
    report();
}

// The passes tell what they leave failing; the start tells what an earlier
// run left, before any pass, which may be long in coming (offline, on battery).
void AppContext::reportFailingWrites()
{
    ProcessingState& processing = *m_appState->processing();
    QObject::connect(m_writeBack.get(), &DurableCategoryWriteBack::failingWritesChanged, &processing,
                     &ProcessingState::setFailingWritesOf);
    QObject::connect(m_startup.get(), &StartupSequence::completed, m_writeBack.get(), [this] {
        for (const EmailAccount& account : m_appState->accounts()->accounts())
            m_writeBack->reportFailingWrites(account.id);
    });
}

void AppContext::buildBackgroundSync()
{
    AppState& state = *m_appState;
    SyncEngineLookup engine = [this]() -> SyncEngine* { return m_syncWiring ? m_syncWiring->syncEngine() : nullptr; };
    m_categorisation = std::make_unique<BackgroundCategorisation>(
        state, BackgroundCategorisation::Services{*m_writeBack, *m_database, *m_refreshTokens, *m_systemState, engine,
                                                  m_clock});
    m_progressiveImport = std::make_unique<ProgressiveImport>(
        state, ProgressiveImport::Services{*m_emailFetch, *m_database, *m_refreshTokens, *m_networkMonitor, m_clock});
    m_syncPasses = std::make_unique<BackgroundSyncPasses>(
        state, BackgroundSyncPasses::Services{*m_taskService, *m_newsletterSenderScan, *m_authErrorTriage,
                                              *m_categorisation, *m_progressiveImport, engine, m_clock});
    const Preferences* preferences = state.preferences();
    BackgroundSyncWiring::EngineFactory makeEngine = [this, preferences](BackgroundSyncConfig config) {
        BackgroundSyncService::Options options;
        options.clock = m_clock;
        options.userCategories = [preferences] { return preferences->categories(); };
        return std::make_unique<BackgroundSyncService>(
            config,
            BackgroundSyncService::Services{*m_emailFetch, *m_keychainService, *m_httpClient, *m_settings,
                                            *m_networkMonitor},
            options);
    };
    m_syncWiring = std::make_unique<BackgroundSyncWiring>(
        state,
        BackgroundSyncWiring::Services{*m_settings, *m_database, *m_taskService, *m_syncPasses, std::move(makeEngine)});
    QObject::connect(m_startup.get(), &StartupSequence::completed, m_syncWiring.get(),
                     &BackgroundSyncWiring::startBackgroundSync);
}

BackgroundSyncService* AppContext::backgroundSyncService() const
{
    return m_syncWiring ? m_syncWiring->backgroundSyncService() : nullptr;
}

void AppContext::buildBackupServices(const QString& dataFolder, std::function<void()> relaunch)
{
    m_reassociation = std::make_unique<AccountDataReassociation>(*m_database, m_clock);
    m_dataExport = std::make_unique<DataExportService>(*m_appState, *m_reassociation, *m_accountRemoval,
                                                       m_endpoints.ollama.toString(), m_clock);
    m_backupManager = std::make_unique<BackupManager>(dataFolder + u"/Backups"_s, m_clock);
    BackupService::Options backups;
    backups.clock = m_clock;
    // The engine exists only once start-up has started it.
    backups.isSyncing = [this] {
        const BackgroundSyncService* sync = backgroundSyncService();
        return sync != nullptr && sync->isSyncing();
    };
    backups.isManualSyncRunning = [this] { return m_manualSyncRun->isRunning(); };
    backups.holdSync = [this](bool held) {
        if (BackgroundSyncService* sync = backgroundSyncService())
            sync->setPassesHeld(held);
        m_manualSyncRun->setHeld(held);
    };
    if (relaunch)
        backups.quit = std::move(relaunch);
    backups.restored = [this](const QDateTime& storeTakenAt) { m_syncWiring->storeRestored(storeTakenAt); };
    m_backupService = std::make_unique<BackupService>(
        BackupService::Services{*m_appState, *m_database, *m_dataExport, *m_backupManager}, std::move(backups));
    m_backupScheduler =
        std::make_unique<BackupScheduler>(*m_backupService, *m_appState, BackupScheduler::Options{.clock = m_clock});
    MailState* mail = m_appState->mail();
    m_recovery = std::make_unique<DatabaseRecoveryService>(
        *m_database, *m_migration, *m_backupService, *m_settings, [mail] { return mail->clearCaches(); }, m_clock);
}

OnboardingServices AppContext::onboardingServices() const
{
    return {*m_systemInfo, *m_appState->preferences(), *m_settings, *m_httpClient, m_browser, m_clock};
}

AppContext::~AppContext()
{
    removeSharedDefaults();
    Logger::removeSink(*m_logStore);
}

QStringList AppContext::callbackSchemes() const
{
    return m_authentication->callbackSchemes();
}

void AppContext::installSharedDefaults()
{
    SharedDefault<ApplicationPasswordService>::install(m_passwords.get());
    SharedDefault<KeychainService>::install(m_keychainService.get());
    SharedDefault<EncryptionService>::install(m_encryption.get());
    SharedDefault<DatabaseService>::install(m_database.get());
    SharedDefault<TaskDatabaseService>::install(m_tasks.get());
    SharedDefault<BulkOperationDatabaseService>::install(m_bulkOperations.get());
    SharedDefault<NewsletterSenderDatabaseService>::install(m_newsletterSenders.get());
    SharedDefault<MigrationService>::install(m_migration.get());
    SharedDefault<AuthenticationService>::install(m_authentication.get());
    SharedDefault<EmailFetchService>::install(m_emailFetch.get());
    SharedDefault<OllamaService>::install(m_ollama.get());
}

void AppContext::removeSharedDefaults()
{
    removeIfInstalled(*m_ollama);
    removeIfInstalled(*m_emailFetch);
    removeIfInstalled(*m_authentication);
    removeIfInstalled(*m_migration);
    removeIfInstalled(*m_newsletterSenders);
    removeIfInstalled(*m_bulkOperations);
    removeIfInstalled(*m_tasks);
    removeIfInstalled(*m_database);
    removeIfInstalled(*m_encryption);
    removeIfInstalled(*m_keychainService);
    removeIfInstalled(*m_passwords);
}

} // namespace qm
