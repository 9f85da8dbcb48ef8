#include "TestMain.h"

#include "ManualClock.h"
#include "WaitForTask.h"
#include "fakes/FakeBrowser.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/GrantedScopeRows.h"
#include "log/LogCapture.h"

#include "core/JsonDecodeError.h"
#include "platform/CancellationError.h"
#include "platform/HttpClient.h"
#include "platform/WebAuthSessionError.h"
#include "services/auth/AuthenticationError.h"
#include "services/auth/AuthenticationService.h"

#include <QSignalSpy>

namespace tst_signin {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime start(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc());
const QString microsoftClientId = u"7f1e2d3c-0000-4000-8000-123456789abc"_s;
const QString googleClientId = u"1234-abcdef.apps.googleusercontent.com"_s;

// A sign-in against fakes: identity provider, browser and desktop hand-off.
struct Rig
{
    explicit Rig(QString microsoftId = microsoftClientId, QString googleId = googleClientId)
        : service(http, router,
                  {.endpoints = idp.endpoints(),
                   .microsoftClientId = std::move(microsoftId),
                   .googleClientId = std::move(googleId),
                   .browser = browser.opener(),
                   .clock = clock.clock()})
    {
    }

    FakeIdentityServer idp;
    AuthCallbackRouter router;
    FakeBrowser browser{router};
    HttpClient http;
    ManualClock clock{start};
    AuthenticationService service;
};

// The authorisation page stays open: the user has not finished yet.
void keepAuthorizationPagesOpen(FakeIdentityServer& idp)
{
    for (const auto* path : {FakeIdentityServer::microsoftAuthorizePath, FakeIdentityServer::googleAuthorizePath})
        idp.http().route("GET", QString::fromUtf16(path), FakeResponse::text("<html>Sign in</html>"));
}

QList<std::pair<QString, QString>> queryItems(const QUrl& url)
{
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

} // namespace

class TestSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signsInAndBuildsTheAccount_data();
    void signsInAndBuildsTheAccount();
    void tokenReplyWithoutRefreshTokenStillSignsIn();
    void grantedScopesDecideTheWritePermission_data();
    void grantedScopesDecideTheWritePermission();
    void failedStepsEndTheSignIn_data();
    void failedStepsEndTheSignIn();
    void cancelWhileWaitingForTheBrowser();
    void callbackOfAnotherStateIsIgnored();
    void browserThatCannotOpenFailsTheSession();
    void buildWithoutUsableClientIdCannotSignIn_data();
    void buildWithoutUsableClientIdCannotSignIn();
};

void TestSignIn::signsInAndBuildsTheAccount_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("authorizePath");
    QTest::addColumn<QByteArray>("expectedQueryStart");
    QTest::addColumn<QString>("redirectUri");

    QTest::addRow("Office 365") << EmailProvider::office365 << u"M.C5_BAY.2.U.a1b2"_s << u"ada@contoso.com"_s
                                << u"Ada Lovelace"_s << QString::fromUtf16(FakeIdentityServer::microsoftAuthorizePath)
                                << QByteArray("client_id=7f1e2d3c-0000-4000-8000-123456789abc&response_type=code"
                                              "&redirect_uri=quillmarsh%3A%2F%2Fauth%2Fcallback"
                                              "&scope=https%3A%2F%2Fgraph.microsoft.com%2FMail.ReadWrite"
                                              "%20https%3A%2F%2Fgraph.microsoft.com%2FMail.ReadWrite.Shared"
                                              "%20https%3A%2F%2Fgraph.microsoft.com%2FMailboxSettings.ReadWrite"
                                              "%20https%3A%2F%2Fgraph.microsoft.com%2FUser.Read%20offline_access"
                                              "&response_mode=query&state=")
                                << u"quillmarsh://auth/callback"_s;
    // Google's codes hold "/" and may hold "+": both must survive the form body.
    QTest::addRow("Gmail") << EmailProvider::gmail << u"4/0Ab+cD/e=="_s << u"ada@gmail.com"_s << u"Ada L"_s
                           << QString::fromUtf16(FakeIdentityServer::googleAuthorizePath)
                           << QByteArray("client_id=1234-abcdef.apps.googleusercontent.com&response_type=code"
                                         "&redirect_uri=com.googleusercontent.apps.1234-abcdef%3A%2Foauth2redirect"
                                         "&scope=openid%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.email"
                                         "%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.modify"
                                         "%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.readonly"
                                         "&access_type=offline&prompt=consent&state=")
                           << u"com.googleusercontent.apps.1234-abcdef:/oauth2redirect"_s;
}

void TestSignIn::signsInAndBuildsTheAccount()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, code);
    QFETCH(QString, email);
    QFETCH(QString, displayName);
    QFETCH(QString, authorizePath);
    QFETCH(QByteArray, expectedQueryStart);
    QFETCH(QString, redirectUri);
    Rig rig;
    rig.idp.setNextCode(code);
    // The profile lookup takes a while: the expiry counts from its end.
    ManualClock clock = rig.clock;
    rig.idp.http().route("GET", FakeIdentityServer::profilePath(provider),
                         [clock, provider](const RecordedRequest&) mutable {
        clock.advance(90);
        return provider == EmailProvider::gmail
                   ? FakeResponse::json(R"({"email":"ada@gmail.com","name":"Ada L"})")
                   : FakeResponse::json(R"({"displayName":"Ada Lovelace","mail":"ada@contoso.com"})");
    });
    QSignalSpy flagChanges(&rig.service, &AuthenticationService::isAuthenticatingChanged);
    const LogCapture log;

    const EmailAccount account = waitForTask(rig.service.authenticate(provider));

    QVERIFY(!account.id.isNull());
    QCOMPARE(account.email, email);
    QCOMPARE(account.loginEmail, std::nullopt);
    QCOMPARE(account.provider, provider);
    QCOMPARE(account.displayName, displayName);
    QVERIFY(account.isAuthenticated);
    QCOMPARE(account.accessToken, u"access-1"_s);
    QCOMPARE(account.refreshToken, u"refresh-1"_s);
    QCOMPARE(account.tokenExpiry, start.addSecs(90 + 3600));
    QCOMPARE(account.customInstructions, std::nullopt);
    QCOMPARE(flagChanges.count(), 2);
    QVERIFY(!rig.service.isAuthenticating());

    // The authorisation URL: the provider's items in order, then state and the PKCE challenge.
    const QUrl opened = rig.browser.openedUrls().value(0);
    QCOMPARE(opened.path(), authorizePath);
    const QByteArray query = opened.query(QUrl::FullyEncoded).toLatin1();
    QVERIFY2(query.startsWith(expectedQueryStart), query.constData());
    const auto items = queryItems(opened);
    QCOMPARE(items.size(), expectedQueryStart.count('&') + 3);
    QCOMPARE(items.at(items.size() - 3).first, u"state"_s);
    QCOMPARE(items.at(items.size() - 2).first, u"code_challenge"_s);
    QCOMPARE(items.last(), std::pair(u"code_challenge_method"_s, u"S256"_s));
    const QString state = items.at(items.size() - 3).second;
    QVERIFY(state.size() >= 22);

    // The code exchange: exact form body, with the verifier of that challenge
    // (the fake provider checked it, or there would be no account).
    const auto exchanges = rig.idp.tokenRequests(provider);
    QCOMPARE(exchanges.size(), 1);
    QCOMPARE(exchanges[0].header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    const QUrlQuery form(QString::fromLatin1(exchanges[0].body));
    const QString verifier = form.queryItemValue(u"code_verifier"_s);
    QCOMPARE(exchanges[0].body,
             "client_id="
                 + QUrl::toPercentEncoding(provider == EmailProvider::gmail ? googleClientId : microsoftClientId)
                 + "&code=" + QUrl::toPercentEncoding(code) + "&redirect_uri=" + QUrl::toPercentEncoding(redirectUri)
                 + "&grant_type=authorization_code&code_verifier=" + verifier.toLatin1());
    QCOMPARE(AuthorizationSecrets::challengeFor(verifier), items.at(items.size() - 2).second);

    const auto profiles = rig.idp.http().requests("GET", FakeIdentityServer::profilePath(provider));
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(profiles[0].header("authorization"), QByteArray("Bearer access-1"));

    // The code is a credential: no log line carries it.
    for (const LogEntry& entry : log.entries())
        QVERIFY2(!entry.message.contains(code), qPrintable(entry.message));
}

void TestSignIn::tokenReplyWithoutRefreshTokenStillSignsIn()
{
    Rig rig;
    rig.idp.setCodeExchangeAnswer(FakeResponse::json(FakeIdentityServer::tokenJson(u"a"_s, std::nullopt, 60)));
    const EmailAccount account = waitForTask(rig.service.authenticateGmail());
    QCOMPARE(account.accessToken, u"a"_s);
    QCOMPARE(account.refreshToken, std::nullopt);
    QCOMPARE(account.tokenExpiry, start.addSecs(60));
}

void TestSignIn::grantedScopesDecideTheWritePermission_data()
{
    addGrantedScopeRows();
}

// The user may grant less than the sign-in asked for. Without the permission
// to change mail the sign-in fails at once, as one to be made again, and no
// account comes of it.
void TestSignIn::grantedScopesDecideTheWritePermission()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, granted);
    QFETCH(bool, mayWrite);
    Rig rig;
    rig.idp.setGrantedScopes(provider, granted);

    std::optional<AuthenticationError::Code> failure;
    try {
        QCOMPARE(waitForTask(rig.service.authenticate(provider)).accessToken, u"access-1"_s);
    } catch (const AuthenticationError& error) {
        failure = error.code();
    }

    QCOMPARE(failure, mayWrite ? std::nullopt : std::optional(AuthenticationError::Code::missingPermissions));
    QVERIFY(!rig.service.isAuthenticating());
}

enum class Failure {
    providerError,
    tokenStatus400,
    tokenNotJson,
    tokenWithoutExpiry,
    profileStatus401,
    profileNotJson,
    profileWithoutAddress
};

void TestSignIn::failedStepsEndTheSignIn_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("tokenRequests");
    const QString authError = u"AuthError"_s;
    const QString decodeError = u"JsonDecodeError"_s;
    QTest::addRow("provider redirects with an error") << Failure::providerError << EmailProvider::office365 << authError
                                                      << u"Failed to get authorization code"_s << 0;
    QTest::addRow("token answer 400") << Failure::tokenStatus400 << EmailProvider::gmail << authError
                                      << u"Token exchange failed"_s << 1;
    QTest::addRow("token answer not JSON")
        << Failure::tokenNotJson << EmailProvider::office365 << decodeError << QString() << 1;
    QTest::addRow("token answer without expiry")
        << Failure::tokenWithoutExpiry << EmailProvider::gmail << decodeError << QString() << 1;
    QTest::addRow("profile answer 401")
        << Failure::profileStatus401 << EmailProvider::office365 << authError
        << u"Could not read the account's details after signing in. The sign-in service no longer accepts the authentication. Check the sign-in in Settings, then try again."_s
        << 1;
    QTest::addRow("profile not JSON") << Failure::profileNotJson << EmailProvider::gmail << authError
                                      << u"Failed to parse user info: "_s << 1;
    QTest::addRow("Graph profile whose mail is null")
        << Failure::profileWithoutAddress << EmailProvider::office365 << authError
        << u"Unable to retrieve user email from provider"_s << 1;
}

void TestSignIn::failedStepsEndTheSignIn()
{
    QFETCH(Failure, failure);
    QFETCH(EmailProvider, provider);
    QFETCH(QString, domain);
    QFETCH(QString, message);
    QFETCH(int, tokenRequests);
    Rig rig;
    switch (failure) {
    case Failure::providerError:
        rig.idp.denyAuthorization(u"access_denied"_s, u"The user declined."_s);
        break;
    case Failure::tokenStatus400:
        rig.idp.setCodeExchangeAnswer(FakeResponse::json(R"({"error":"invalid_request"})", 400));
        break;
    case Failure::tokenNotJson:
        rig.idp.setCodeExchangeAnswer(FakeResponse::text("<html>ok</html>"));
        break;
    case Failure::tokenWithoutExpiry:
        rig.idp.setCodeExchangeAnswer(FakeResponse::json(R"({"access_token":"a","expires_in":"3600"})"));
        break;
    case Failure::profileStatus401:
        rig.idp.setProfile(provider, FakeResponse::json(R"({"error":{"code":"InvalidAuthenticationToken"}})", 401));
        break;
    case Failure::profileNotJson:
        rig.idp.setProfile(provider, FakeResponse::text("not json"));
        break;
    case Failure::profileWithoutAddress:
        rig.idp.setProfile(provider,
                           FakeResponse::json(R"({"displayName":"Ada","mail":null,"userPrincipalName":"a@b"})"));
        break;
    }

    try {
        waitForTask(rig.service.authenticate(provider));
        QFAIL("the sign-in must fail");
    } catch (const Error& error) {
        QCOMPARE(error.domain(), domain);
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
        if (domain == u"AuthError")
            QCOMPARE(error.code(), -1);
    }
    QCOMPARE(rig.idp.tokenRequests(provider).size(), tokenRequests);
    QVERIFY(!rig.service.isAuthenticating());
}

void TestSignIn::cancelWhileWaitingForTheBrowser()
{
    Rig rig;
    keepAuthorizationPagesOpen(rig.idp);
    CancelToken cancel;
    QTimer::singleShot(std::chrono::milliseconds(200), [cancel]() mutable { cancel.cancel(); });

    try {
        waitForTask(rig.service.authenticateOffice365(cancel));
        QFAIL("a cancelled sign-in must fail");
    } catch (const WebAuthSessionError& error) {
        QCOMPARE(error.code(), WebAuthSessionError::Code::canceledLogin);
        QVERIFY(!AuthenticationError::isAuthError(error));
        QVERIFY(isCancellation(error));
    }
    QVERIFY(!rig.service.isAuthenticating());
    QCOMPARE(rig.router.waitingCount(), 0);
    QVERIFY(rig.idp.tokenRequests(EmailProvider::office365).isEmpty());
}

void TestSignIn::callbackOfAnotherStateIsIgnored()
{
    // A page that fires a callback at the program, or an old browser tab,
    // neither ends nor feeds the waiting sign-in; the genuine one still does.
    Rig rig;
    std::optional<QUrl> genuine;
    rig.browser.setRedirectFilter([&genuine](const QUrl& url) {
        genuine = url;
        QUrlQuery query(url);
        query.removeAllQueryItems(u"state"_s);
        query.addQueryItem(u"state"_s, u"forged"_s);
        QUrl forged = url;
        forged.setQuery(query);
        return forged;
    });
    auto signIn = rig.service.authenticateGmail();
    QVERIFY(rig.browser.waitUntilIdle());
    QVERIFY(genuine.has_value());
    QVERIFY(!rig.router.deliver(QUrl(u"com.googleusercontent.apps.1234-abcdef:/oauth2redirect?code=stolen"_s)));
    QVERIFY(rig.service.isAuthenticating());
    QVERIFY(rig.idp.tokenRequests(EmailProvider::gmail).isEmpty());

    QVERIFY(rig.router.deliver(*genuine));
    const EmailAccount account = waitForTask(std::move(signIn));

    QCOMPARE(account.email, u"ada@gmail.com"_s);
    QCOMPARE(rig.idp.tokenRequests(EmailProvider::gmail).size(), 1);
}

void TestSignIn::browserThatCannotOpenFailsTheSession()
{
    Rig rig;
    rig.browser.setOpens(false);
    try {
        waitForTask(rig.service.authenticateGmail());
        QFAIL("no browser, no sign-in");
    } catch (const AuthenticationError& error) {
        QCOMPARE(error.code(), AuthenticationError::Code::oauthSessionFailed);
    }
    QVERIFY(!rig.service.isAuthenticating());
    QCOMPARE(rig.router.waitingCount(), 0);
}

void TestSignIn::buildWithoutUsableClientIdCannotSignIn_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("microsoftId");
    QTest::addColumn<QString>("googleId");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("message");
    QTest::addRow("no Microsoft id") << EmailProvider::office365 << QString() << googleClientId
                                     << u"QM_MICROSOFT_CLIENT_ID"_s
                                     << u"This version of Quillmarsh cannot sign in to Office 365 accounts."_s;
    const QString gmail = u"This version of Quillmarsh cannot sign in to Gmail accounts."_s;
    QTest::addRow("no Google id") << EmailProvider::gmail << microsoftClientId << QString() << u"QM_GOOGLE_CLIENT_ID"_s
                                  << gmail;
    QTest::addRow("Google id without its domain")
        << EmailProvider::gmail << microsoftClientId << u"1234-abcdef"_s << u"QM_GOOGLE_CLIENT_ID"_s << gmail;
}

void TestSignIn::buildWithoutUsableClientIdCannotSignIn()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, microsoftId);
    QFETCH(QString, googleId);
    QFETCH(QString, variable);
    QFETCH(QString, message);
    Rig rig(microsoftId, googleId);
    const LogCapture log;
    try {
        waitForTask(rig.service.authenticate(provider));
        QFAIL("sign-in needs a client identifier");
    } catch (const Error& error) {
        QCOMPARE(error.domain(), u"AuthError"_s);
        // The user reads what the build cannot do; the log names the variable.
        QCOMPARE(error.message(), message);
        QVERIFY(!AuthenticationError::isAuthError(error));
    }
    QVERIFY(log.messages().join(u'\n').contains(variable));
    QVERIFY(rig.browser.openedUrls().isEmpty());
    QCOMPARE(rig.service.callbackSchemes().size(), 1);
}

QM_TEST_MAIN(TestSignIn)

} // namespace tst_signin
#include "tst_signin.moc"
