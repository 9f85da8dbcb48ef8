#include "TaskOutcome.h"
#include "TestMain.h"

#include "fakes/FakeGraphDeltaFeeds.h"
#include "fakes/FakeGraphFolders.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

QJsonObject message(const QString& id)
{
    return FakeGraphServer::message(id, u"2025-03-10T09:00:00Z"_s);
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

QM_TEST_MAIN(TestProviderHttp)
#include "tst_providerhttp.moc"
