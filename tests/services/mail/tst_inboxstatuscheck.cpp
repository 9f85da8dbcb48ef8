#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/FakeGraphFolders.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"

#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_inboxstatuscheck {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 noonOn10March = 1741608000000;

QStringList numbered(const QString& prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(prefix + QString::number(i));
    return ids;
}

struct StatusRig
{
    explicit StatusRig(std::optional<Endpoints> identity = std::nullopt)
        : rig(std::move(identity))
    {
    }

    MailServiceRig rig;
    FakeGraphFolders folders{rig.graph};

    InboxStatusMap check(const EmailAccount& account, const QStringList& ids)
    {
        const auto update = [this](const EmailAccount& renewed) { rig.updatedAccounts.append(renewed); };
        return waitForTask(rig.service.checkInboxStatus(account, ids, update));
    }

    [[nodiscard]] QList<RecordedRequest> gmailBatches()
    {
        return rig.gmail.http().requests("POST", FakeGmailServer::batchPath.toString());
    }
    [[nodiscard]] QList<RecordedRequest> graphBatches()
    {
        return rig.graph.http().requests("POST", FakeGraphServer::batchPath.toString());
    }
};

} // namespace

class TestInboxStatusCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asksNothingForNoIds();
    void checksGmailInBatchesOfAHundred();
    void checksOffice365InBatchesOfTwentyAfterTheFolder();
    void renewsALapsedTokenFirst();
    void reportsRenewalFailures_data();
    void reportsRenewalFailures();
    void failsOnRefusedRequests_data();
    void failsOnRefusedRequests();
    void goesOnPastAnUnreadableGraphAnswer();
};

void TestInboxStatusCheck::asksNothingForNoIds()
{
    StatusRig t;

    QVERIFY(t.check(t.rig.expired(t.rig.gmailAccount()), {}).isEmpty());

    QVERIFY(t.rig.updatedAccounts.isEmpty());
    QVERIFY(t.rig.identity.tokenRequests(EmailProvider::gmail).isEmpty());
    QVERIFY(t.rig.gmail.http().requests().isEmpty());
}

void TestInboxStatusCheck::checksGmailInBatchesOfAHundred()
{
    StatusRig t;
    t.rig.gmail.addMessage(FakeGmailServer::message(u"g0"_s, noonOn10March));
    QJsonObject archived = FakeGmailServer::message(u"g100"_s, noonOn10March);
    archived.insert(u"labelIds"_s, QJsonArray{u"CATEGORY_UPDATES"_s});
    t.rig.gmail.addMessage(archived);
    t.rig.gmail.setMessageAnswer(u"g1"_s, FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s));
    const LogCapture log;

    const InboxStatusMap map = t.check(t.rig.gmailAccount(), numbered(u"g"_s, 101));

    QCOMPARE(map.size(), 101);
    QCOMPARE(map.value(u"g0"_s), true);
    QCOMPARE(map.value(u"g1"_s), true);
    QCOMPARE(map.value(u"g2"_s), false);
    QCOMPARE(map.value(u"g100"_s), false);
    const auto batches = t.gmailBatches();
    QCOMPARE(batches.size(), 2);
    for (const RecordedRequest& batch : batches) {
        QCOMPARE(batch.header("authorization"), "Bearer access-1");
        QVERIFY(batch.header("content-type").startsWith("multipart/mixed; boundary=batch_quillmarsh_"));
    }
    QVERIFY(batches.first().header("content-type") != batches.last().header("content-type"));
    const auto parts = t.rig.gmail.batchParts();
    QCOMPARE(parts.size(), 101);
    QCOMPARE(parts.first().target, "/gmail/v1/users/me/messages/g0?fields=labelIds");
    QCOMPARE(parts.last().target, "/gmail/v1/users/me/messages/g100?fields=labelIds");
    QVERIFY(log.contains(u"email"_s, u"Checked inbox status for 101 Gmail emails"_s));
}

void TestInboxStatusCheck::checksOffice365InBatchesOfTwentyAfterTheFolder()
{
    StatusRig t;
    EmailAccount account = t.rig.office365Account();
    account.loginEmail = u"bob@contoso.example"_s;
    const QString mailbox = u"users/ada@contoso.example"_s;
    t.rig.graph.addInboxMessage(mailbox, FakeGraphServer::message(u"o0"_s, u"2025-03-10T09:00:00Z"_s));
    t.folders.fileMessage(mailbox, u"o40"_s, u"AQMkADArchive"_s);
    t.rig.graph.setBatchAnswersReversed(true);
    const LogCapture log;

    const InboxStatusMap map = t.check(account, numbered(u"o"_s, 41));

    QCOMPARE(map.size(), 41);
    QCOMPARE(map.value(u"o0"_s), true);
    QCOMPARE(map.value(u"o1"_s), false);
    QCOMPARE(map.value(u"o40"_s), false);
    QCOMPARE(t.folders.folderRequests().size(), 1);
    QCOMPARE(t.folders.folderRequests().first().target,
             "/v1.0/users/ada%40contoso.example/mailFolders/inbox?$select=id");
    const auto batches = t.graphBatches();
    QCOMPARE(batches.size(), 3);
    const QList<qsizetype> sizes{20, 20, 1};
    for (qsizetype i = 0; i < batches.size(); ++i) {
        const QJsonArray requests = QJsonDocument::fromJson(batches.at(i).body).object().value(u"requests").toArray();
        QCOMPARE(requests.size(), sizes.at(i));
        QCOMPARE(batches.at(i).header("content-type"), "application/json");
    }
    QCOMPARE(t.rig.graph.batchRequests().first().target,
             "/v1.0/users/ada%40contoso.example/messages/o0?$select=parentFolderId");
    QVERIFY(log.contains(u"email"_s, u"Checked inbox status for 41 Office 365 emails"_s));
}

void TestInboxStatusCheck::renewsALapsedTokenFirst()
{
    StatusRig t;
    t.rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    t.rig.gmail.addMessage(FakeGmailServer::message(u"g0"_s, noonOn10March));

    const InboxStatusMap map = t.check(t.rig.expired(t.rig.gmailAccount()), {u"g0"_s});

    QCOMPARE(map, (InboxStatusMap{{u"g0"_s, true}}));
    QCOMPARE(t.rig.updatedAccounts.size(), 1);
    QCOMPARE(t.rig.updatedAccounts.first().accessToken, u"access-2"_s);
    QCOMPARE(t.gmailBatches().first().header("authorization"), "Bearer access-2");
}

void TestInboxStatusCheck::reportsRenewalFailures_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<AuthenticationError::Code>("kind");

    QTest::addRow("revoked") << true << AuthenticationError::Code::tokenExpired;
    QTest::addRow("offline") << false << AuthenticationError::Code::networkUnavailable;
}

void TestInboxStatusCheck::reportsRenewalFailures()
{
    QFETCH(bool, reachable);
    StatusRig t(reachable ? std::nullopt : std::optional(unreachable()));
    t.rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));

    const auto error = captureError<AuthenticationError>(
        [&] { std::ignore = t.check(t.rig.expired(t.rig.office365Account()), {u"o0"_s}); });

    QVERIFY(error);
    QTEST(error->code(), "kind");
    QCOMPARE(AuthenticationError::isAuthError(*error), reachable);
    QVERIFY(t.rig.updatedAccounts.isEmpty());
    QVERIFY(t.rig.graph.http().requests().isEmpty());
}

void TestInboxStatusCheck::failsOnRefusedRequests_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("batchesSent");

    QTest::addRow("gmail throttled on the second batch")
        << EmailProvider::gmail << FakeGmailServer::batchPath.toString() << 2 << 429
        << u"Could not check which emails are still in the Gmail inbox. Gmail is receiving too many requests. Wait a few minutes, then try again."_s
        << 2;
    // Refusals are given twice: one renewal is tried first.
    QTest::addRow("graph batch unauthorised")
        << EmailProvider::office365 << u"/v1\\.0/\\$batch"_s << 1 << 401
        << u"Could not check which emails are still in the inbox. Office 365 no longer accepts the authentication. Check the sign-in in Settings, then try again."_s
        << 2;
    QTest::addRow("inbox folder refused")
        << EmailProvider::office365 << FakeGraphFolders::inboxPathPattern.toString() << 1 << 403
        << u"Could not find the Office 365 inbox. Access denied by Office 365. Check the sign-in and its permissions in Settings, then try again."_s
        << 0;
}

void TestInboxStatusCheck::failsOnRefusedRequests()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, path);
    QFETCH(int, occurrence);
    QFETCH(int, status);
    QFETCH(int, batchesSent);
    StatusRig t;
    const bool gmail = provider == EmailProvider::gmail;
    const FakeResponse refusal = FakeResponse::json(R"({"error":{"code":"Refused"}})", status);
    const int renewals = ProviderHttp::isRefusal(status) ? 1 : 0;
    if (gmail)
        t.rig.gmail.failRequest(path, occurrence, refusal, "POST", 1 + renewals);
    else
        t.rig.graph.failRequest(path, occurrence, refusal, path.contains(u"batch") ? "POST" : "GET", 1 + renewals);

    const auto error = captureError<EmailFetchError>(
        [&] { std::ignore = t.check(gmail ? t.rig.gmailAccount() : t.rig.office365Account(), numbered(u"m"_s, 250)); });

    QVERIFY(error);
    QCOMPARE(error->code(), status);
    QTEST(error->message(), "description");
    QCOMPARE(int(gmail ? t.gmailBatches().size() : t.graphBatches().size()), batchesSent);
    QVERIFY(t.rig.sleeper.waits().isEmpty());
    QCOMPARE(t.rig.identity.tokenRequests(provider).size(), renewals);
}

void TestInboxStatusCheck::goesOnPastAnUnreadableGraphAnswer()
{
    StatusRig t;
    t.rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"m20"_s, u"2025-03-10T09:00:00Z"_s));
    t.rig.graph.failRequest(u"/v1\\.0/\\$batch"_s, 1, FakeResponse::text("upstream hiccup"), "POST");

    const InboxStatusMap map = t.check(t.rig.office365Account(), numbered(u"m"_s, 21));

    QCOMPARE(map, (InboxStatusMap{{u"m20"_s, true}}));
    QCOMPARE(t.graphBatches().size(), 2);
}

QM_TEST_MAIN(TestInboxStatusCheck)

} // namespace tst_inboxstatuscheck
#include "tst_inboxstatuscheck.moc"
