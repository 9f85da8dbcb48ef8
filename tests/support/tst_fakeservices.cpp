/*
 * Runs the program's sign-in, mail, model and unsubscribe clients against local fake servers and
 * checks that both sides agree. Except for the search-prompt test, which calls a static reply
 * function directly, a test starts a FakeServices, turns its variables into an environment and
 * builds a ProgramSide from that, so requests travel over HTTP to 127.0.0.1. Tests that change or
 * inspect the servers while they run add a FakeServicesControl and speak to its base URL, then
 * compare its JSON with what the program's clients returned. Time comes from a fixed instant or a
 * manual clock. Order matters within a test: the account is signed in before mail is fetched, and
 * a feed position is taken before new mail is added.
 */
#include "TestMain.h"

#include "ManualClock.h"
#include "WaitForTask.h"
#include "fakes/FakeBrowser.h"
#include "fakes/FakeServices.h"
#include "fakes/FakeServicesControl.h"
#include "security/FakeOwnerAuthenticator.h"

#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/PreferredSender.h"
#include "platform/AuthCallbackRouter.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/content/NewsletterDetectionService.h"
#include "services/content/UnsubscribeLinkExtraction.h"
#include "services/llm/GeminiError.h"
#include "services/llm/GeminiService.h"
#include "services/llm/OllamaService.h"
#include "services/mail/EmailFetchService.h"
#include "services/newsletters/UnsubscribeService.h"
#include "services/search/EmailSearchService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSet>

namespace tst_fakeservices {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// A fixed instant in UTC, so that message ages and date windows come out the same whatever the
// machine's clock and time zone.
const QDateTime now(QDate(2026, 7, 14), QTime(9, 30), QTimeZone::utc());

// The program's sign-in and mail clients, configured only from the
// environment the fake-services program prints.
struct ProgramSide
{
    // The member initialisers run in the order the members are declared, not in the order written
    // here, so authentication can use http, router, browser and clock although only some of them
    // are named in this list. A variable missing from the environment gives an empty client id.
    explicit ProgramSide(const QProcessEnvironment& environment)
        : endpoints(Endpoints::fromEnvironment(environment))
        , authentication(http, router,
                         {.endpoints = endpoints,
                          .microsoftClientId = environment.value(u"QUILLMARSH_MICROSOFT_CLIENT_ID"_s),
                          .googleClientId = environment.value(u"QUILLMARSH_GOOGLE_CLIENT_ID"_s),
                          .browser = browser.opener(),
                          .clock = clock.clock()})
        , fetch(http, tokens, keys, {.endpoints = endpoints, .clock = clock.clock(), .timeZone = QTimeZone::utc()})
    {
    }

    // The declaration order below is part of the design: a member is built after those it refers
    // to and destroyed before them. Moving fetch above tokens or keys, or authentication above
    // browser or clock, would hand out references to objects not yet built.
    Endpoints endpoints;
    HttpClient http;
    AuthCallbackRouter router;
    // Takes the same router as the authentication service, so a sign-in can complete inside the
    // test without a person or a real browser.
    FakeBrowser browser{router};
    // The program's own clock, separate from the one the services may be given. A test that
    // advances its services' clock leaves this one at now.
    ManualClock clock{now};
    AuthenticationService authentication;
    AccessTokens tokens{authentication, clock.clock()};
    MemoryKeychain keychain;
    FakeOwnerAuthenticator owner;
    SettingsStore settings;
    ApplicationPasswordService passwords{keychain, owner, settings, true};
    KeychainService keys{keychain, passwords, true};
    EmailFetchService fetch;
};

// Packs the variables the services publish into the form Endpoints and ProgramSide read.
QProcessEnvironment environmentOf(const FakeServices& services)
{
    // Starts empty rather than from the system environment, so variables set on the developer's
    // machine cannot reach the program under test.
    QProcessEnvironment environment;
    for (const auto& [name, value] : services.environment())
        environment.insert(name, value);
    return environment;
}

const QString fixtureFolder = QStringLiteral(QM_TEST_DATA_DIR) + u"/fake-services"_s;

// Options for a generated mailbox spread over the 14 days before the clock's time. The count is
// the total for both accounts together, not for each. The services follow the clock passed in, so
// advancing it later also dates the mail added later.
FakeServices::Options generatedOptions(const ManualClock& clock, quint64 seed, int count)
{
    return {.fixtureFolder = fixtureFolder,
            .clock = clock.clock(),
            .generated = FakeServices::Generated{.seed = seed, .count = count, .days = 14}};
}

// The name the control endpoint uses for an account, both as a key in its JSON and as the account
// parameter of a request. A provider other than Gmail is taken as Office 365.
QString accountKey(EmailProvider provider)
{
    return provider == EmailProvider::gmail ? u"gmail"_s : u"office365"_s;
}

// The ids the mailbox listing gives for the account's folder ("inbox", "sent").
QSet<QString> listedIds(const QJsonObject& mailbox, EmailProvider provider, const QString& folder = u"inbox"_s)
{
    // An account or message list absent from the JSON reads as empty, so the result is an empty
    // set rather than an error; callers that need messages must check the size or compare the set.
    QSet<QString> ids;
    for (const QJsonValue& message : mailbox.value(accountKey(provider)).toObject().value(u"messages").toArray()) {
        if (message[u"folder"].toString() == folder)
            ids.insert(message[u"id"].toString());
    }
    return ids;
}

// Gives sets so that fetched and listed messages can be compared whatever order they come in.
// Repeated ids collapse into one.
QSet<QString> idsOf(const QList<Email>& emails)
{
    QSet<QString> ids;
    for (const Email& email : emails)
        ids.insert(email.id);
    return ids;
}

// Sends an empty body, since the control endpoint takes its arguments from the query. The two
// parts are joined as plain text, so the path has to start with a slash. The response is returned
// whatever its status, which lets a test check refusals too.
HttpResponse post(HttpClient& http, const QUrl& base, const QString& pathAndQuery)
{
    return waitForTask(http.send(HttpRequest::post(QUrl(base.toString() + pathAndQuery), {}, "application/json")));
}

// For requests that have to succeed before the test can go on; use post() where a refusal is the
// expected answer.
QJsonObject postTo(HttpClient& http, const QUrl& base, const QString& pathAndQuery)
{
    const HttpResponse response = post(http, base, pathAndQuery);
    // QCOMPARE leaves the function with a bare return, which a function returning a value cannot
    // use. qFatal therefore ends the whole run here, with the status and path in the message.
    if (response.status != 200)
        qFatal("The control endpoint answered %d to %s", response.status, qPrintable(pathAndQuery));
    return QJsonDocument::fromJson(response.body).object();
}

// Goes round the program's authentication so that a test can present a token of its choice,
// including an expired one or one from the other provider.
HttpResponse getWithToken(HttpClient& http, const QUrl& url, const QString& token)
{
    HttpRequest request = HttpRequest::get(url);
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    return waitForTask(http.send(request));
}

} // namespace

// A slot ending in _data fills the table for the test of the same name, which runs once per row. A
// test that needs servers starts its own, so scripted failures, added mail and expired tokens do
// not carry over from one row or test to the next.
class TestFakeServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programSignsInAndFetchesTheFixtureMailbox_data();
    void programSignsInAndFetchesTheFixtureMailbox();
    void generatedMailboxIsServedWholeAndRepeatsForItsSeed_data();
    void generatedMailboxIsServedWholeAndRepeatsForItsSeed();
    void messageAddedWhileRunningReachesTheListingAndTheFeed_data();
    void messageAddedWhileRunningReachesTheListingAndTheFeed();
    void controlScriptsFailuresAndExpiresAccessTokens();
    void modelServicesAnswerAsTheProgramExpects();
    void searchPromptIsAnsweredBySubject_data();
    void searchPromptIsAnsweredBySubject();
    void newslettersAreFiledFoundAndUnsubscribedAtTheLocalServer_data();
    void newslettersAreFiledFoundAndUnsubscribedAtTheLocalServer();
};

// The numbers in the replies are positions in the test's list of three subjects: 0 is the
// quarterly figures, 1 the March invoice, 2 the team lunch. In the first row "INVOICE" finds 1
// despite its case and "lunch" finds 2.
void TestFakeServices::searchPromptIsAnsweredBySubject_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("reply");
    QTest::addRow("two words, any case") << u"INVOICE or lunch"_s << QStringList() << u"EMAIL_1: 9\nEMAIL_2: 9"_s;
    // The word "on" does stand in "Team lunch on Friday?", so this row would answer EMAIL_2 if
    // short words counted.
    QTest::addRow("short words ignored") << u"on a"_s << QStringList() << u"NO_MATCHES"_s;
    // The earlier query "invoice" is in the prompt as history. Only the current query may be
    // matched, or EMAIL_1 would be in the reply as well.
    QTest::addRow("refinement") << u"figures"_s << QStringList{u"invoice"_s} << u"EMAIL_0: 9"_s;
}

void TestFakeServices::searchPromptIsAnsweredBySubject()
{
    QFETCH(QString, query);
    QFETCH(QStringList, history);
    QFETCH(QString, reply);
    QList<Email> emails;
    for (const QString& subject : {u"Quarterly figures"_s, u"Your March invoice"_s, u"Team lunch on Friday?"_s}) {
        Email email;
        email.subject = subject;
        email.from.address = u"someone@example.com"_s;
        emails.append(email);
    }
    // The prompt comes from the program's own builder, so a change to its wording or layout that
    // the fake server can no longer read fails here.
    const QString prompt = EmailSearchService::buildSearchPrompt(query, emails, history, {}).text;
    QCOMPARE(FakeOllamaServer::searchReply(prompt), reply);
    // A prompt that is not a search gives no search reply at all, which differs from NO_MATCHES.
    QCOMPARE(FakeOllamaServer::searchReply(u"Categorize this email"_s), std::nullopt);
}

void TestFakeServices::programSignsInAndFetchesTheFixtureMailbox_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("newestSubject");
    QTest::addColumn<QString>("oldestSubject");
    // Age relative to now, in seconds. For Office 365 it is the hour to the newest message plus 35
    // h 5 min, 129900 s in all, which puts the oldest message at 21:25 on 12 July.
    QTest::addColumn<qint64>("oldestAgeSeconds");

    // The fixtures' newest messages move to an hour ago; the others keep their distance to it.
    QTest::addRow("Office 365") << EmailProvider::office365 << u"ada@contoso.example"_s
                                << u"Quarterly figures for review"_s << u"Unusual sign-in activity"_s
                                << qint64(3600 + 35 * 3600 + 5 * 60);
    // Here the distance is 42 h 10 min, so the oldest message is 155400 s old and dates from 14:20
    // on 12 July.
    QTest::addRow("Gmail") << EmailProvider::gmail << u"ada.lovelace.example@gmail.com"_s
                           << u"Your parcel is on its way"_s << u"Reminder: dentist appointment"_s
                           << qint64(3600 + 42 * 3600 + 10 * 60);
}

void TestFakeServices::programSignsInAndFetchesTheFixtureMailbox()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, email);
    QFETCH(QString, newestSubject);
    QFETCH(QString, oldestSubject);
    QFETCH(qint64, oldestAgeSeconds);
    const FakeServices services(QStringLiteral(QM_TEST_DATA_DIR) + u"/fake-services"_s, now);
    ProgramSide program(environmentOf(services));

    // Every override was accepted: nothing is left pointing at a real host.
    for (const QUrl& url :
         {program.endpoints.microsoftIdentity, program.endpoints.graph, program.endpoints.googleAccounts,
          program.endpoints.googleOAuth, program.endpoints.googleApis, program.endpoints.gmail,
          program.endpoints.ollama, program.endpoints.gemini})
        QCOMPARE(url.host(), u"127.0.0.1"_s);

    // Runs the whole sign-in: the service opens the fake browser, the answer comes back through
    // the router, and the account is filled from the fake provider.
    const EmailAccount account = waitForTask(program.authentication.authenticate(provider));
    QCOMPARE(account.email, email);
    QCOMPARE(account.displayName, u"Ada Lovelace"_s);

    const QList<Email> emails =
        waitForTask(program.fetch.fetchEmails(account, now.addDays(-7), now, 100, false, {}, {})).emails;
    // Also guards the iterators below: on an empty list max_element and min_element return end(),
    // which must not be dereferenced.
    QVERIFY(emails.size() >= 4);
    // Searches by date instead of taking the first and last entries, so the test does not depend
    // on the order in which the fetch returns messages.
    const auto newest = std::max_element(
        emails.begin(), emails.end(), [](const Email& a, const Email& b) { return a.receivedDate < b.receivedDate; });
    const auto oldest = std::min_element(
        emails.begin(), emails.end(), [](const Email& a, const Email& b) { return a.receivedDate < b.receivedDate; });
    QCOMPARE(newest->subject, newestSubject);
    QCOMPARE(newest->receivedDate, now.addSecs(-3600));
    QCOMPARE(oldest->subject, oldestSubject);
    QCOMPARE(oldest->receivedDate, now.addSecs(-oldestAgeSeconds));
}

void TestFakeServices::generatedMailboxIsServedWholeAndRepeatsForItsSeed_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addRow("Office 365") << EmailProvider::office365;
    QTest::addRow("Gmail") << EmailProvider::gmail;
}

void TestFakeServices::generatedMailboxIsServedWholeAndRepeatsForItsSeed()
{
    QFETCH(EmailProvider, provider);
    const ManualClock clock(now);
    const FakeServices services(generatedOptions(clock, 42, 600));
    ProgramSide program(environmentOf(services));
    const QJsonObject mailbox = services.mailbox();
    const QSet<QString> listed = listedIds(mailbox, provider);
    // The generator's count has to be met by the two inboxes together: no message lost, and no id
    // repeated within an account, since the sets would then be smaller.
    QCOMPARE(listedIds(mailbox, EmailProvider::office365).size() + listedIds(mailbox, EmailProvider::gmail).size(),
             600);
    QVERIFY2(listed.size() > 200, "the messages are split between the accounts");

    // Fixture-sized pages would hide a paging fault; 600 messages take two pages of 500.
    const EmailAccount account = waitForTask(program.authentication.authenticate(provider));
    // Hundreds of messages fetched one by one: an instrumented build takes far
    // longer than the usual limit.
    const QList<Email> emails =
        waitForTask(program.fetch.fetchEmails(account, now.addDays(-15), now, 5000, false, {}, {}),
                    std::chrono::minutes(2))
            .emails;
    // The window of 15 days and the limit of 5000 both exceed what was generated, so neither can
    // excuse a missing message.
    QCOMPARE(idsOf(emails), listed);
    QSet<QString> senders;
    QSet<QString> categories;
    for (const Email& email : emails) {
        // The generated dates stay within 14 days before now and end an hour before it, as the
        // newest fixture messages do.
        QVERIFY(email.receivedDate >= now.addDays(-14) && email.receivedDate <= now.addSecs(-3600));
        senders.insert(email.from.address);
        categories.insert(GeneratedMailbox::categoryForSubject(email.subject));
    }
    // On failure the message lists the senders that were found. This check and the next keep the
    // generator varied enough to be useful.
    QVERIFY2(senders.size() >= 15, qPrintable(QStringList(senders.values()).join(u", "_s)));
    QVERIFY2(categories.size() >= 10 && !categories.contains(u"Other"_s),
             qPrintable(QStringList(categories.values()).join(u", "_s)));

    // A failure seen with one seed can be replayed: the same seed makes the same mailbox.
    QCOMPARE(FakeServices(generatedOptions(clock, 42, 600)).mailbox(), mailbox);
    // Without this, a generator that ignored its seed would still pass the comparison above.
    QVERIFY(listedIds(FakeServices(generatedOptions(clock, 43, 600)).mailbox(), provider) != listed);
}

void TestFakeServices::messageAddedWhileRunningReachesTheListingAndTheFeed_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inInbox");

    QTest::addRow("Office 365 inbox") << EmailProvider::office365 << u"inbox"_s << true;
    QTest::addRow("Office 365 sent items") << EmailProvider::office365 << u"sent"_s << false;
    QTest::addRow("Gmail inbox") << EmailProvider::gmail << u"inbox"_s << true;
    QTest::addRow("Gmail sent") << EmailProvider::gmail << u"sent"_s << false;
}

void TestFakeServices::messageAddedWhileRunningReachesTheListingAndTheFeed()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, folder);
    QFETCH(bool, inInbox);
    // The services read this clock, so it must not be const here: the test moves it on to give the
    // added mail a later date than the generated mail.
    ManualClock clock(now);
    FakeServices services(generatedOptions(clock, 7, 40));
    const FakeServicesControl control(services);
    ProgramSide program(environmentOf(services));
    const EmailAccount account = waitForTask(program.authentication.authenticate(provider));
    const bool gmail = provider == EmailProvider::gmail;
    const bool sent = folder == u"sent";

    // The feed position first, as the program takes it, then the new mail.
    std::optional<QString> link;
    // Gmail marks a feed position with a number and Office 365 with a link, so just one of
    // historyId and link is set. Office 365 also keeps a separate feed for sent items.
    quint64 historyId = 0;
    if (gmail) {
        historyId = waitForTask(program.fetch.getGmailCurrentHistoryId(account, {}));
    } else if (sent) {
        link = waitForTask(program.fetch.fetchOffice365SentItemsDelta(account, std::nullopt, {}, {})).newDeltaLink;
    } else {
        link = waitForTask(program.fetch.fetchOffice365Delta(account, std::nullopt, {}, {})).newDeltaLink;
    }
    QVERIFY(gmail || link);
    // Moves the services' time on before the mail is added. The checks on the feed need dates
    // after now.
    clock.advance(600);
    const QJsonObject added = postTo(program.http, control.baseUrl(),
                                     u"/messages?account=%1&count=2&folder=%2"_s.arg(accountKey(provider), folder));
    QSet<QString> addedIds;
    for (const QJsonValue& id : added.value(u"ids").toArray())
        addedIds.insert(id.toString());
    // Shows that the ids are distinct as well as that there are two of them.
    QCOMPARE(addedIds.size(), 2);

    const QJsonObject mailbox =
        QJsonDocument::fromJson(
            waitForTask(program.http.send(HttpRequest::get(QUrl(control.baseUrl().toString() + u"/mailbox"_s)))).body)
            .object();
    QVERIFY(listedIds(mailbox, provider, folder).contains(addedIds));
    const QList<Email> window =
        waitForTask(program.fetch.fetchEmails(account, now, clock.now(), 5000, false, {}, {})).emails;
    // Only inbox mail is listed, in whole days: older mail of the day comes too.
    QCOMPARE(idsOf(window).contains(addedIds), !sent);
    // Needed beside the line above. For sent mail, contains() is already false when one of the two
    // ids is missing; intersects() is false only when neither was listed.
    QCOMPARE(idsOf(window).intersects(addedIds), !sent);

    // Resumes from the position taken before the mail was added. The 40 generated messages are
    // older than that position, so the feed should hold the two new ones and nothing else.
    DeltaSyncResult feed;
    if (gmail)
        feed = waitForTask(program.fetch.fetchGmailHistory(account, historyId, {}, {}));
    else if (sent)
        feed = waitForTask(program.fetch.fetchOffice365SentItemsDelta(account, link, {}, {}));
    else
        feed = waitForTask(program.fetch.fetchOffice365Delta(account, link, {}, {}));
    QCOMPARE(idsOf(feed.newEmails), addedIds);
    for (const Email& email : std::as_const(feed.newEmails)) {
        QVERIFY(email.receivedDate > now && email.receivedDate <= clock.now());
        // A message that does not say whether it is in the inbox counts as being there.
        QCOMPARE(email.inInbox.value_or(true), inInbox);
    }
    if (gmail)
        QCOMPARE(feed.newHistoryId, mailbox[u"gmail"][u"historyId"].toString().toULongLong());

    // The program's category reaches the new message wherever it lies.
    const Email first = feed.newEmails.constFirst();
    // The feed was found to hold two messages above, so taking the first is valid. The mailbox is
    // read again afterwards because the earlier JSON is a snapshot from before the change.
    waitForTask(program.fetch.applyCategory(first, u"Work"_s, account, {}));
    const QJsonObject after =
        QJsonDocument::fromJson(
            waitForTask(program.http.send(HttpRequest::get(QUrl(control.baseUrl().toString() + u"/mailbox"_s)))).body)
            .object();
    for (const QJsonValue& message : after[accountKey(provider)][u"messages"].toArray()) {
        // Gmail keeps the category among the message's labels and Office 365 among its categories.
        // The new name is expected last, with the program's prefix: "Work" becomes
        // "Quillmarsh-Work".
        if (message[u"id"].toString() == first.id)
            QCOMPARE(message[gmail ? u"labels" : u"categories"].toArray().last().toString(), u"Quillmarsh-Work"_s);
    }
}

void TestFakeServices::controlScriptsFailuresAndExpiresAccessTokens()
{
    FakeServices services(fixtureFolder, now);
    const FakeServicesControl control(services);
    ProgramSide program(environmentOf(services));
    const QUrl base = control.baseUrl();
    const QUrl labels(program.endpoints.gmail.toString() + u"/gmail/v1/users/me/labels"_s);

    QCOMPARE(post(program.http, base,
                  u"/fail?service=gmail&status=429&path=/gmail/v1/users/me/labels&times=2"
                  u"&retryAfter=7"_s)
                 .status,
             200);
    // The failure is scripted for two requests, so attempts 1 and 2 get 429 with the wait of 7,
    // and the third request below is served normally.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const HttpResponse refused = getWithToken(program.http, labels, u"access-1"_s);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.header("Retry-After"), std::optional<QByteArray>("7"));
    }
    QCOMPARE(getWithToken(program.http, labels, u"access-1"_s).status, 200);

    // Signed in to both before their tokens are refused.
    const QString googleRefresh = *waitForTask(program.authentication.authenticate(EmailProvider::gmail)).refreshToken;
    // Both sign-ins have to come before the expiry, since the refresh tokens they bring are what
    // the test uses to recover from it.
    const QString microsoftRefresh =
        *waitForTask(program.authentication.authenticate(EmailProvider::office365)).refreshToken;

    // A token refused before it expires: the refresh grant brings one that
    // its own provider's mail service accepts, and the other refuses.
    QCOMPARE(post(program.http, base, u"/expire-tokens"_s).status, 200);
    QCOMPARE(getWithToken(program.http, labels, u"access-1"_s).status, 401);
    // Sends the refresh grant by hand, to the identity server of the given provider. It returns
    // the whole response, not just the token, because the same call is used below with foreign
    // tokens that must be refused.
    const auto renew = [&program](EmailProvider provider, const QString& refreshToken) {
        const QUrl url(
            (provider == EmailProvider::gmail ? program.endpoints.googleOAuth : program.endpoints.microsoftIdentity)
                .toString()
            + FakeIdentityServer::tokenPath(provider));
        return waitForTask(program.http.send(HttpRequest::form(url, {{u"grant_type"_s, u"refresh_token"_s},
                                                                     {u"refresh_token"_s, refreshToken},
                                                                     {u"scope"_s, u"offline_access"_s}})));
    };
    const auto accessToken = [](const HttpResponse& answer) {
        return QJsonDocument::fromJson(answer.body).object().value(u"access_token").toString();
    };
    const QString google = accessToken(renew(EmailProvider::gmail, googleRefresh));
    const QString microsoft = accessToken(renew(EmailProvider::office365, microsoftRefresh));
    QCOMPARE(getWithToken(program.http, labels, google).status, 200);
    // A valid token is not enough: the Gmail side refuses Microsoft's with 401, and the Graph
    // checks below show the same the other way round.
    QCOMPARE(getWithToken(program.http, labels, microsoft).status, 401);
    const QUrl profile(program.endpoints.graph.toString() + u"/v1.0/me/mailFolders/inbox/messages"_s);
    QCOMPARE(getWithToken(program.http, profile, u"access-1"_s).status, 401);
    QCOMPARE(getWithToken(program.http, profile, google).status, 401);
    QCOMPARE(getWithToken(program.http, profile, microsoft).status, 200);

    // Each identity service hands out refresh tokens of its own and refuses,
    // and counts, one that only the other handed out.
    QVERIFY(googleRefresh != microsoftRefresh);
    // For each provider its own token must still work after having been used once above, and the
    // other provider's must give the standard OAuth error invalid_grant.
    for (const auto& [provider, own, foreign] :
         {std::tuple{EmailProvider::gmail, googleRefresh, microsoftRefresh},
          std::tuple{EmailProvider::office365, microsoftRefresh, googleRefresh}}) {
        QCOMPARE(renew(provider, own).status, 200);
        const HttpResponse refused = renew(provider, foreign);
        QCOMPARE(refused.status, 400);
        QCOMPARE(QJsonDocument::fromJson(refused.body).object().value(u"error").toString(), u"invalid_grant"_s);
    }
    const HttpResponse counted =
        waitForTask(program.http.send(HttpRequest::get(QUrl(base.toString() + u"/foreign-refresh-tokens"_s))));
    // One foreign token was tried at each provider, so each count is 1; the renewals with own
    // tokens add nothing.
    QCOMPARE(QJsonDocument::fromJson(counted.body).object(), (QJsonObject{{u"office365"_s, 1}, {u"gmail"_s, 1}}));

    // An unknown service name is refused with 400, and the error text names the parameter at fault
    // instead of the script being silently ignored.
    const HttpResponse unreadable = post(program.http, base, u"/fail?service=imap&status=500&path=x"_s);
    QCOMPARE(unreadable.status, 400);
    QVERIFY(QJsonDocument::fromJson(unreadable.body).object().value(u"error").toString().contains(u"service"_s));
}

// The program's model clients, pointed at the services by the environment:
// Ollama lists two models, a pull reports progress and adds its model, a
// delete removes one; Gemini takes one key, refuses one with 403 and calls
// any other invalid; the control endpoint tells which models generated,
// which windows the mailboxes were listed for and which messages were marked
// read.
void TestFakeServices::modelServicesAnswerAsTheProgramExpects()
{
    FakeServices services(fixtureFolder, now);
    const FakeServicesControl control(services);
    ProgramSide program(environmentOf(services));

    const OllamaService ollama(program.http, program.endpoints.ollama.toString(), u"qwen2.5:7b"_s);
    QList<QString> listed;
    for (const OllamaService::InstalledModel& model : waitForTask(ollama.listModels()))
        listed.append(model.name);
    // Sorted because the order in which the server lists its models is not part of what is
    // checked.
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, (QList<QString>{u"llama3.1:8b"_s, u"qwen2.5:7b"_s}));
    QList<double> progress;
    waitForTask(ollama.pullModel(
        u"phi3:mini"_s, [&progress](const OllamaService::PullProgress& step) { progress.append(step.fraction); }));
    // The callback has to see the steps in rising order, from 0 to exactly 1 at the end.
    QCOMPARE(progress, (QList<double>{0, 0.25, 0.5, 0.75, 0.99, 1}));
    // Asks again until the pulled model is listed or the macro's time limit runs out: two models
    // before the pull, three after it.
    QTRY_COMPARE(waitForTask(ollama.listModels()).size(), 3);
    // The request is built as a POST to get a JSON body and content type, then its method is
    // changed, since this delete names its model in the body.
    const auto deleteModel = [&program](const QByteArray& body) {
        HttpRequest request =
            HttpRequest::post(QUrl(program.endpoints.ollama.toString() + u"/api/delete"_s), body, "application/json");
        request.method = "DELETE";
        return waitForTask(program.http.send(request)).status;
    };
    QCOMPARE(deleteModel(R"({"model":"qwen2.5:7b"})"), 200);
    // The first delete removed the model, so the same request now finds nothing and gets 404.
    QCOMPARE(deleteModel(R"({"model":"qwen2.5:7b"})"), 404);
    QCOMPARE(waitForTask(ollama.listModels()).size(), 2);
    QCOMPARE(waitForTask(ollama.generate(u"Which category?"_s)), u"Other"_s);
    // A prompt carrying a known subject brings two further lines about the action needed. A prompt
    // without an email, as above, gets the category alone.
    QCOMPARE(waitForTask(ollama.generate(u"EMAIL TO CATEGORIZE:\nSubject: Quarterly figures for review\n"_s)),
             u"Other\nActionRequired: yes\nActionSummary: Review the quarterly figures and send comments"_s);

    // Turns the three possible outcomes into text so they can be compared: accepted, rejected by a
    // false result, or rejected by an exception, whose message is returned.
    const auto check = [&program](const QString& key) -> QString {
        GeminiService::Options options;
        options.endpoint = program.endpoints.gemini;
        GeminiService gemini(program.http, key, nullptr, options);
        try {
            return waitForTask(gemini.validateAPIKey()) ? u"valid"_s : u"false"_s;
        } catch (const GeminiError& error) {
            return error.message();
        }
    };
    QCOMPARE(check(QString::fromUtf16(FakeModelServices::geminiKey)), u"valid"_s);
    QCOMPARE(check(QString::fromUtf16(FakeModelServices::forbiddenGeminiKey)),
             GeminiError(GeminiError::Code::invalidAPIKey).message());
    // The servers refuse the two bad keys in different ways, yet the user must see the same
    // invalid-key message for both.
    QCOMPARE(check(u"made-up"_s), GeminiError(GeminiError::Code::invalidAPIKey).message());

    const auto get = [&program, &control](const QString& path) {
        return QJsonDocument::fromJson(
                   waitForTask(program.http.send(HttpRequest::get(QUrl(control.baseUrl().toString() + path)))).body)
            .object();
    };
    // One entry for each of the two generate calls above. Listing, pulling and deleting models do
    // not count as generations.
    QCOMPARE(get(u"/generations"_s).value(u"ollama"_s).toArray(), (QJsonArray{u"qwen2.5:7b"_s, u"qwen2.5:7b"_s}));
    const EmailAccount account = waitForTask(program.authentication.authenticate(EmailProvider::gmail));
    (void)waitForTask(program.fetch.fetchEmails(account, now.addDays(-3), now, 500, false, {}, {}));
    const EmailAccount office = waitForTask(program.authentication.authenticate(EmailProvider::office365));
    // Filled by hand with just the message id and the account id, and not fetched, so that no
    // Office 365 listing is added to the one counted below.
    Email read;
    read.id = u"AAMkAGFkZTM0-office365-007"_s;
    read.providerAccountId = office.id;
    (void)waitForTask(program.fetch.performBulkAction(BulkEmailAction::markRead, read, office));
    const QJsonArray changes{QJsonObject{{u"id"_s, read.id}, {u"isRead"_s, true}}};
    QCOMPARE(get(u"/read-changes"_s).value(u"changes"_s).toArray(), changes);
    // Listings and read changes outlast the forgetting of the requests.
    services.forgetRequests();
    const QJsonArray fetches = get(u"/fetches"_s).value(u"fetches"_s).toArray();
    // Only the Gmail fetch listed a mailbox; signing in to Office 365 and marking a message read
    // leave no entry.
    QCOMPARE(fetches.size(), 1);
    QCOMPARE(fetches.first()[u"account"].toString(), u"gmail"_s);
    QCOMPARE(get(u"/read-changes"_s).value(u"changes"_s).toArray(), changes);
}

void TestFakeServices::newslettersAreFiledFoundAndUnsubscribedAtTheLocalServer_data()
{
    QTest::addColumn<EmailProvider>("provider");
    // "address count" of each sender the program detects, newest mail first.
    QTest::addColumn<QStringList>("senders");
    // What the newsletters' unsubscribe links ask of the local server.
    QTest::addColumn<QStringList>("targets");

    QTest::addRow("Office 365")
        << EmailProvider::office365 << QStringList{u"digest@morningbrief.example 2"_s, u"hello@trailnotes.example 2"_s}
        << QStringList{u"/unsubscribe?list=morning-brief"_s, u"/unsubscribe?list=trail-notes"_s};
    // No sender is detected in this mailbox although one message has an unsubscribe link:
    // detection and link search are separate checks with separate expectations.
    QTest::addRow("Gmail") << EmailProvider::gmail << QStringList() << QStringList{u"/unsubscribe?list=book-club"_s};
}

// The fixture's mailing-list mail is what the program takes for newsletters:
// the model files it under "Newsletters", the detection finds its senders,
// the link search finds each link by pattern (and the model names the same
// one), and opening a link reaches the local unsubscribe server, which the
// control endpoint reports.
void TestFakeServices::newslettersAreFiledFoundAndUnsubscribedAtTheLocalServer()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QStringList, senders);
    QFETCH(QStringList, targets);
    FakeServices services(fixtureFolder, now);
    const FakeServicesControl control(services);
    ProgramSide program(environmentOf(services));
    const EmailAccount account = waitForTask(program.authentication.authenticate(provider));
    const QList<Email> emails =
        waitForTask(program.fetch.fetchEmails(account, now.addDays(-7), now, 100, false, {}, {})).emails;

    QStringList detected;
    for (const NewsletterSender& sender : NewsletterDetectionService::detect(emails, {}))
        detected.append(sender.senderAddress + u' ' + QString::number(sender.emailCount));
    QCOMPARE(detected, senders);

    const OllamaService ollama(program.http, program.endpoints.ollama.toString(), u"llama3.1:8b"_s);
    QStringList found;
    for (const Email& email : emails) {
        // No body may still hold an opening "{{" when it reaches the program; the subject is
        // printed to show which message does.
        QVERIFY2(!email.body.contains(u"{{"_s), qPrintable(email.subject));
        const std::optional<QString> link = UnsubscribeLinkExtraction::acceptedPatternLink(email.body);
        const QString category =
            waitForTask(ollama.generate(u"EMAIL TO CATEGORIZE:\nSubject: "_s + email.subject + u"\nFrom: x\n"_s));
        // Only the first line of the reply is the category, since lines about a needed action may
        // follow it. A message with a link must be filed as a newsletter and one without must not.
        QCOMPARE(category.section(u'\n', 0, 0), link ? u"Newsletters"_s : u"Other"_s);
        const QString reply = waitForTask(ollama.generate(UnsubscribeLinkExtraction::buildModelPrompt(email.body)));
        // Holds for messages without a link as well: there the pattern search gives no value, and
        // the model's reply must not yield one either.
        QCOMPARE(UnsubscribeLinkExtraction::acceptedModelLink(reply, email.body), link);
        if (!link)
            continue;
        const QUrl url(*link);
        QCOMPARE(url.host(), u"127.0.0.1"_s);
        // Leaves out the host and port, so the result can be compared with the fixed targets
        // wherever the server listens.
        found.append(url.path() + u'?' + url.query());
    }
    // Two messages from one list can carry the same link, so repeats are dropped; sorting then
    // matches the alphabetical order of the expected targets.
    found.removeDuplicates();
    found.sort();
    QCOMPARE(found, targets);

    const auto recorded = [&program, &control] {
        const HttpResponse answer = waitForTask(
            program.http.send(HttpRequest::get(QUrl(control.baseUrl().toString() + u"/unsubscribe-requests"_s))));
        return QJsonDocument::fromJson(answer.body).object().value(u"requests"_s).toArray();
    };
    // Finding the links above must not have opened them, so the server has recorded no request
    // yet.
    QCOMPARE(recorded(), QJsonArray());
    // Ends as the sender of the last message with a link. The first message's sender is just a
    // starting value: the targets matched above are not empty, so at least one message replaces
    // it.
    QString sender = emails.first().from.address;
    for (const Email& email : emails) {
        if (UnsubscribeLinkExtraction::acceptedPatternLink(email.body))
            sender = email.from.address;
    }
    const UnsubscribeService search(
        [&program] { return OllamaService(program.http, program.endpoints.ollama.toString(), u"llama3.1:8b"_s); });
    const UnsubscribeLinkResult result = waitForTask(search.findUnsubscribeLink(sender, emails, 5));
    // Checked before link() is read: QCOMPARE leaves the test on a mismatch, so a result of
    // another kind gets no further.
    QCOMPARE(result.kind(), UnsubscribeLinkResult::Kind::found);
    QCOMPARE(result.confidence(), 1.0);
    const QUrl link(result.link());
    // The search only returns the link; this request is what opens it. Exactly one recorded GET is
    // expected afterwards, so a search that had already visited the link would show up as a second
    // entry.
    QCOMPARE(waitForTask(program.http.send(HttpRequest::get(link))).status, 200);
    QCOMPARE(recorded(),
             (QJsonArray{QJsonObject{{u"method"_s, u"GET"_s}, {u"target"_s, link.path() + u'?' + link.query()}}}));
}

QM_TEST_MAIN(TestFakeServices)

} // namespace tst_fakeservices
#include "tst_fakeservices.moc"
