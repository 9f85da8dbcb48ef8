#pragma once

#include "ManualClock.h"
#include "fakes/FakeBrowser.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/RecordingSleeper.h"
#include "security/FakeOwnerAuthenticator.h"

#include "platform/AuthCallbackRouter.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/security/KeychainService.h"
#include "services/store/AccountDataDeletion.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AppState.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/accounts/TokenRenewalRecorder.h"
#include "state/newsletters/NewsletterSenderScan.h"

#include <QTemporaryDir>

#include <memory>

namespace qm::test {

// An application state over what the account operations work on: a real
// store file and settings document in a folder of its own, an in-memory
// keychain behind an unlocked master key (nothing is a test host, so tokens
// are really kept), sign-in against the fake identity platform through the
// fake browser, one AccessTokens, and refresh-token saving on a recording
// sleeper. The clock stands still at `start`.
class AccountsRig
{
public:
    static const QDateTime start;

    // `identityReachable` false: the sign-in service's hosts refuse every
    // connection, as when the machine is offline. `gemini`: where the cloud
    // model is reached (a fake server's address).
    explicit AccountsRig(bool identityReachable = true, const std::optional<QUrl>& gemini = std::nullopt);
    ~AccountsRig();

    AccountsRig(const AccountsRig&) = delete;
    AccountsRig& operator=(const AccountsRig&) = delete;

    // A signed-in account named by a letter (sampleAccount) with the
    // provider and tokens "access-<letter>", "refresh-<letter>" valid for an hour.
    [[nodiscard]] static EmailAccount account(const QString& letter, EmailProvider provider = EmailProvider::gmail);

    // The refresh token kept in the keychain for the account, whatever
    // provider it is tied to.
    [[nodiscard]] std::optional<QString> storedRefreshToken(const QUuid& accountId);
    // Kept as the program keeps the account's token, tied to its provider.
    void storeRefreshToken(const EmailAccount& account, const QString& token);

    // Lists the accounts, stores each one's refresh token, and saves the
    // settings, as a started program has them.
    void connect(const QList<EmailAccount>& accounts);

    [[nodiscard]] AppState& state() { return *appState; }

    QTemporaryDir folder;
    ManualClock clock{start};
    MemoryKeychain keychain;
    FakeOwnerAuthenticator owner;
    SettingsStore settings;
    ApplicationPasswordService passwords;
    KeychainService keychainService;
    EncryptionService encryption;
    DatabaseService database;
    TaskDatabaseService taskStore;
    BulkOperationDatabaseService bulkStore{database, clock.clock()};
    NewsletterSenderDatabaseService newsletterStore{database, clock.clock()};
    AccountDataDeletion deletion{{database, taskStore, bulkStore, newsletterStore}};
    GeminiQuotaService quota;
    HttpClient http;
    FakeIdentityServer identity;
    Endpoints endpoints;
    AuthCallbackRouter router;
    FakeBrowser browser{router};
    AuthenticationService authentication;
    AccessTokens accessTokens;
    RecordingSleeper sleeper;
    std::unique_ptr<AppState> appState;
    RefreshTokenPersistence refreshTokens;
    // As in the program: every renewal lands on the listed account and its
    // refresh token is kept.
    TokenRenewalRecorder renewals{accessTokens, *appState->accounts(), refreshTokens};
    NewsletterSenderScan newsletterScan{*appState->mail(), *appState->preferences(), newsletterStore};
    // The program's removal of an account; without a sync engine, the
    // account's sync record leaves the settings.
    AccountRemoval removal;
};

} // namespace qm::test
