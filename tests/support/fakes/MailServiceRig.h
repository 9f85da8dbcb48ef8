#pragma once

#include "ManualClock.h"
#include "fakes/FakeGmailServer.h"
#include "fakes/FakeGraphServer.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/RecordingSleeper.h"

#include "platform/AuthCallbackRouter.h"
#include "platform/HttpClient.h"
#include "services/auth/AuthenticationService.h"
#include "services/mail/EmailFetchService.h"

namespace qm::test {

// A provider mail service wired to fakes: Graph and Gmail on their fake
// servers, token renewal through the real sign-in service against the fake
// identity platform, a manual clock, and whole days in UTC.
struct MailServiceRig
{
    static inline const QDateTime start{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};

    // `identityEndpoints`: where token renewal goes; the fake identity
    // platform by default.
    explicit MailServiceRig(std::optional<Endpoints> identityEndpoints = std::nullopt);

    // An account whose token is valid for another hour.
    [[nodiscard]] EmailAccount office365Account() const;
    [[nodiscard]] EmailAccount gmailAccount() const;
    // The same account with a lapsed token and a refresh token.
    [[nodiscard]] EmailAccount expired(EmailAccount account) const;

    // fetchEmails over the last three days (8 to 10 March 2025), awaited.
    QList<Email> fetch(const EmailAccount& account, int maxEmails = 500);

    FakeGraphServer graph;
    FakeGmailServer gmail;
    FakeIdentityServer identity;
    HttpClient http;
    AuthCallbackRouter router;
    ManualClock clock{start};
    // Rate-limit waits return at once and are recorded.
    RecordingSleeper sleeper;
    AuthenticationService authentication;
    EmailFetchService service;

    // What the last fetch reported.
    QList<std::pair<double, QString>> progress;
    QList<EmailAccount> updatedAccounts;
};

} // namespace qm::test
