#include "TestMain.h"

#include "log/LogCapture.h"

#include "platform/Endpoints.h"

namespace tst_endpoints {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

class TestEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsAreTheProductionHosts();
    void environmentOverridesEachService();
    void unusableOverrideKeepsTheDefault_data();
    void unusableOverrideKeepsTheDefault();
    void credentialsNeverTravelUnencryptedToAnotherHost_data();
    void credentialsNeverTravelUnencryptedToAnotherHost();
    void appendsPathsToTheBase_data();
    void appendsPathsToTheBase();
};

void TestEndpoints::defaultsAreTheProductionHosts()
{
    const Endpoints endpoints = Endpoints::fromEnvironment(QProcessEnvironment());
    QCOMPARE(endpoints, Endpoints());
    QCOMPARE(endpoints.microsoftIdentity, QUrl(u"https://login.microsoftonline.com"_s));
    QCOMPARE(endpoints.graph, QUrl(u"https://graph.microsoft.com"_s));
    QCOMPARE(endpoints.googleOAuth, QUrl(u"https://oauth2.googleapis.com"_s));
    QCOMPARE(endpoints.ollama, QUrl(u"http://localhost:11434"_s));
}

void TestEndpoints::environmentOverridesEachService()
{
    QProcessEnvironment environment;
    const QList<std::pair<QString, QUrl Endpoints::*>> services{
        {u"MICROSOFT_IDENTITY"_s, &Endpoints::microsoftIdentity},
        {u"GRAPH"_s, &Endpoints::graph},
        {u"GOOGLE_ACCOUNTS"_s, &Endpoints::googleAccounts},
        {u"GOOGLE_OAUTH"_s, &Endpoints::googleOAuth},
        {u"GOOGLE_APIS"_s, &Endpoints::googleApis},
        {u"GMAIL"_s, &Endpoints::gmail},
        {u"GEMINI"_s, &Endpoints::gemini},
        {u"OLLAMA"_s, &Endpoints::ollama},
    };
    for (qsizetype i = 0; i < services.size(); ++i)
        environment.insert(u"QUILLMARSH_%1_URL"_s.arg(services[i].first), u"http://127.0.0.1:%1/fake"_s.arg(9000 + i));

    const Endpoints endpoints = Endpoints::fromEnvironment(environment);

    for (qsizetype i = 0; i < services.size(); ++i)
        QCOMPARE(endpoints.*(services[i].second), QUrl(u"http://127.0.0.1:%1/fake"_s.arg(9000 + i)));
}

void TestEndpoints::unusableOverrideKeepsTheDefault_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("empty") << QString();
    QTest::addRow("no scheme") << u"127.0.0.1:8080"_s;
    QTest::addRow("other scheme") << u"file:///tmp/graph"_s;
    QTest::addRow("no host") << u"http://"_s;
    QTest::addRow("space inside") << u"http://exa mple.com"_s;
}

void TestEndpoints::unusableOverrideKeepsTheDefault()
{
    QFETCH(QString, value);
    QProcessEnvironment environment;
    environment.insert(u"QUILLMARSH_GRAPH_URL"_s, value);
    QCOMPARE(Endpoints::fromEnvironment(environment).graph, Endpoints().graph);
}

void TestEndpoints::credentialsNeverTravelUnencryptedToAnotherHost_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("key to a remote host in plain http") << u"GEMINI"_s << u"http://gemini.example.com"_s << false;
    QTest::addRow("key to a remote host over https") << u"GEMINI"_s << u"https://proxy.example.com/g"_s << true;
    QTest::addRow("key to the loopback address") << u"GEMINI"_s << u"http://127.0.0.1:8080"_s << true;
    QTest::addRow("key to another loopback address") << u"GEMINI"_s << u"http://127.0.0.2:8080"_s << true;
    QTest::addRow("key to localhost") << u"GEMINI"_s << u"http://LocalHost:8080"_s << true;
    QTest::addRow("key to the IPv6 loopback") << u"GEMINI"_s << u"http://[::1]:8080"_s << true;
    QTest::addRow("key to a host named like loopback") << u"GEMINI"_s << u"http://127.0.0.1.example.com"_s << false;
    QTest::addRow("tokens to a remote host in plain http") << u"GRAPH"_s << u"http://graph.example.com"_s << false;
    QTest::addRow("sign-in to a remote host in plain http")
        << u"GOOGLE_OAUTH"_s << u"http://oauth.example.com"_s << false;
    QTest::addRow("local model server on another machine") << u"OLLAMA"_s << u"http://gpu-box.lan:11434"_s << true;
}

void TestEndpoints::credentialsNeverTravelUnencryptedToAnotherHost()
{
    QFETCH(QString, service);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    const QString variable = u"QUILLMARSH_%1_URL"_s.arg(service);
    QProcessEnvironment environment;
    environment.insert(variable, value);
    const LogCapture log;

    const Endpoints endpoints = Endpoints::fromEnvironment(environment);

    const QList<QUrl> overridden{endpoints.gemini, endpoints.graph, endpoints.googleOAuth, endpoints.ollama};
    QCOMPARE(overridden.contains(QUrl(value)), accepted);
    QCOMPARE(endpoints == Endpoints(), !accepted);
    QCOMPARE(log.contains(u"general"_s, u"Ignoring %1: \"%2\" would send credentials unencrypted to another machine; "
                                        "use https"_s.arg(variable, value)),
             !accepted);
}

void TestEndpoints::appendsPathsToTheBase_data()
{
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("host only") << QUrl(u"https://graph.microsoft.com"_s) << u"/v1.0/me"_s
                               << QByteArray("https://graph.microsoft.com/v1.0/me");
    QTest::addRow("base with prefix") << QUrl(u"http://127.0.0.1:8080/ms/"_s) << u"/common/oauth2/v2.0/token"_s
                                      << QByteArray("http://127.0.0.1:8080/ms/common/oauth2/v2.0/token");
    QTest::addRow("no leading slash") << QUrl(u"http://h"_s) << u"token"_s << QByteArray("http://h/token");
    QTest::addRow("encoded id and query kept")
        << QUrl(u"http://h"_s) << u"/v1.0/users/a%2Bb%40x.com/messages?$top=5&q=a%2Bb"_s
        << QByteArray("http://h/v1.0/users/a%2Bb%40x.com/messages?$top=5&q=a%2Bb");
    QTest::addRow("model path with colon") << QUrl(u"https://generativelanguage.googleapis.com"_s)
                                           << u"/v1beta/models/gemini-2.5-flash:generateContent?key=k"_s
                                           << QByteArray("https://generativelanguage.googleapis.com/v1beta/models/"
                                                         "gemini-2.5-flash:generateContent?key=k");
}

void TestEndpoints::appendsPathsToTheBase()
{
    QFETCH(QUrl, base);
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);
    QCOMPARE(Endpoints::url(base, path).toEncoded(), expected);
}

QM_TEST_MAIN(TestEndpoints)

} // namespace tst_endpoints
#include "tst_endpoints.moc"
