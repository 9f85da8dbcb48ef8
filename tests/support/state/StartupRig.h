#pragma once

#include "ManualClock.h"
#include "backup/FakeBackupRestorer.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/FakeNetworkMonitor.h"
#include "fakes/RecordingSleeper.h"
#include "security/FakeOwnerAuthenticator.h"

#include "models/EmailAccount.h"
#include "platform/AuthCallbackRouter.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/mail/EmailFetchService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/security/KeychainService.h"
#include "services/store/AccountDataDeletion.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "services/store/MigrationService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AppState.h"
#include "state/StartupSequence.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/accounts/TokenRenewalRecorder.h"
#include "state/bulk/BulkOperationResume.h"
#include "state/bulk/BulkOperationService.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/tasks/TaskService.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace qm::test {

// Start-up as the program wires it, over real files in a folder of its own
// (the settings document, the sealed mail caches and a store on a real SQLite
// file) and over fakes: an in-memory keychain, the owner check, the identity
// platforms on their fake server, a network monitor the test drives, a
// backup list read from a manifest file, a clock that stands still and a
// sleeper that records its waits. Without a sync engine, an account's sync
// record is removed from the settings. The provider mail service has no fake
// behind it: start-up sends no mail requests. The state is built with `autoLoad` false;
// tests run the sequence themselves.
class StartupRig
{
public:
    static const QDateTime start;

    // `adjust` may change the sign-in service's options (its endpoints start
    // at the identity fake) before the service is built.
    explicit StartupRig(const std::function<void(AuthenticationService::Options&)>& adjust = {});
    ~StartupRig();

    StartupRig(const StartupRig&) = delete;
    StartupRig& operator=(const StartupRig&) = delete;

    [[nodiscard]] QString settingsPath() const { return folder.filePath(QStringLiteral("preferences.json")); }
    [[nodiscard]] QString storePath() const { return folder.filePath(QStringLiteral("QuillmarshModel.sqlite")); }

    // Runs the whole sequence once, to its end or to where it stops.
    void loadSettings();

    // Puts a master key in the keychain, as an earlier launch left it, and
    // unlocks the service with it (the sequence then asks no password).
    void setUpMasterKey();
    // Stores the accounts under "accounts" (no tokens), as an earlier launch did.
    void storeAccounts(const QList<EmailAccount>& accounts);
    // An account's refresh token, sealed in the keychain under its id and
    // tied to its provider.
    void storeRefreshToken(const EmailAccount& account, const QString& token);
    // The token kept for the account, whatever provider it is tied to.
    [[nodiscard]] std::optional<QString> storedRefreshToken(const QUuid& accountId);

    [[nodiscard]] static EmailAccount account(const QString& address, EmailProvider provider = EmailProvider::office365,
                                              const std::optional<QString>& loginEmail = std::nullopt);

    QTemporaryDir folder;
    ManualClock clock{start};
    RecordingSleeper sleeper;
    MemoryKeychain keychain;
    FakeOwnerAuthenticator owner;
    FakeIdentityServer identity;
    FakeNetworkMonitor network;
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
    FakeBackupRestorer backups;
    GeminiQuotaService quota;
    HttpClient http;
    AuthCallbackRouter router;
    std::unique_ptr<AuthenticationService> authentication;
    std::unique_ptr<AccessTokens> accessTokens;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RefreshTokenPersistence> persistence;
    std::unique_ptr<TokenRenewalRecorder> recorder;
    std::unique_ptr<EmailFetchService> fetch;
    std::unique_ptr<AuthErrorTriage> authErrors;
    std::unique_ptr<BulkOperationService> bulk;
    std::unique_ptr<NewsletterSenderScan> senderScan;
    std::unique_ptr<AccountRemoval> removal;
    std::unique_ptr<TaskService> taskService;
    std::unique_ptr<BulkOperationResume> bulkResume;
    std::unique_ptr<StartupSequence> sequence;
};

} // namespace qm::test
