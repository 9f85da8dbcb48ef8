#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/FakeOllamaServer.h"
#include "store/StoreFixture.h"

#include "models/Email.h"
#include "platform/HttpClient.h"
#include "services/content/UnsubscribeLinkExtraction.h"
#include "services/llm/OllamaService.h"
#include "services/newsletters/UnsubscribeService.h"

#include <QFile>
#include <QTcpServer>

namespace tst_unsubscribeservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString sender = u"news@example.com"_s;
const QString noLink = QString::fromUtf16(UnsubscribeService::noLinkReason);

QString golden(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/llm/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

Email message(const QString& id, const QString& body, int minutes = 0, const QString& from = sender)
{
    Email email = StoreFixture::email(id, QUuid::createUuid(), StoreFixture::start.addSecs(minutes * 60));
    email.from.address = from;
    email.body = body;
    return email;
}

// A search whose model client goes to `baseURL`, named "tiny:1b".
struct Rig
{
    explicit Rig(const QString& baseURL)
        : service([this, baseURL] { return OllamaService(http, baseURL, u"tiny:1b"_s); })
    {
    }

    UnsubscribeLinkResult find(const QList<Email>& emails, int limit = 5)
    {
        return waitForTask(service.findUnsubscribeLink(sender, emails, limit));
    }

    HttpClient http;
    UnsubscribeService service;
};

QString closedPortURL()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return u"http://127.0.0.1:%1"_s.arg(port);
}

} // namespace

class TestUnsubscribeService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void promptHoldsTheLastCharactersOfTheBody();
    void searchesOneBody_data();
    void searchesOneBody();
    void newestFiveOfTheSenderOnly();
    void failedModelEndsInError_data();
    void failedModelEndsInError();
};

void TestUnsubscribeService::promptHoldsTheLastCharactersOfTheBody()
{
    const QString body = u"<p>Weekly news</p>\n<a href=\"https://www.mailer.example/x\">Leave</a>"_s;
    QCOMPARE(UnsubscribeLinkExtraction::buildModelPrompt(body), golden(u"unsubscribe-link-prompt.txt"_s));

    // 5002 user-perceived characters, one of them a family emoji of seven
    // UTF-16 units: only the first two are left out.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    const QString kept = QString(4990, u'x') + family + QString(9, u'y');
    const QString prompt = UnsubscribeLinkExtraction::buildModelPrompt(u"AB"_s + kept);
    QVERIFY(prompt.contains(u"(last 5000 characters):\n"_s + kept + u"\n\nReturn ONLY"_s));
}

void TestUnsubscribeService::searchesOneBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("reply");
    // Empty: not found.
    QTest::addColumn<QString>("link");
    QTest::addColumn<double>("confidence");
    QTest::addColumn<int>("modelRequests");

    const QString none = u"NO_LINK_FOUND"_s;
    QTest::addRow("bare URL naming unsubscribe") << u"Visit https://news.example.com/unsubscribe?u=1 to leave."_s
                                                 << none << u"https://news.example.com/unsubscribe?u=1"_s << 1.0 << 0;
    QTest::addRow("href naming opt-out") << u"<a href='https://news.example.com/email/opt-out/7'>Stop</a>"_s << none
                                         << u"https://news.example.com/email/opt-out/7"_s << 1.0 << 0;
    QTest::addRow("anchor text on a tracking host")
        << u"<a class=\"f\" href=\"https://click.mailer.example/abc123\">Unsubscribe</a>"_s << none
        << u"https://click.mailer.example/abc123"_s << 1.0 << 0;
    QTest::addRow("anchor text on an unknown host")
        << u"<a href=\"https://www.mailer.example/abc123\">Unsubscribe</a>"_s << none << QString() << 0.0 << 1;
    QTest::addRow("redirect written out")
        << u"<a href=\"https://click.mailer.example/r?id=4&amp;url=https://news.example.com/remove?id=9\">Opt out</a>"_s
        << none << u"https://news.example.com/remove?id=9"_s << 1.0 << 0;
    QTest::addRow("redirect percent-encoded")
        << u"<a href=\"https://click.mailer.example/r?url=https%3A%2F%2Fnews.example.com%2Fremove%3Fid%3D9\">Opt out</a>"_s
        << none << QString() << 0.0 << 1;
    QTest::addRow("upper-case scheme, also from the model")
        << u"Leave: HTTPS://news.example.com/unsubscribe"_s << u"HTTPS://news.example.com/unsubscribe"_s << QString()
        << 0.0 << 1;
    QTest::addRow("&amp; stored as &") << u"<a href=\"https://news.example.com/unsubscribe?u=1&amp;list=2\">here</a>"_s
                                       << none << u"https://news.example.com/unsubscribe?u=1&list=2"_s << 1.0 << 0;
    QTest::addRow("found by the model") << u"Stop getting these: https://news.example.com/remove/77 now"_s
                                        << u"https://news.example.com/remove/77"_s
                                        << u"https://news.example.com/remove/77"_s << 0.9 << 1;
    QTest::addRow("model link invented") << u"Stop getting these: https://news.example.com/remove/77 now"_s
                                         << u"https://news.example.com/unsubscribe/77"_s << QString() << 0.0 << 1;
    QTest::addRow("model reply ending in a full stop")
        << u"Stop getting these: https://news.example.com/remove/77 now"_s
        << u"The link is https://news.example.com/remove/77."_s << QString() << 0.0 << 1;
    QTest::addRow("model finds nothing") << u"Thanks for reading."_s << u"  NO_LINK_FOUND\n"_s << QString() << 0.0 << 1;
}

void TestUnsubscribeService::searchesOneBody()
{
    QFETCH(QString, body);
    QFETCH(QString, reply);
    QFETCH(QString, link);
    QFETCH(double, confidence);
    QFETCH(int, modelRequests);
    FakeOllamaServer server;
    server.setGenerateReply(reply);
    Rig rig(server.baseURL());

    const UnsubscribeLinkResult result = rig.find({message(u"m1"_s, body)});

    const UnsubscribeLinkResult expected = link.isEmpty() ? UnsubscribeLinkResult::notFound(noLink)
                                                          : UnsubscribeLinkResult::found(link, confidence, u"m1"_s);
    QCOMPARE(result, expected);
    QCOMPARE(server.generateRequests().size(), modelRequests);
}

void TestUnsubscribeService::newestFiveOfTheSenderOnly()
{
    FakeOllamaServer server;
    server.setGenerateReply(u"NO_LINK_FOUND"_s);
    Rig rig(server.baseURL());
    QList<Email> emails;
    // Eight from the sender, the address spelled in capitals, oldest first;
    // only the sixth newest names its link.
    for (int i = 0; i < 8; ++i) {
        const QString body = i == 2 ? u"https://news.example.com/unsubscribe/old"_s : u"Issue %1"_s.arg(i);
        emails.append(message(u"m%1"_s.arg(i), body, i, u"NEWS@Example.com"_s));
    }
    emails.append(message(u"other"_s, u"https://other.example/unsubscribe"_s, 99, u"other@example.com"_s));

    QCOMPARE(rig.find(emails), UnsubscribeLinkResult::notFound(noLink));
    const QList<QJsonObject> requests = server.generateRequests();
    QCOMPARE(requests.size(), 5);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        QCOMPARE(requests[i].value(u"model"_s).toString(), u"tiny:1b"_s);
        QVERIFY(requests[i].value(u"prompt"_s).toString().contains(u"\nIssue %1\n"_s.arg(7 - i)));
    }

    // With a limit of 6 the pattern finds it in the oldest message looked at.
    QCOMPARE(rig.find(emails, 6),
             UnsubscribeLinkResult::found(u"https://news.example.com/unsubscribe/old"_s, 1.0, u"m2"_s));
    QCOMPARE(rig.find(emails, 0),
             UnsubscribeLinkResult::notFound(QString::fromUtf16(UnsubscribeService::noEmailsReason)));
    QCOMPARE(rig.find({emails.constLast()}),
             UnsubscribeLinkResult::notFound(QString::fromUtf16(UnsubscribeService::noEmailsReason)));
}

void TestUnsubscribeService::failedModelEndsInError_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addRow("closed port") << false;
    QTest::addRow("status 500") << true;
}

void TestUnsubscribeService::failedModelEndsInError()
{
    QFETCH(bool, serverUp);
    FakeOllamaServer server;
    server.enqueueGenerate(FakeResponse::json("{\"error\":\"boom\"}", 500));
    Rig rig(serverUp ? server.baseURL() : closedPortURL());
    // The newest two have no pattern link; the oldest one has.
    const QList<Email> emails{message(u"a"_s, u"Issue 1"_s, 3), message(u"b"_s, u"Issue 2"_s, 2),
                              message(u"c"_s, u"Issue 3"_s, 1)};

    const UnsubscribeLinkResult result = rig.find(emails);

    QCOMPARE(result.kind(), UnsubscribeLinkResult::Kind::error);
    QVERIFY(!result.message().isEmpty());
    if (serverUp) {
        // Says what happened, in words, and what the user can do.
        QVERIFY2(result.message().contains(u"Ollama is having problems"_s) && result.message().contains(u"Try again"_s),
                 qPrintable(result.message()));
        QCOMPARE(server.generateRequests().size(), 1);
    }

    // After the failure the patterns still look at every message.
    QList<Email> withLink = emails;
    withLink.last().body = u"https://news.example.com/unsubscribe/c"_s;
    server.enqueueGenerate(FakeResponse::json("{}", 500));
    QCOMPARE(rig.find(withLink),
             UnsubscribeLinkResult::found(u"https://news.example.com/unsubscribe/c"_s, 1.0, u"c"_s));
    if (serverUp)
        QCOMPARE(server.generateRequests().size(), 2);
}

QM_TEST_MAIN(TestUnsubscribeService)

} // namespace tst_unsubscribeservice
#include "tst_unsubscribeservice.moc"
