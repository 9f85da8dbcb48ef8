#include "TestMain.h"

#include "ManualClock.h"
#include "WaitForTask.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/GrantedScopeRows.h"
#include "log/LogCapture.h"

#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"
#include "platform/AuthCallbackRouter.h"
#include "platform/HttpClient.h"
#include "services/auth/AuthenticationError.h"
#include "services/auth/AuthenticationService.h"

#include <QTcpServer>

namespace tst_tokenrefresh {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc());

struct Rig
{
    explicit Rig(std::optional<Endpoints> endpoints = std::nullopt)
        : service(http, router,
                  {.endpoints = endpoints.value_or(idp.endpoints()),
                   .microsoftClientId = u"ms-client"_s,
                   .googleClientId = u"1234-abc.apps.googleusercontent.com"_s,
                   .browser = [](const QUrl&) { return false; },
                   .clock = clock.clock(),
                   .requestTimeout = 300ms})
    {
    }

    FakeIdentityServer idp;
    AuthCallbackRouter router;
    HttpClient http;
    ManualClock clock{now};
    AuthenticationService service;
};

EmailAccount account(EmailProvider provider = EmailProvider::office365)
{
    return {.id = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s),
            .email = u"ada@contoso.com"_s,
            .loginEmail = u"boss@contoso.com"_s,
            .provider = provider,
            .displayName = u"Ada"_s,
            .isAuthenticated = false,
            .accessToken = u"old-access"_s,
            .refreshToken = u"r+/=1"_s,
            .tokenExpiry = now.addSecs(-120),
            .customInstructions = u"Be brief."_s};
}

AuthenticationError::Code refreshFailure(Rig& rig, const EmailAccount& input, CancelToken cancel = {})
{
    try {
        waitForTask(rig.service.refreshToken(input, false, std::move(cancel)));
    } catch (const AuthenticationError& error) {
        return error.code();
    }
    qFatal("the refresh was expected to fail with an AuthenticationError");
}

} // namespace

class TestTokenRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshesWithTheExactFormBody_data();
    void refreshesWithTheExactFormBody();
    void refusalsBecomeAuthenticationErrors_data();
    void refusalsBecomeAuthenticationErrors();
    void undecodableSuccessIsADecodingError_data();
    void undecodableSuccessIsADecodingError();
    void missingRefreshTokenSendsNothing_data();
    void missingRefreshTokenSendsNothing();
    void networkFailuresMeanNoNetwork();
    void cancelledRefreshIsTheTransportError();
    void detailedTraceFollowsTheSwitch_data();
    void detailedTraceFollowsTheSwitch();
    void grantedScopesDecideTheWritePermission_data();
    void grantedScopesDecideTheWritePermission();
};

void TestTokenRefresh::refreshesWithTheExactFormBody_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QByteArray>("clientId");
    QTest::addColumn<bool>("newRefreshToken");
    QTest::addColumn<QByteArray>("scope");
    // Microsoft's identity platform wants the sign-in's scopes again; Google keeps them with the grant.
    QTest::addRow("Office 365, new refresh token, the sign-in's scopes")
        << EmailProvider::office365 << QByteArray("ms-client") << true
        << QByteArray("&scope=https%3A%2F%2Fgraph.microsoft.com%2FMail.ReadWrite%20https%3A%2F%2Fgraph.microsoft.com"
                      "%2FMail.ReadWrite.Shared%20https%3A%2F%2Fgraph.microsoft.com%2FMailboxSettings.ReadWrite%20"
                      "https%3A%2F%2Fgraph.microsoft.com%2FUser.Read%20offline_access");
    QTest::addRow("Gmail, refresh token kept")
        << EmailProvider::gmail << QByteArray("1234-abc.apps.googleusercontent.com") << false << QByteArray();
}

void TestTokenRefresh::refreshesWithTheExactFormBody()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QByteArray, clientId);
    QFETCH(bool, newRefreshToken);
    QFETCH(QByteArray, scope);
    Rig rig;
    rig.idp.setRefreshAnswer(FakeResponse::json(FakeIdentityServer::tokenJson(
        u"new+access"_s, newRefreshToken ? std::optional(u"new-refresh"_s) : std::nullopt, 1800)));
    const EmailAccount input = account(provider);

    const EmailAccount refreshed = waitForTask(rig.service.refreshToken(input, false));

    const auto requests = rig.idp.tokenRequests(provider);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(requests[0].body, "client_id=" + clientId + "&refresh_token=r%2B%2F%3D1&grant_type=refresh_token" + scope);

    EmailAccount expected = input;
    expected.accessToken = u"new+access"_s;
    expected.refreshToken = newRefreshToken ? u"new-refresh"_s : u"r+/=1"_s;
    expected.tokenExpiry = now.addSecs(1800);
    expected.isAuthenticated = true;
    QCOMPARE(refreshed, expected);
}

void TestTokenRefresh::refusalsBecomeAuthenticationErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<AuthenticationError::Code>("kind");
    const auto revoked = AuthenticationError::Code::refreshTokenRevoked;
    const auto failed = AuthenticationError::Code::tokenRefreshFailed;
    QTest::addRow("400 invalid_grant") << 400
                                       << QByteArray(R"({"error":"invalid_grant","error_description":"AADSTS70008"})")
                                       << revoked;
    QTest::addRow("401 invalid_grant without description")
        << 401 << QByteArray(R"({"error":"invalid_grant"})") << revoked;
    QTest::addRow("400 other error") << 400 << QByteArray(R"({"error":"invalid_client"})") << failed;
    QTest::addRow("400 error in other case") << 400 << QByteArray(R"({"error":"INVALID_GRANT"})") << failed;
    QTest::addRow("400 HTML") << 400 << QByteArray("<html><body>Bad Request</body></html>") << failed;
    QTest::addRow("201 with tokens") << 201 << FakeIdentityServer::tokenJson(u"a"_s, std::nullopt, 60) << failed;
    QTest::addRow("503 empty") << 503 << QByteArray() << failed;
}

void TestTokenRefresh::refusalsBecomeAuthenticationErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(AuthenticationError::Code, kind);
    Rig rig;
    rig.idp.setRefreshAnswer(FakeResponse::json(body, status));

    QCOMPARE(refreshFailure(rig, account()), kind);
    QVERIFY(AuthenticationError::isAuthError(AuthenticationError(kind)));
}

void TestTokenRefresh::undecodableSuccessIsADecodingError_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addRow("not JSON") << QByteArray("<html>ok</html>");
    QTest::addRow("no expires_in") << QByteArray(R"({"access_token":"a"})");
    QTest::addRow("expires_in as text") << QByteArray(R"({"access_token":"a","expires_in":"3600"})");
    QTest::addRow("expires_in not whole") << QByteArray(R"({"access_token":"a","expires_in":3600.5})");
    QTest::addRow("no access_token") << QByteArray(R"({"expires_in":3600})");
}

void TestTokenRefresh::undecodableSuccessIsADecodingError()
{
    QFETCH(QByteArray, body);
    Rig rig;
    rig.idp.setRefreshAnswer(FakeResponse::json(body));
    try {
        waitForTask(rig.service.refreshToken(account(), false));
        QFAIL("an undecodable answer must fail");
    } catch (const JsonDecodeError& error) {
        QVERIFY(!AuthenticationError::isAuthError(error));
    }
}

void TestTokenRefresh::missingRefreshTokenSendsNothing_data()
{
    QTest::addColumn<std::optional<QString>>("refreshToken");
    QTest::addRow("none") << std::optional<QString>();
    QTest::addRow("empty") << std::optional<QString>(QString());
}

void TestTokenRefresh::missingRefreshTokenSendsNothing()
{
    QFETCH(std::optional<QString>, refreshToken);
    Rig rig;
    EmailAccount input = account();
    input.refreshToken = refreshToken;
    const LogCapture log;

    QCOMPARE(refreshFailure(rig, input), AuthenticationError::Code::noRefreshToken);
    QVERIFY(rig.idp.http().requests().isEmpty());
    for (const LogEntry& entry : log.entries())
        QVERIFY2(entry.category != u"authentication", qPrintable(entry.message));
}

void TestTokenRefresh::networkFailuresMeanNoNetwork()
{
    // A refused connection and a stalled server both leave the account's sign-in intact.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QUrl closed(u"http://127.0.0.1:%1"_s.arg(probe.serverPort()));
    probe.close();
    Rig refused(Endpoints::allAt(closed));
    QCOMPARE(refreshFailure(refused, account()), AuthenticationError::Code::networkUnavailable);

    Rig stalled;
    stalled.idp.setRefreshAnswer(FakeResponse{.body = "{}", .delay = 20s});
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(refreshFailure(stalled, account(EmailProvider::gmail)), AuthenticationError::Code::networkUnavailable);
    QVERIFY(clock.elapsed() < 5000);

    QVERIFY(!AuthenticationError::isAuthError(AuthenticationError(AuthenticationError::Code::networkUnavailable)));
}

void TestTokenRefresh::cancelledRefreshIsTheTransportError()
{
    Rig rig;
    rig.idp.setRefreshAnswer(FakeResponse{.body = "{}", .delay = 20s});
    CancelToken cancel;
    QTimer::singleShot(50ms, [cancel]() mutable { cancel.cancel(); });
    try {
        waitForTask(rig.service.refreshToken(account(), false, cancel));
        QFAIL("a cancelled refresh must fail");
    } catch (const NetworkError& error) {
        QCOMPARE(error.code(), NetworkError::Code::cancelled);
    }
}

void TestTokenRefresh::detailedTraceFollowsTheSwitch_data()
{
    QTest::addColumn<bool>("detailed");
    QTest::addColumn<bool>("hasExpiry");
    QTest::addColumn<int>("lines");
    QTest::addRow("off") << false << true << 0;
    QTest::addRow("on") << true << true << 2;
    QTest::addRow("on, account without expiry") << true << false << 1;
}

void TestTokenRefresh::detailedTraceFollowsTheSwitch()
{
    QFETCH(bool, detailed);
    QFETCH(bool, hasExpiry);
    QFETCH(int, lines);
    Rig rig;
    EmailAccount input = account();
    if (!hasExpiry)
        input.tokenExpiry.reset();
    const LogCapture log;

    waitForTask(rig.service.refreshToken(input, detailed));

    const QStringList trace = log.messagesStartingWith(u"[DETAILED] "_s);
    QCOMPARE(trace.size(), lines);
    if (lines == 2) {
        QCOMPARE(trace[0], u"[DETAILED] Token expiry for 'ada@contoso.com': %1 (expired 120s ago)"_s.arg(
                               json::formatIso8601(now.addSecs(-120))));
        const QRegularExpression completed(
            QRegularExpression::anchoredPattern(u"\\[DETAILED\\] Token refresh completed for 'ada@contoso.com' in "
                                                u"\\d+\\.\\d\\ds, new expiry: "_s
                                                + QRegularExpression::escape(json::formatIso8601(now.addSecs(3600)))));
        QVERIFY2(completed.match(trace[1]).hasMatch(), qPrintable(trace[1]));
    }
}

void TestTokenRefresh::grantedScopesDecideTheWritePermission_data()
{
    addGrantedScopeRows();
}

// A refresh names the scopes the grant still holds: one without the
// permission to change mail is refused as a sign-in that must be made again.
void TestTokenRefresh::grantedScopesDecideTheWritePermission()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, granted);
    QFETCH(bool, mayWrite);
    Rig rig;
    rig.idp.setGrantedScopes(provider, granted);

    if (mayWrite) {
        QCOMPARE(waitForTask(rig.service.refreshToken(account(provider), false)).accessToken, u"access-2"_s);
    } else {
        QCOMPARE(refreshFailure(rig, account(provider)), AuthenticationError::Code::missingPermissions);
    }
    QCOMPARE(rig.idp.tokenRequests(provider).size(), 1);
}

QM_TEST_MAIN(TestTokenRefresh)

} // namespace tst_tokenrefresh
#include "tst_tokenrefresh.moc"
