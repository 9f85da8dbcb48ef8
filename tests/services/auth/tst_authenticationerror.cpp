#include "TestMain.h"

#include "core/JsonDecodeError.h"
#include "platform/NetworkError.h"
#include "services/auth/AuthenticationError.h"

#include <functional>
#include <stdexcept>

namespace tst_authenticationerror {

using namespace qm;
using namespace Qt::StringLiterals;

using Code = AuthenticationError::Code;
using Thrower = std::function<void()>;

class TestAuthenticationError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void describesEachCase_data();
    void describesEachCase();
    void classifiesAnyError_data();
    void classifiesAnyError();
    void caughtFailuresOfAnyKind();
    void everyPhraseMatchesInAnyCase();
    void networkCodesAreTheSixTransportFailures();
};

void TestAuthenticationError::describesEachCase_data()
{
    QTest::addColumn<Code>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("isAuthError");
    QTest::addRow("tokenExpired") << Code::tokenExpired << 0 << u"Authentication expired. Re-authentication required."_s
                                  << true;
    QTest::addRow("noAccessToken") << Code::noAccessToken << 1 << u"No access token. Re-authentication required."_s
                                   << true;
    QTest::addRow("missingPermissions") << Code::missingPermissions << 2
                                        << u"Missing required permissions. Re-authentication required."_s << true;
    QTest::addRow("tokenRefreshFailed")
        << Code::tokenRefreshFailed << 3
        << u"Failed to refresh authentication. Please remove and re-add your account in Settings."_s << true;
    QTest::addRow("authenticationFailed")
        << Code::authenticationFailed << 4
        << u"Authentication failed. Please remove and re-add your account in Settings."_s << true;
    QTest::addRow("oauthSessionFailed")
        << Code::oauthSessionFailed << 5
        << u"Failed to start authentication session. The callback URL scheme may not be registered correctly."_s
        << true;
    QTest::addRow("noRefreshToken") << Code::noRefreshToken << 6
                                    << u"No refresh token available. Please re-authenticate."_s << true;
    QTest::addRow("refreshTokenRevoked") << Code::refreshTokenRevoked << 7
                                         << u"Access has been revoked. Please re-authenticate to restore access."_s
                                         << true;
    // The only case that leaves the sign-in standing: the refresh will be retried online.
    QTest::addRow("networkUnavailable") << Code::networkUnavailable << 8
                                        << u"No network connection. Will retry when online."_s << false;
}

void TestAuthenticationError::describesEachCase()
{
    QFETCH(Code, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(bool, isAuthError);
    const AuthenticationError error(kind);
    QCOMPARE(error.message(), message);
    QCOMPARE(error.Error::code(), code);
    QCOMPARE(error.domain(), u"AuthenticationError"_s);
    QCOMPARE(AuthenticationError::isAuthError(error), isAuthError);
    QVERIFY(error == AuthenticationError(kind));
}

void TestAuthenticationError::classifiesAnyError_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<bool>("isAuthError");
    const auto wrapping = [](std::exception_ptr underlying) {
        return Thrower([underlying] { throw Error(u"AppStateError"_s, -1, u"Sync failed"_s, underlying); });
    };
    const auto plain = [](const QString& domain, int code, const QString& message) {
        return Thrower([=] { throw Error(domain, code, message); });
    };
    QTest::addRow("wraps networkUnavailable")
        << wrapping(std::make_exception_ptr(AuthenticationError(Code::networkUnavailable))) << true;
    QTest::addRow("wraps a decoding error")
        << wrapping(std::make_exception_ptr(JsonDecodeError(JsonDecodeError::Code::missingKey, u"id"_s))) << false;
    QTest::addRow("EmailFetchError 401") << plain(u"EmailFetchError"_s, 401, u"Request failed"_s) << true;
    QTest::addRow("EmailFetchError 403") << plain(u"EmailFetchError"_s, 403, QString()) << true;
    QTest::addRow("EmailFetchError 404") << plain(u"EmailFetchError"_s, 404, u"Message not found"_s) << false;
    QTest::addRow("EmailFetchError 500, phrase in capitals")
        << plain(u"EmailFetchError"_s, 500, u"Server says ACCESS DENIED"_s) << true;
    QTest::addRow("domain in other letter case, 401") << plain(u"emailfetcherror"_s, 401, u"Request failed"_s) << false;
    QTest::addRow("domain in other letter case, phrase")
        << plain(u"emailfetcherror"_s, 401, u"Request failed (HTTP 401)"_s) << true;
    QTest::addRow("user info 401") << plain(u"AuthError"_s, -1, u"Failed to fetch user info: HTTP 401"_s) << true;
    QTest::addRow("digits inside a longer number") << plain(u"AuthError"_s, -1, u"Error 14031"_s) << true;
    QTest::addRow("token exchange failed") << plain(u"AuthError"_s, -1, u"Token exchange failed"_s) << false;
    QTest::addRow("empty description") << plain(u"AuthError"_s, -1, QString()) << false;
    QTest::addRow("transport failure") << Thrower([] {
        throw NetworkError(NetworkError::Code::timedOut, u"Operation timed out"_s);
    }) << false;
    QTest::addRow("standard exception with a phrase")
        << Thrower([] { throw std::runtime_error("401 Unauthorized"); }) << true;
    QTest::addRow("standard exception without one") << Thrower([] { throw std::runtime_error("disk full"); }) << false;
}

void TestAuthenticationError::classifiesAnyError()
{
    QFETCH(Thrower, thrower);
    QFETCH(bool, isAuthError);
    try {
        thrower();
        QFAIL("the row must throw");
    } catch (const std::exception& error) {
        QCOMPARE(AuthenticationError::isAuthError(error), isAuthError);
        QCOMPARE(AuthenticationError::isAuthError(std::current_exception()), isAuthError);
    }
}

void TestAuthenticationError::caughtFailuresOfAnyKind()
{
    QVERIFY(!AuthenticationError::isAuthError(std::exception_ptr()));
    QVERIFY(!AuthenticationError::isNetworkUnavailable(std::exception_ptr()));
    const std::exception_ptr notAnException = std::make_exception_ptr(42);
    QVERIFY(!AuthenticationError::isAuthError(notAnException));
    QVERIFY(!AuthenticationError::isNetworkUnavailable(notAnException));
    const std::exception_ptr offline = std::make_exception_ptr(AuthenticationError(Code::networkUnavailable));
    QVERIFY(AuthenticationError::isNetworkUnavailable(offline));
    QVERIFY(!AuthenticationError::isAuthError(offline));
}

void TestAuthenticationError::everyPhraseMatchesInAnyCase()
{
    QCOMPARE(AuthenticationError::authenticationPhrases.size(), std::size_t(12));
    for (const QStringView phrase : AuthenticationError::authenticationPhrases) {
        const Error error(u"Other"_s, 7, u"Server: "_s + phrase.toString().toUpper() + u"!"_s);
        QVERIFY2(AuthenticationError::isAuthError(error), qPrintable(phrase.toString()));
    }
}

void TestAuthenticationError::networkCodesAreTheSixTransportFailures()
{
    QList<int> codes;
    for (const NetworkError::Code code : AuthenticationError::networkRelatedURLErrorCodes())
        codes.append(int(code));
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (QList<int>{-1009, -1006, -1005, -1004, -1003, -1001}));
}

QM_TEST_MAIN(TestAuthenticationError)

} // namespace tst_authenticationerror
#include "tst_authenticationerror.moc"
