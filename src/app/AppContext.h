#pragma once

#include "core/Clock.h"
#include "platform/Endpoints.h"
#include "platform/FileRevealer.h"
#include "platform/WebAuthSession.h"
#include "services/llm/OllamaServiceFactory.h"
#include "ui/onboarding/OnboardingServices.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class AccessTokens;
class AccountDataDeletion;
class AccountDataReassociation;
class AccountAddition;
class AccountReauthentication;
class AccountRemoval;
class AppReset;
class AppState;
class ApplicationPasswordService;
class AuthCallbackRouter;
class AuthErrorTriage;
class BackgroundReassessment;
class BackgroundCategorisation;
class BackgroundSyncPasses;
class BackgroundSyncWiring;
class ProgressiveImport;
class SystemStateMonitor;
class NewsletterSenderScan;
class SenderLists;
class ReadStatusChange;
class DurableCategoryWriteBack;
class EmailRecategorisation;
class BulkRecategorisation;
class AuthenticationService;
class BackgroundSyncService;
class ConversationService;
class EmailSearchService;
class UnsubscribeLinkSearch;
class UnsubscribeService;
class BackupManager;
class BackupScheduler;
class BackupService;
class BulkOperationDatabaseService;
class DataExportService;
class DatabaseRecoveryService;
class BulkOperationService;
class BulkOperationResume;
class BulkResultHandler;
class DatabaseService;
class DiagnosticsService;
class EmailFetchService;
class EmailProcessor;
class EncryptionService;
class FileDialogService;
class GeminiQuotaService;
class HttpClient;
class Keychain;
class KeychainService;
class LabelImportService;
class LogStore;
class ManualSyncRun;
class MessageActions;
class PaneFilterMaker;
class MessageLabels;
class MigrationService;
class NetworkMonitor;
class NewsletterSenderDatabaseService;
class OllamaService;
class OwnerAuthenticator;
class PreflightTokenRefresh;
class RefreshTokenPersistence;
class SettingsStore;
class StartupSequence;
class SystemInfoSource;
class TaskDatabaseService;
class TaskService;
class TokenRenewalRecorder;

// The application's composition root: builds every service once, in the
// order they depend on each other, owns them, and hands each its
// dependencies through its constructor. Tests build the same graph over
// fakes.
//
// While it lives, its log store is a sink of every logger and its instances
// answer the `shared()` accessors that other code still names; its
// destructor removes both. Build it on the main thread, one at a time.
class AppContext
{
public:
    // Where things are. The defaults are the program as the user runs it.
    struct Options
    {
        Options();
        Options(Options&&) noexcept;
        Options& operator=(Options&&) noexcept;
        ~Options();

        // The remote services. None: the production hosts with the
        // environment's QUILLMARSH_<NAME>_URL overrides, read once the log
        // store is in place so that a rejected override is logged there.
        std::optional<Endpoints> endpoints;
        // The user's keyring through the Secret Service.
        std::unique_ptr<Keychain> keychain;
        // The user's login password, checked through PAM.
        std::unique_ptr<OwnerAuthenticator> ownerAuthenticator;
        // The desktop's network information.
        std::unique_ptr<NetworkMonitor> networkMonitor;
        // The store and the log: the application's data folder.
        QString dataFolder;
        // The preferences: the application's config folder.
        QString configFolder;
        // Set by the test harness: the store in a temporary folder of its
        // own, bodies kept as plain text, the keyring and the owner check
        // never touched, Qt's own file dialogs whatever the desktop offers,
        // and nothing started until a test starts it.
        bool isTestHost = false;
        // Where sign-in pages open: the user's default browser.
        WebAuthSession::BrowserOpener browser;
        // Where "Show in Folder" shows a file: the desktop's file manager.
        FileRevealer fileRevealer;
        // Ends the program so that it starts again, after a restore from
        // the backups settings. None: it only quits.
        std::function<void()> relaunch;
        Clock clock;
    };

    explicit AppContext(Options options);
    ~AppContext();

    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    [[nodiscard]] const Endpoints& endpoints() const { return m_endpoints; }
    [[nodiscard]] bool isTestHost() const { return m_isTestHost; }

    [[nodiscard]] LogStore& logStore() const { return *m_logStore; }
    [[nodiscard]] SettingsStore& settings() const { return *m_settings; }
    [[nodiscard]] HttpClient& httpClient() const { return *m_httpClient; }
    // Fed with the callback URLs that reach the single running instance.
    [[nodiscard]] AuthCallbackRouter& authCallbackRouter() const { return *m_authCallbackRouter; }
    [[nodiscard]] Keychain& keychain() const { return *m_keychain; }
    [[nodiscard]] OwnerAuthenticator& ownerAuthenticator() const { return *m_ownerAuthenticator; }
    [[nodiscard]] NetworkMonitor& networkMonitor() const { return *m_networkMonitor; }
    // Every file the user saves to or opens is chosen here.
    [[nodiscard]] FileDialogService& fileDialogs() const { return *m_fileDialogs; }

    [[nodiscard]] ApplicationPasswordService& applicationPasswordService() const { return *m_passwords; }
    [[nodiscard]] KeychainService& keychainService() const { return *m_keychainService; }
    [[nodiscard]] EncryptionService& encryptionService() const { return *m_encryption; }

    [[nodiscard]] DatabaseService& databaseService() const { return *m_database; }
    [[nodiscard]] TaskDatabaseService& taskDatabaseService() const { return *m_tasks; }
    [[nodiscard]] BulkOperationDatabaseService& bulkOperationDatabaseService() const { return *m_bulkOperations; }
    [[nodiscard]] NewsletterSenderDatabaseService& newsletterSenderDatabaseService() const
    {
        return *m_newsletterSenders;
    }
    [[nodiscard]] MigrationService& migrationService() const { return *m_migration; }
    // The recovery screen's three ways out of a store that does not load.
    [[nodiscard]] DatabaseRecoveryService& databaseRecoveryService() const { return *m_recovery; }

    [[nodiscard]] AuthenticationService& authenticationService() const { return *m_authentication; }
    // Renews each account's access token once, however many passes need it.
    [[nodiscard]] AccessTokens& accessTokens() const { return *m_accessTokens; }
    [[nodiscard]] EmailFetchService& emailFetchService() const { return *m_emailFetch; }

    // Creates, changes and deletes tasks: the task store first, then the state.
    [[nodiscard]] TaskService& taskService() const { return *m_taskService; }
    [[nodiscard]] EmailProcessor& emailProcessor() const { return *m_emailProcessor; }
    // The emails tab's Sync over that pipeline: one run at a time.
    [[nodiscard]] ManualSyncRun& manualSyncRun() const { return *m_manualSyncRun; }
    [[nodiscard]] const Clock& clock() const { return m_clock; }

    [[nodiscard]] OllamaService& ollamaService() const { return *m_ollama; }
    // A client of the server and model the settings name at the moment of
    // the call: what every screen that calls the local model builds.
    [[nodiscard]] const OllamaServiceFactory& ollamaServiceFactory() const { return m_ollamaFactory; }
    // The background sync engine: none until the state's start-up has gone
    // through, which creates and starts it.
    [[nodiscard]] BackgroundSyncService* backgroundSyncService() const;
    [[nodiscard]] GeminiQuotaService& geminiQuotaService() const { return *m_geminiQuota; }

    // The one application state, built over the services above. Outside
    // the test host its start-up sequence starts with the context.
    [[nodiscard]] AppState& appState() const { return *m_appState; }
    // Keeps refresh tokens in the keychain; every renewal of `accessTokens()`
    // reaches the state's accounts and the keychain by itself.
    [[nodiscard]] RefreshTokenPersistence& refreshTokenPersistence() const { return *m_refreshTokens; }
    [[nodiscard]] StartupSequence& startupSequence() const { return *m_startup; }
    // Recorded, retried and resumable runs of a mailbox action over many messages.
    [[nodiscard]] BulkOperationService& bulkOperationService() const { return *m_bulkOperationService; }
    // The user's resume of such a run, after which the loaded mail follows it.
    [[nodiscard]] BulkOperationResume& bulkOperationResume() const { return *m_bulkResume; }
    [[nodiscard]] BulkResultHandler& bulkResultHandler() const { return *m_bulkResultHandler; }

    // What the screens and passes do to the accounts.
    [[nodiscard]] AccountAddition& accountAddition() const { return *m_accountAddition; }
    [[nodiscard]] AccountRemoval& accountRemoval() const { return *m_accountRemoval; }
    [[nodiscard]] AccountReauthentication& accountReauthentication() const { return *m_reauthentication; }
    [[nodiscard]] PreflightTokenRefresh& preflightTokenRefresh() const { return *m_preflight; }
    [[nodiscard]] AuthErrorTriage& authErrorTriage() const { return *m_authErrorTriage; }
    [[nodiscard]] SenderLists& senderLists() const { return *m_senderLists; }
    [[nodiscard]] ReadStatusChange& readStatusChange() const { return *m_readStatusChange; }
    [[nodiscard]] EmailRecategorisation& recategorisation() const { return *m_recategorisation; }
    [[nodiscard]] BulkRecategorisation& bulkRecategorisation() const { return *m_bulkRecategorisation; }
    // Every screen's label edit of one message.
    [[nodiscard]] MessageLabels& messageLabels() const { return *m_messageLabels; }
    // The actions on messages that the lists, the feed and the windows share.
    [[nodiscard]] MessageActions& messageActions() const { return *m_messageActions; }
    // The Emails pane's filter that the sidebar and the list pane share.
    [[nodiscard]] PaneFilterMaker& paneFilterMaker() const { return *m_paneFilterMaker; }
    [[nodiscard]] BackgroundReassessment& reassessment() const { return *m_reassessment; }
    [[nodiscard]] NewsletterSenderScan& newsletterSenderScan() const { return *m_newsletterSenderScan; }
    [[nodiscard]] UnsubscribeLinkSearch& unsubscribeLinkSearch() const { return *m_unsubscribeLinkSearch; }

    // The background work: the engine's owner, its passes, the catch-up
    // categorisation and the history import.
    [[nodiscard]] BackgroundSyncWiring& backgroundSync() const { return *m_syncWiring; }
    [[nodiscard]] BackgroundSyncPasses& backgroundSyncPasses() const { return *m_syncPasses; }
    [[nodiscard]] BackgroundCategorisation& backgroundCategorisation() const { return *m_categorisation; }
    [[nodiscard]] ProgressiveImport& progressiveImport() const { return *m_progressiveImport; }

    // What reads the stored mail's content. The two model clients follow the
    // server and model the settings name at each call.
    [[nodiscard]] ConversationService& conversationService() const { return *m_conversations; }
    [[nodiscard]] UnsubscribeService& unsubscribeService() const { return *m_unsubscribe; }
    [[nodiscard]] EmailSearchService& emailSearchService() const { return *m_emailSearch; }

    // The settings export and import, category recovery and diagnostics.
    [[nodiscard]] DataExportService& dataExportService() const { return *m_dataExport; }
    [[nodiscard]] LabelImportService& labelImportService() const { return *m_labelImport; }
    [[nodiscard]] DiagnosticsService& diagnosticsService() const { return *m_diagnostics; }
    [[nodiscard]] const FileRevealer& fileRevealer() const { return m_fileRevealer; }
    // The backup folder and its manifest, backup creation and restore (also
    // what store recovery restores through), and the nightly backup, which
    // the backups settings start.
    [[nodiscard]] BackupManager& backupManager() const { return *m_backupManager; }
    [[nodiscard]] BackupService& backupService() const { return *m_backupService; }
    [[nodiscard]] BackupScheduler& backupScheduler() const { return *m_backupScheduler; }
    // The machine facts, with the configured Ollama server.
    [[nodiscard]] SystemInfoSource& systemInfoSource() const { return *m_systemInfo; }
    // What each onboarding window's view-model works with.
    [[nodiscard]] OnboardingServices onboardingServices() const;
    // The lock screen's reset to a first launch.
    [[nodiscard]] AppReset& appReset() const { return *m_appReset; }

    // The sign-in callback schemes the desktop must hand to the program.
    [[nodiscard]] QStringList callbackSchemes() const;

private:
    void buildAccountRemoval();
    void buildAccountOperations();
    void buildMailOperations();
    void buildContentServices();
    void buildDataServices();
    void buildBackgroundSync();
    // The status bar tells how many messages of the connected accounts could
    // not be downloaded, as the listings and the accounts change.
    void reportUndownloadableMessages();
    void reportFailingWrites();
    void buildBackupServices(const QString& dataFolder, std::function<void()> relaunch);
    void installSharedDefaults();
    void removeSharedDefaults();

    const bool m_isTestHost;
    const Clock m_clock;
    std::unique_ptr<LogStore> m_logStore;
    Endpoints m_endpoints;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<HttpClient> m_httpClient;
    std::unique_ptr<AuthCallbackRouter> m_authCallbackRouter;
    std::unique_ptr<Keychain> m_keychain;
    std::unique_ptr<OwnerAuthenticator> m_ownerAuthenticator;
    std::unique_ptr<NetworkMonitor> m_networkMonitor;
    std::unique_ptr<FileDialogService> m_fileDialogs;

    std::unique_ptr<ApplicationPasswordService> m_passwords;
    std::unique_ptr<KeychainService> m_keychainService;
    std::unique_ptr<EncryptionService> m_encryption;

    std::unique_ptr<DatabaseService> m_database;
    std::unique_ptr<TaskDatabaseService> m_tasks;
    std::unique_ptr<BulkOperationDatabaseService> m_bulkOperations;
    std::unique_ptr<NewsletterSenderDatabaseService> m_newsletterSenders;
    std::unique_ptr<MigrationService> m_migration;

    std::unique_ptr<AuthenticationService> m_authentication;
    std::unique_ptr<AccessTokens> m_accessTokens;
    std::unique_ptr<EmailFetchService> m_emailFetch;
    std::unique_ptr<DurableCategoryWriteBack> m_writeBack;
    std::unique_ptr<TaskService> m_taskService;
    std::unique_ptr<EmailProcessor> m_emailProcessor;

    std::unique_ptr<OllamaService> m_ollama;
    OllamaServiceFactory m_ollamaFactory;
    std::unique_ptr<GeminiQuotaService> m_geminiQuota;
    std::unique_ptr<SystemStateMonitor> m_systemState;

    // Last, so that they go before the services they work on.
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<RefreshTokenPersistence> m_refreshTokens;
    std::unique_ptr<TokenRenewalRecorder> m_renewals;
    std::unique_ptr<AuthErrorTriage> m_authErrorTriage;
    std::unique_ptr<BulkOperationService> m_bulkOperationService;
    std::unique_ptr<BulkOperationResume> m_bulkResume;
    std::unique_ptr<BulkResultHandler> m_bulkResultHandler;
    std::unique_ptr<StartupSequence> m_startup;
    std::unique_ptr<AccountAddition> m_accountAddition;
    std::unique_ptr<AccountDataDeletion> m_accountDataDeletion;
    std::unique_ptr<AccountRemoval> m_accountRemoval;
    std::unique_ptr<AccountReauthentication> m_reauthentication;
    std::unique_ptr<PreflightTokenRefresh> m_preflight;
    std::unique_ptr<SenderLists> m_senderLists;
    std::unique_ptr<ReadStatusChange> m_readStatusChange;
    std::unique_ptr<EmailRecategorisation> m_recategorisation;
    std::unique_ptr<BulkRecategorisation> m_bulkRecategorisation;
    std::unique_ptr<MessageLabels> m_messageLabels;
    std::unique_ptr<MessageActions> m_messageActions;
    std::unique_ptr<PaneFilterMaker> m_paneFilterMaker;
    std::unique_ptr<ManualSyncRun> m_manualSyncRun;
    std::unique_ptr<BackgroundReassessment> m_reassessment;
    std::unique_ptr<NewsletterSenderScan> m_newsletterSenderScan;
    std::unique_ptr<ConversationService> m_conversations;
    std::unique_ptr<UnsubscribeService> m_unsubscribe;
    std::unique_ptr<EmailSearchService> m_emailSearch;
    std::unique_ptr<UnsubscribeLinkSearch> m_unsubscribeLinkSearch;
    std::unique_ptr<SystemInfoSource> m_systemInfo;
    std::unique_ptr<AccountDataReassociation> m_reassociation;
    std::unique_ptr<DataExportService> m_dataExport;
    std::unique_ptr<LabelImportService> m_labelImport;
    std::unique_ptr<DiagnosticsService> m_diagnostics;
    std::unique_ptr<BackupManager> m_backupManager;
    std::unique_ptr<BackupService> m_backupService;
    std::unique_ptr<BackupScheduler> m_backupScheduler;
    std::unique_ptr<DatabaseRecoveryService> m_recovery;
    std::unique_ptr<BackgroundCategorisation> m_categorisation;
    std::unique_ptr<ProgressiveImport> m_progressiveImport;
    std::unique_ptr<BackgroundSyncPasses> m_syncPasses;
    // Last: its engine's loops stop before anything their passes reach goes.
    std::unique_ptr<BackgroundSyncWiring> m_syncWiring;
    WebAuthSession::BrowserOpener m_browser;
    FileRevealer m_fileRevealer;
    std::unique_ptr<AppReset> m_appReset;
};

} // namespace qm
