#pragma once

#include "ManualClock.h"
#include "fakes/FakeGmailServer.h"
#include "fakes/FakeGraphServer.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/RecordingSleeper.h"
#include "fakes/SteppingSleeper.h"
#include "security/FakeOwnerAuthenticator.h"

#include "platform/AuthCallbackRouter.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/mail/EmailFetchService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"

namespace qm::test {

// A provider mail service wired to fakes: Graph and Gmail on their fake
// servers, token renewal through AccessTokens and the real sign-in service
// against the fake identity platform, a keychain service that writes nothing
// (as under the test host), a manual clock, and whole days in UTC.
struct MailServiceRig
{
    static inline const QDateTime start{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};

    // `identityEndpoints`: where token renewal goes; the fake identity
    // platform by default. `requestTimeout`: how long a provider request may
    // make no progress.
    explicit MailServiceRig(std::optional<Endpoints> identityEndpoints = std::nullopt,
                            std::chrono::milliseconds requestTimeout = std::chrono::seconds(60));
    // Ends what is still pending (PendingWork) while every part exists.
    ~MailServiceRig();

    // An account whose token is valid for another hour.
    [[nodiscard]] EmailAccount office365Account() const;
    [[nodiscard]] EmailAccount gmailAccount() const;
    // The same account with a lapsed token and a refresh token.
    [[nodiscard]] EmailAccount expired(EmailAccount account) const;

    // What `service` was made with: the fakes, the clock, `settings`.
    [[nodiscard]] EmailFetchService::Options serviceOptions();
    // fetchEmails over the last three days (8 to 10 March 2025), awaited;
    // through `through` when given.
    QList<Email> fetch(const EmailAccount& account, int maxEmails = 500, EmailFetchService* through = nullptr);

    FakeGraphServer graph;
    FakeGmailServer gmail;
    FakeIdentityServer identity;
    HttpClient http;
    ManualClock clock{start};
    // Rate-limit waits return at once and are recorded; while `holdsWaits`
    // is set they are `heldWaits`' instead, which last until the test
    // releases them or their token is cancelled.
    RecordingSleeper sleeper;
    SteppingSleeper heldWaits;
    bool holdsWaits = false;
    AuthCallbackRouter router;
    AuthenticationService authentication;
    AccessTokens tokens{authentication, clock.clock()};
    MemoryKeychain keychain;
    FakeOwnerAuthenticator owner;
    SettingsStore settings;
    ApplicationPasswordService passwords{keychain, owner, settings, true};
    KeychainService keys{keychain, passwords, true};
    // How long a provider request may make no progress.
    std::chrono::milliseconds requestTimeout;
    EmailFetchService service;

    // What the last fetch reported.
    QList<std::pair<double, QString>> progress;
    QList<EmailAccount> updatedAccounts;
    // The ids the last fetch left out.
    QStringList leftOut;
};

} // namespace qm::test
