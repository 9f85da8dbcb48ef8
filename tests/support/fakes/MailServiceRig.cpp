#include "fakes/MailServiceRig.h"

#include "WaitForTask.h"

#include "platform/PendingWork.h"

namespace qm::test {

using namespace Qt::StringLiterals;

namespace {

Endpoints providerEndpoints(const FakeGraphServer& graph, const FakeGmailServer& gmail)
{
    Endpoints endpoints = graph.endpoints();
    endpoints.gmail = gmail.endpoints().gmail;
    return endpoints;
}

} // namespace

MailServiceRig::MailServiceRig(std::optional<Endpoints> identityEndpoints, std::chrono::milliseconds timeout)
    : authentication(http, router,
                     {.endpoints = identityEndpoints.value_or(identity.endpoints()),
                      .microsoftClientId = u"ms-client"_s,
                      .googleClientId = u"1234-abc.apps.googleusercontent.com"_s,
                      .browser = [](const QUrl&) { return false; },
                      .clock = clock.clock()})
    , requestTimeout(timeout)
    , service(http, tokens, keys, serviceOptions())
{
}

EmailFetchService::Options MailServiceRig::serviceOptions()
{
    return {.endpoints = providerEndpoints(graph, gmail),
            .clock = clock.clock(),
            .timeZone = QTimeZone::utc(),
            .requestTimeout = requestTimeout,
            .rateLimitSleeper = Sleeper([this](std::chrono::milliseconds duration, CancelToken cancel) {
                const Sleeper waits = holdsWaits ? heldWaits.sleeper() : sleeper.sleeper();
                return waits.sleep(duration, std::move(cancel));
            }),
            .settings = &settings};
}

MailServiceRig::~MailServiceRig()
{
    PendingWork::finishAll();
}

EmailAccount MailServiceRig::office365Account() const
{
    return {.id = QUuid::fromString(u"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F"_s),
            .email = u"ada@contoso.example"_s,
            .provider = EmailProvider::office365,
            .displayName = u"Ada"_s,
            .isAuthenticated = true,
            .accessToken = u"access-1"_s,
            .refreshToken = u"refresh-1"_s,
            .tokenExpiry = start.addSecs(3600)};
}

EmailAccount MailServiceRig::gmailAccount() const
{
    EmailAccount account = office365Account();
    account.id = QUuid::fromString(u"0B6E4C1A-9F2D-4E3B-8A7C-1D2E3F4A5B6C"_s);
    account.email = u"ada@gmail.example"_s;
    account.provider = EmailProvider::gmail;
    return account;
}

EmailAccount MailServiceRig::expired(EmailAccount account) const
{
    account.tokenExpiry = clock.now();
    return account;
}

QList<Email> MailServiceRig::fetch(const EmailAccount& account, int maxEmails, EmailFetchService* through)
{
    progress.clear();
    updatedAccounts.clear();
    leftOut.clear();
    const QDateTime startDate(QDate(2025, 3, 8), QTime(15, 30), QTimeZone::utc());
    const QDateTime endDate(QDate(2025, 3, 10), QTime(8, 0), QTimeZone::utc());
    EmailFetchService& fetching = through ? *through : service;
    FetchedEmails fetched = waitForTask(fetching.fetchEmails(
        account, startDate, endDate, maxEmails, false,
        [this](double fraction, const QString& text) {
        progress.append({fraction, text});
        },
        [this](const EmailAccount& renewed) { updatedAccounts.append(renewed); }));
    leftOut = fetched.leftOutIds;
    return fetched.emails;
}

} // namespace qm::test
