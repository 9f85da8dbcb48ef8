#include "TestMain.h"

#include "services/auth/AuthorizationSecrets.h"
#include "services/auth/OAuthProviderConfiguration.h"

namespace tst_oauthproviderconfiguration {

using namespace qm;
using namespace Qt::StringLiterals;

class TestOAuthProviderConfiguration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reversesTheGoogleClientId_data();
    void reversesTheGoogleClientId();
    void challengeIsS256OfTheVerifier();
    void secretsAreFreshAndUrlSafe();
};

void TestOAuthProviderConfiguration::reversesTheGoogleClientId_data()
{
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("scheme");
    QTest::addRow("installed-app client")
        << u"1234-abc.apps.googleusercontent.com"_s << u"com.googleusercontent.apps.1234-abc"_s;
    QTest::addRow("dotted leading part") << u"a.b.apps.googleusercontent.com"_s << u"com.googleusercontent.apps.a.b"_s;
    QTest::addRow("upper case") << u"1234-ABC.apps.googleusercontent.com"_s << u"com.googleusercontent.apps.1234-abc"_s;
    QTest::addRow("only the domain") << u"apps.googleusercontent.com"_s << QString();
    QTest::addRow("empty label") << u"1234..googleusercontent.com"_s << QString();
    QTest::addRow("empty") << QString() << QString();
}

void TestOAuthProviderConfiguration::reversesTheGoogleClientId()
{
    QFETCH(QString, clientId);
    QFETCH(QString, scheme);
    const auto result = OAuthProviderConfiguration::googleCallbackScheme(clientId);
    QCOMPARE(result.value_or(QString()), scheme);
    const auto configuration = OAuthProviderConfiguration::gmail(Endpoints(), clientId);
    QCOMPARE(configuration.redirectUri, scheme.isEmpty() ? QString() : scheme + u":/oauth2redirect"_s);
    QCOMPARE(configuration.unusableReason().has_value(), scheme.isEmpty());
}

void TestOAuthProviderConfiguration::challengeIsS256OfTheVerifier()
{
    // The worked example of RFC 7636, appendix B.
    QCOMPARE(AuthorizationSecrets::challengeFor(u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s),
             u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);
}

void TestOAuthProviderConfiguration::secretsAreFreshAndUrlSafe()
{
    const AuthorizationSecrets first = AuthorizationSecrets::generate();
    const AuthorizationSecrets second = AuthorizationSecrets::generate();
    static const QRegularExpression urlSafe(u"^[A-Za-z0-9_-]+$"_s);
    QCOMPARE(first.codeVerifier.size(), 43);
    QVERIFY(first.state.size() >= 22);
    QVERIFY(urlSafe.match(first.codeVerifier).hasMatch());
    QVERIFY(urlSafe.match(first.state).hasMatch());
    QCOMPARE(first.codeChallenge, AuthorizationSecrets::challengeFor(first.codeVerifier));
    QVERIFY(first.state != second.state);
    QVERIFY(first.codeVerifier != second.codeVerifier);
}

QM_TEST_MAIN(TestOAuthProviderConfiguration)

} // namespace tst_oauthproviderconfiguration
#include "tst_oauthproviderconfiguration.moc"
