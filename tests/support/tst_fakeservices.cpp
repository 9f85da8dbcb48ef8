#include "TestMain.h"

#include "ManualClock.h"
#include "WaitForTask.h"
#include "fakes/FakeBrowser.h"
#include "fakes/FakeServices.h"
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

#include <QProcessEnvironment>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QDateTime now(QDate(2026, 7, 14), QTime(9, 30), QTimeZone::utc());

// The program's sign-in and mail clients, configured only from the
// environment the fake-services program prints.
struct ProgramSide
{
    explicit ProgramSide(const QProcessEnvironment& environment)
        : endpoints(Endpoints::fromEnvironment(environment))
        , authentication(http, router,
                         {.endpoints = endpoints,
                          .microsoftClientId = environment.value(u"QUILLMARSH_MICROSOFT_CLIENT_ID"_s),
                          .googleClientId = environment.value(u"QUILLMARSH_GOOGLE_CLIENT_ID"_s),
                          .browser = browser.opener(),
                          .clock = clock.clock(),
                          .requestTimeout = 5s})
        , fetch(http, tokens, keys,
                {.endpoints = endpoints, .clock = clock.clock(), .timeZone = QTimeZone::utc(), .requestTimeout = 5s})
    {
    }

    Endpoints endpoints;
    HttpClient http;
    AuthCallbackRouter router;
    FakeBrowser browser{router};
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

QProcessEnvironment environmentOf(const FakeServices& services)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : services.environment())
        environment.insert(name, value);
    return environment;
}

} // namespace

class TestFakeServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programSignsInAndFetchesTheFixtureMailbox_data();
    void programSignsInAndFetchesTheFixtureMailbox();
};

void TestFakeServices::programSignsInAndFetchesTheFixtureMailbox_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("newestSubject");
    QTest::addColumn<QString>("oldestSubject");
    QTest::addColumn<qint64>("oldestAgeSeconds");

    // The fixtures' newest messages move to an hour ago; the others keep their distance to it.
    QTest::addRow("Office 365") << EmailProvider::office365 << u"ada@contoso.example"_s
                                << u"Quarterly figures for review"_s << u"Unusual sign-in activity"_s
                                << qint64(3600 + 35 * 3600 + 5 * 60);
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
    for (const QUrl& url : {program.endpoints.microsoftIdentity, program.endpoints.graph,
                            program.endpoints.googleAccounts, program.endpoints.googleOAuth,
                            program.endpoints.googleApis, program.endpoints.gmail, program.endpoints.ollama})
        QCOMPARE(url.host(), u"127.0.0.1"_s);

    const EmailAccount account = waitForTask(program.authentication.authenticate(provider));
    QCOMPARE(account.email, email);
    QCOMPARE(account.displayName, u"Ada Lovelace"_s);

    const QList<Email> emails =
        waitForTask(program.fetch.fetchEmails(account, now.addDays(-7), now, 100, false, {}, {}));
    QVERIFY(emails.size() >= 4);
    const auto newest = std::max_element(
        emails.begin(), emails.end(), [](const Email& a, const Email& b) { return a.receivedDate < b.receivedDate; });
    const auto oldest = std::min_element(
        emails.begin(), emails.end(), [](const Email& a, const Email& b) { return a.receivedDate < b.receivedDate; });
    QCOMPARE(newest->subject, newestSubject);
    QCOMPARE(newest->receivedDate, now.addSecs(-3600));
    QCOMPARE(oldest->subject, oldestSubject);
    QCOMPARE(oldest->receivedDate, now.addSecs(-oldestAgeSeconds));
}

QM_TEST_MAIN(TestFakeServices)
#include "tst_fakeservices.moc"
