#include "TaskOutcome.h"
#include "TestMain.h"

#include "fakes/FakeGraphDeltaFeeds.h"
#include "fakes/FakeGraphFolders.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

using Waits = QList<std::chrono::milliseconds>;

namespace {

QJsonObject message(const QString& id)
{
    return FakeGraphServer::message(id, u"2025-03-10T09:00:00Z"_s);
}

FakeResponse tooManyRequests(const QByteArray& retryAfter)
{
    FakeResponse response = FakeResponse::json(R"({"error":{"code":429,"message":"Too many requests"}})", 429);
    if (!retryAfter.isEmpty())
        response.headers.append({"Retry-After", retryAfter});
    return response;
}

QStringList lines(const QList<RecordedRequest>& requests)
{
    QStringList result;
    for (const RecordedRequest& request : requests)
        result.append(QString::fromLatin1(request.method) + u' ' + request.path);
    return result;
}

} // namespace

class TestProviderHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyGraphRequestAsksForImmutableIds();
    void addsThePreferenceOnlyForGraph_data();
    void addsThePreferenceOnlyForGraph();
    void writeBackWaitsOutRateLimits_data();
    void writeBackWaitsOutRateLimits();
};

// Without immutable ids a message archived or moved to junk gets a new id,
// and every later request by the stored id fails with 404.
void TestProviderHttp::everyGraphRequestAsksForImmutableIds()
{
    MailServiceRig rig;
    FakeGraphDeltaFeeds feeds(rig.graph);
    FakeGraphFolders folders(rig.graph);
    const EmailAccount account = rig.office365Account();
    for (const QString& id : {u"m1"_s, u"m2"_s, u"m3"_s})
        rig.graph.addInboxMessage(u"me"_s, message(id));
    feeds.addRound(u"me"_s, u"inbox"_s, {{message(u"m4"_s)}});

    QCOMPARE(rig.fetch(account).size(), 3);
    QCOMPARE(outcomeOf(rig.service.applyCategory(mail(u"m1"_s, account), u"Work"_s, account, {})), u"ok"_s);
    QCOMPARE(waitForTask(rig.service.checkInboxStatus(account, {u"m1"_s, u"m2"_s}, {})).size(), 2);
    QCOMPARE(waitForTask(rig.service.fetchOffice365Delta(account, std::nullopt, {}, {})).newEmails.size(), 1);
    for (const BulkEmailAction action : {BulkEmailAction::markRead, BulkEmailAction::archive})
        QCOMPARE(outcomeOf(rig.service.performBulkAction(action, mail(u"m2"_s, account), account)), u"ok"_s);
    const BulkActionResult batch =
        waitForTask(rig.service.performBulkActionBatch(BulkEmailAction::spam, {mail(u"m3"_s, account)}, {account}));
    QCOMPARE(batch.successfulEmailIds, QStringList{u"m3"_s});

    const QStringList sent = requestLines(rig.graph) + lines(rig.graph.batchRequests());
    for (const QString& kind :
         {u"GET /v1.0/me/mailFolders/inbox/messages"_s, u"GET /v1.0/me/messages/m1"_s, u"PATCH /v1.0/me/messages/m1"_s,
          u"GET /v1.0/me/mailFolders/inbox"_s, u"POST /v1.0/$batch"_s,
          u"GET /v1.0/me/mailFolders/inbox/messages/delta"_s, u"PATCH /v1.0/me/messages/m2"_s,
          u"POST /v1.0/me/messages/m2/move"_s, u"POST /v1.0/me/messages/m3/move"_s})
        QVERIFY2(sent.contains(kind), qPrintable(kind));
    QCOMPARE(rig.graph.batchRequests().size(), 3);
    QCOMPARE(lines(rig.graph.requestsWithoutImmutableIds()), QStringList());
}

void TestProviderHttp::addsThePreferenceOnlyForGraph_data()
{
    QTest::addColumn<bool>("graph");
    QTest::addColumn<QByteArray>("preference");
    QTest::addColumn<QByteArray>("sent");

    const QByteArray immutable = R"(IdType="ImmutableId")";
    QTest::addRow("graph") << true << QByteArray() << immutable;
    QTest::addRow("graph, another preference kept")
        << true << QByteArray("odata.maxpagesize=200") << "odata.maxpagesize=200, " + immutable;
    QTest::addRow("graph, asked already") << true << immutable << immutable;
    QTest::addRow("gmail") << false << QByteArray() << QByteArray();
}

void TestProviderHttp::addsThePreferenceOnlyForGraph()
{
    QFETCH(bool, graph);
    QFETCH(QByteArray, preference);
    MailServiceRig rig;
    const ProviderHttp& http = rig.service.http();
    HttpRequest request =
        http.get(graph ? http.graphUrl(u"me/mailFolders/inbox"_s) : http.gmailUrl(u"labels"_s), u"access-1"_s);
    if (!preference.isEmpty())
        request.setHeader("Prefer", preference);

    static_cast<void>(waitForTask(http.send(request)));

    const QList<RecordedRequest> received = graph ? rig.graph.http().requests() : rig.gmail.http().requests();
    QCOMPARE(received.size(), 1);
    QTEST(received.first().header("prefer"), "sent");
}

void TestProviderHttp::writeBackWaitsOutRateLimits_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<Waits>("waits");

    using namespace std::chrono_literals;
    const QString modify = FakeGmailServer::modifyPathPattern.toString();
    const QString labels = FakeGmailServer::labelsPath.toString();
    const QString masterCategories = u"/v1.0/me/outlook/masterCategories"_s;
    const QString message = u"/v1.0/me/messages/m1"_s;
    const EmailProvider gmail = EmailProvider::gmail;
    const EmailProvider outlook = EmailProvider::office365;
    QTest::addRow("gmail modify, as asked")
        << gmail << QByteArray("POST") << modify << 1 << QByteArray("7") << u"ok"_s << Waits{7s};
    QTest::addRow("gmail label listing, doubling")
        << gmail << QByteArray("GET") << labels << 2 << QByteArray() << u"ok"_s << Waits{1s, 2s};
    QTest::addRow("gmail label creation")
        << gmail << QByteArray("POST") << labels << 1 << QByteArray("0.5") << u"ok"_s << Waits{500ms};
    QTest::addRow("gmail modify, past the retries")
        << gmail << QByteArray("POST") << modify << 4 << QByteArray("7")
        << u"EmailFetchError 429: Failed to apply Gmail label (HTTP 429)"_s << Waits{7s, 7s, 7s};
    QTest::addRow("outlook update, as asked")
        << outlook << QByteArray("PATCH") << message << 1 << QByteArray("3") << u"ok"_s << Waits{3s};
    QTest::addRow("outlook master categories")
        << outlook << QByteArray("GET") << masterCategories << 1 << QByteArray() << u"ok"_s << Waits{1s};
    QTest::addRow("outlook message categories")
        << outlook << QByteArray("GET") << message << 3 << QByteArray("2") << u"ok"_s << Waits{2s, 2s, 2s};
    QTest::addRow("outlook update, past the retries")
        << outlook << QByteArray("PATCH") << message << 4 << QByteArray()
        << u"EmailFetchError 429: Failed to apply Office 365 category (HTTP 429)"_s << Waits{1s, 2s, 4s};
}

// A write-back that meets a rate limit waits as the mailbox actions do,
// with the same rule, instead of losing the category.
void TestProviderHttp::writeBackWaitsOutRateLimits()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, times);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QString, outcome);
    MailServiceRig rig;
    const bool gmail = provider == EmailProvider::gmail;
    const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();
    if (gmail)
        rig.gmail.addMessage(FakeGmailServer::message(u"m1"_s, 1'741'600'000'000));
    else
        rig.graph.addInboxMessage(u"me"_s, message(u"m1"_s));
    for (int occurrence = 1; occurrence <= times; ++occurrence) {
        if (gmail)
            rig.gmail.failRequest(path, occurrence, tooManyRequests(retryAfter), method);
        else
            rig.graph.failRequest(path, occurrence, tooManyRequests(retryAfter), method);
    }

    QCOMPARE(outcomeOf(rig.service.applyCategory(mail(u"m1"_s, account), u"Work"_s, account, {})), outcome);

    QTEST(rig.sleeper.waits(), "waits");
    QStringList written;
    if (gmail) {
        for (const QJsonObject& label : rig.gmail.labels()) {
            if (rig.gmail.messageLabelIds(u"m1"_s)->contains(label.value(u"id").toString()))
                written.append(label.value(u"name").toString());
        }
    } else {
        written = rig.graph.inboxMessage(u"me"_s, u"m1"_s)->value(u"categories").toVariant().toStringList();
    }
    QCOMPARE(written.contains(u"Quillmarsh-Work"_s), outcome == u"ok"_s);
}

QM_TEST_MAIN(TestProviderHttp)
#include "tst_providerhttp.moc"
