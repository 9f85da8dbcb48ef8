#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/GmailBatchEndpoint.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"

#include "platform/CancelToken.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace tst_mailboxactionbatch {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Waits = QList<std::chrono::milliseconds>;

namespace {

QStringList idRange(const QString& prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(prefix + QString::number(i));
    return ids;
}

QList<Email> mails(const QStringList& ids, const EmailAccount& account)
{
    QList<Email> emails;
    for (const QString& id : ids)
        emails.append(mail(id, account));
    return emails;
}

BulkActionResult runBatch(EmailFetchService& service, BulkEmailAction action, const QList<Email>& emails,
                          const QList<EmailAccount>& accounts)
{
    return waitForTask(service.performBulkActionBatch(action, emails, accounts));
}

QStringList stringsOf(const QJsonValue& value)
{
    QStringList strings;
    for (const QJsonValue& item : value.toArray())
        strings.append(item.toString());
    return strings;
}

QList<RecordedRequest> batchModifies(MailServiceRig& rig)
{
    return rig.gmail.http().requests("POST", FakeGmailServer::batchModifyPath.toString());
}

QList<RecordedRequest> trashBatches(MailServiceRig& rig)
{
    return rig.gmail.http().requests("POST", FakeGmailServer::batchPath.toString());
}

QList<RecordedRequest> graphBatches(MailServiceRig& rig)
{
    return rig.graph.http().requests("POST", FakeGraphServer::batchPath.toString());
}

const QString batchModifyPattern = u"/gmail/v1/users/me/messages/batchModify"_s;
const QString gmailBatchPattern = u"/batch/gmail/v1"_s;
const QString graphBatchPattern = u"/v1\\.0/\\$batch"_s;

EmailAccount withId(EmailAccount account, const QString& id)
{
    account.id = QUuid::fromString(id);
    return account;
}

} // namespace

class TestMailboxActionBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gmailBatchModifyCarriesTheActionsLabels_data();
    void gmailBatchModifyCarriesTheActionsLabels();
    void gmailArchivesInChunksOf1000();
    void gmailDeletesInTrashBatchesOf100();
    void gmailAuthRefusalStopsTheRun_data();
    void gmailAuthRefusalStopsTheRun();
    void gmailRefusedBatchFallsBackOneByOne();
    void gmailTrashBatchAnsweredOtherThan200FallsBack();
    void gmailRefusedPartInsideATrashBatchIsAnAuthFailure();
    void gmailTrashAnswersPairDespiteBoundaryLikeText();
    void rateLimitedBatchFailsAndTheNextIsSent_data();
    void rateLimitedBatchFailsAndTheNextIsSent();
    void lostNetworkFailsEveryIdInOrder_data();
    void lostNetworkFailsEveryIdInOrder();
    void graphSendsBatchesOf20();
    void graphPairsAnswersInAnyOrder();
    void graphAuthRefusalOnTheSecondBatchStopsTheRun();
    void graphRefusalInsideABatchFailsOnlyThatMessage();
    void graphSharedMailboxUrls();
    void runsAccountsInIdOrderAndReportsEach();
    void renewalWithoutNetworkFlagsTheRunAndGoesOn();
    void emptyRunSendsNothing();
    void cancelledRunSendsNothing();
    void cancelDuringARateLimitWaitStopsTheRun_data();
    void cancelDuringARateLimitWaitStopsTheRun();
    void eachRequestsSuccessesAreToldBeforeTheNextGoesOut_data();
    void eachRequestsSuccessesAreToldBeforeTheNextGoesOut();
};

void TestMailboxActionBatch::gmailBatchModifyCarriesTheActionsLabels_data()
{
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<QJsonObject>("labels");
    QTest::addColumn<QStringList>("labelsAfter");

    const QJsonArray inbox{u"INBOX"_s};
    const QJsonArray unread{u"UNREAD"_s};
    QTest::addRow("archive") << BulkEmailAction::archive << QJsonObject{{u"removeLabelIds"_s, inbox}}
                             << QStringList{u"UNREAD"_s};
    QTest::addRow("spam") << BulkEmailAction::spam
                          << QJsonObject{{u"addLabelIds"_s, QJsonArray{u"SPAM"_s}}, {u"removeLabelIds"_s, inbox}}
                          << QStringList{u"UNREAD"_s, u"SPAM"_s};
    QTest::addRow("markRead") << BulkEmailAction::markRead << QJsonObject{{u"removeLabelIds"_s, unread}}
                              << QStringList{u"INBOX"_s};
    QTest::addRow("markUnread") << BulkEmailAction::markUnread << QJsonObject{{u"addLabelIds"_s, unread}}
                                << QStringList{u"INBOX"_s, u"UNREAD"_s};
}

void TestMailboxActionBatch::gmailBatchModifyCarriesTheActionsLabels()
{
    QFETCH(BulkEmailAction, action);
    QFETCH(QJsonObject, labels);
    QFETCH(QStringList, labelsAfter);
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(u"a"_s, 1'741'600'000'000));
    rig.gmail.addMessage(FakeGmailServer::message(u"b/2"_s, 1'741'600'000'000));
    const EmailAccount account = rig.gmailAccount();
    const QStringList ids{u"a"_s, u"b/2"_s};

    const BulkActionResult result = runBatch(rig.service, action, mails(ids, account), {account});

    QCOMPARE(result.successfulEmailIds, ids);
    QVERIFY(result.failedEmailIds.isEmpty());
    const auto requests = batchModifies(rig);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().header("content-type"), QByteArray("application/json"));
    QCOMPARE(requests.first().header("authorization"), QByteArray("Bearer access-1"));
    QJsonObject expected = labels;
    expected.insert(u"ids"_s, QJsonArray::fromStringList(ids));
    QCOMPARE(bodyOf(requests.first()), expected);
    QCOMPARE(rig.gmail.messageLabelIds(u"b/2"_s), labelsAfter);
}

void TestMailboxActionBatch::gmailArchivesInChunksOf1000()
{
    MailServiceRig rig;
    const EmailAccount account = rig.gmailAccount();
    const QStringList ids = idRange(u"g"_s, 2500);

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::archive, mails(ids, account), {account});

    QCOMPARE(result.successfulEmailIds, ids);
    QVERIFY(result.failedEmailIds.isEmpty());
    const auto requests = batchModifies(rig);
    QCOMPARE(requests.size(), 3);
    QCOMPARE(stringsOf(bodyOf(requests.at(0)).value(u"ids")), ids.mid(0, 1000));
    QCOMPARE(stringsOf(bodyOf(requests.at(1)).value(u"ids")), ids.mid(1000, 1000));
    QCOMPARE(stringsOf(bodyOf(requests.at(2)).value(u"ids")), ids.mid(2000));
    for (const RecordedRequest& request : requests) {
        QCOMPARE(bodyOf(request).value(u"removeLabelIds"), QJsonArray{u"INBOX"_s});
        QVERIFY(!bodyOf(request).contains(u"addLabelIds"));
    }
}

void TestMailboxActionBatch::gmailDeletesInTrashBatchesOf100()
{
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(u"t0"_s, 1'741'600'000'000));
    rig.gmail.addMessage(FakeGmailServer::message(u"t249"_s, 1'741'600'000'000));
    const EmailAccount account = rig.gmailAccount();
    const QStringList ids = idRange(u"t"_s, 250);

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::delete_, mails(ids, account), {account});

    QCOMPARE(result.successfulEmailIds, ids);
    QVERIFY(result.failedEmailIds.isEmpty());
    QVERIFY(batchModifies(rig).isEmpty());
    const auto batches = trashBatches(rig);
    QCOMPARE(batches.size(), 3);
    QSet<QByteArray> contentTypes;
    const QList<int> sizes{100, 100, 50};
    for (qsizetype i = 0; i < batches.size(); ++i) {
        const QByteArray contentType = batches.at(i).header("content-type");
        QVERIFY2(contentType.startsWith("multipart/mixed; boundary=batch_quillmarsh_"), contentType.constData());
        contentTypes.insert(contentType);
        QCOMPARE(batches.at(i).header("authorization"), QByteArray("Bearer access-1"));
        QCOMPARE(GmailBatchEndpoint::parts(batches.at(i))->size(), sizes.at(i));
    }
    QCOMPARE(contentTypes.size(), 3);
    const auto parts = rig.gmail.batchParts();
    QCOMPARE(parts.size(), 250);
    QCOMPARE(parts.first().method, QByteArray("POST"));
    QCOMPARE(parts.first().target, QByteArray("/gmail/v1/users/me/messages/t0/trash"));
    QCOMPARE(rig.gmail.messageLabelIds(u"t249"_s), (QStringList{u"UNREAD"_s, u"TRASH"_s}));
}

void TestMailboxActionBatch::gmailAuthRefusalStopsTheRun_data()
{
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QString>("path");
    QTest::addRow("batchModify 401") << BulkEmailAction::markRead << 2500 << 1000 << batchModifyPattern;
    QTest::addRow("trash batch 403") << BulkEmailAction::delete_ << 250 << 100 << gmailBatchPattern;
}

void TestMailboxActionBatch::gmailAuthRefusalStopsTheRun()
{
    QFETCH(BulkEmailAction, action);
    QFETCH(int, count);
    QFETCH(int, chunk);
    QFETCH(QString, path);
    MailServiceRig rig;
    // Refused again after the one renewal.
    rig.gmail.failRequest(path, 2, FakeGmailServer::error(401, u"Invalid Credentials"_s, u"UNAUTHENTICATED"_s), "POST",
                          2);
    const EmailAccount account = rig.gmailAccount();
    const QStringList ids = idRange(u"g"_s, count);

    const BulkActionResult result = runBatch(rig.service, action, mails(ids, account), {account});

    QCOMPARE(result.successfulEmailIds, ids.mid(0, chunk));
    QCOMPARE(result.failedEmailIds, ids.mid(chunk));
    QCOMPARE(result.authErrorAccount->id, account.id);
    QVERIFY(!result.networkError);
    QCOMPARE(rig.gmail.http().requests("POST", path).size(), 3);
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
}

void TestMailboxActionBatch::gmailRefusedBatchFallsBackOneByOne()
{
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(u"a"_s, 1'741'600'000'000));
    rig.gmail.failRequest(batchModifyPattern, 1, FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s),
                          "POST");
    rig.gmail.failRequest(u".*/c/modify"_s, 1, FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s), "POST");
    const EmailAccount account = rig.gmailAccount();

    const BulkActionResult result =
        runBatch(rig.service, BulkEmailAction::archive, mails({u"a"_s, u"gone"_s, u"c"_s, u"d"_s}, account), {account});

    // "gone" is answered 404: already out of the mailbox, so done.
    QCOMPARE(result.successfulEmailIds, (QStringList{u"a"_s, u"gone"_s, u"d"_s}));
    QCOMPARE(result.failedEmailIds, QStringList{u"c"_s});
    QVERIFY(!result.authErrorAccount);
    const auto requests = rig.gmail.http().requests();
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests.at(1).target, QByteArray("/gmail/v1/users/me/messages/a/modify"));
    QCOMPARE(bodyOf(requests.at(1)), (QJsonObject{{u"removeLabelIds"_s, QJsonArray{u"INBOX"_s}}}));
    QCOMPARE(rig.gmail.messageLabelIds(u"a"_s), QStringList{u"UNREAD"_s});
}

void TestMailboxActionBatch::gmailTrashBatchAnsweredOtherThan200FallsBack()
{
    MailServiceRig rig;
    rig.gmail.failRequest(gmailBatchPattern, 1, FakeResponse{.status = 204, .body = {}, .contentType = {}}, "POST");
    const EmailAccount account = rig.gmailAccount();

    const BulkActionResult result =
        runBatch(rig.service, BulkEmailAction::delete_, mails({u"a"_s, u"b"_s}, account), {account});

    QCOMPARE(result.successfulEmailIds, (QStringList{u"a"_s, u"b"_s}));
    const auto requests = rig.gmail.http().requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(2).target, QByteArray("/gmail/v1/users/me/messages/b/trash"));
    QVERIFY(requests.at(2).body.isEmpty());
}

void TestMailboxActionBatch::gmailRefusedPartInsideATrashBatchIsAnAuthFailure()
{
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(u"a"_s, 1'741'600'000'000));
    rig.gmail.failRequest(u"/gmail/v1/users/me/messages/b/trash"_s, 1,
                          FakeGmailServer::error(401, u"Invalid Credentials"_s, u"UNAUTHENTICATED"_s), "POST");
    const EmailAccount account = rig.gmailAccount();

    const BulkActionResult result =
        runBatch(rig.service, BulkEmailAction::delete_, mails({u"a"_s, u"b"_s, u"c"_s}, account), {account});

    QCOMPARE(result.successfulEmailIds, (QStringList{u"a"_s, u"c"_s}));
    QCOMPARE(result.failedEmailIds, QStringList{u"b"_s});
    QCOMPARE(result.authErrorAccount, account);
    QCOMPARE(trashBatches(rig).size(), 1);
}

void TestMailboxActionBatch::gmailTrashAnswersPairDespiteBoundaryLikeText()
{
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(u"b"_s, 1'741'600'000'000));
    rig.gmail.failRequest(
        u"/gmail/v1/users/me/messages/a/trash"_s, 1,
        FakeResponse::json(R"({"id":"a","labelIds":["TRASH"],"snippet":"Minutes --batch 7 follows"})"), "POST");
    rig.gmail.failRequest(u"/gmail/v1/users/me/messages/c/trash"_s, 1,
                          FakeGmailServer::error(401, u"Invalid Credentials"_s, u"UNAUTHENTICATED"_s), "POST");
    const EmailAccount account = rig.gmailAccount();

    const BulkActionResult result =
        runBatch(rig.service, BulkEmailAction::delete_, mails({u"a"_s, u"b"_s, u"c"_s}, account), {account});

    QCOMPARE(result.successfulEmailIds, (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(result.failedEmailIds, QStringList{u"c"_s});
    QCOMPARE(result.authErrorAccount, account);
}

void TestMailboxActionBatch::rateLimitedBatchFailsAndTheNextIsSent_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QString>("path");
    QTest::addRow("Gmail batchModify") << EmailProvider::gmail << 1000 << batchModifyPattern;
    QTest::addRow("Graph batch") << EmailProvider::office365 << 20 << graphBatchPattern;
}

void TestMailboxActionBatch::rateLimitedBatchFailsAndTheNextIsSent()
{
    QFETCH(EmailProvider, provider);
    QFETCH(int, chunk);
    QFETCH(QString, path);
    MailServiceRig rig;
    const bool gmail = provider == EmailProvider::gmail;
    FakeHttpServer& server = gmail ? rig.gmail.http() : rig.graph.http();
    FakeResponse tooMany = FakeResponse::json(R"({"error":{"code":429}})", 429);
    for (int occurrence = 1; occurrence <= 4; ++occurrence) {
        if (gmail)
            rig.gmail.failRequest(path, occurrence, tooMany, "POST");
        else
            rig.graph.failRequest(path, occurrence, tooMany, "POST");
    }
    const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();
    const QStringList ids = idRange(u"r"_s, chunk + 1);

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::markRead, mails(ids, account), {account});

    QCOMPARE(result.failedEmailIds, ids.mid(0, chunk));
    QCOMPARE(result.successfulEmailIds, ids.mid(chunk));
    QVERIFY(!result.authErrorAccount);
    QCOMPARE(rig.sleeper.waits(), (Waits{1s, 2s, 4s}));
    QCOMPARE(server.requests().size(), 5);
}

void TestMailboxActionBatch::lostNetworkFailsEveryIdInOrder_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addRow("Gmail batchModify") << EmailProvider::gmail << BulkEmailAction::spam;
    QTest::addRow("Gmail trash") << EmailProvider::gmail << BulkEmailAction::delete_;
    QTest::addRow("Graph") << EmailProvider::office365 << BulkEmailAction::archive;
}

void TestMailboxActionBatch::lostNetworkFailsEveryIdInOrder()
{
    QFETCH(EmailProvider, provider);
    QFETCH(BulkEmailAction, action);
    MailServiceRig rig;
    EmailFetchService offline(
        rig.http, rig.tokens, rig.keys,
        {.endpoints = unreachable(), .clock = rig.clock.clock(), .rateLimitSleeper = rig.sleeper.sleeper()});
    const EmailAccount account = provider == EmailProvider::gmail ? rig.gmailAccount() : rig.office365Account();
    const QStringList ids = idRange(u"n"_s, 250);

    const BulkActionResult result = runBatch(offline, action, mails(ids, account), {account});

    QVERIFY(result.successfulEmailIds.isEmpty());
    QCOMPARE(result.failedEmailIds, ids);
    QVERIFY(result.networkError);
    QVERIFY(!result.authErrorAccount);
}

void TestMailboxActionBatch::graphSendsBatchesOf20()
{
    MailServiceRig rig;
    const QStringList ids = idRange(u"o"_s, 45);
    for (const QString& id : ids)
        rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(id, u"2025-03-10T09:00:00Z"_s));
    const EmailAccount account = rig.office365Account();

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::archive, mails(ids, account), {account});

    QCOMPARE(result.successfulEmailIds, ids);
    QVERIFY(result.failedEmailIds.isEmpty());
    const auto batches = graphBatches(rig);
    QCOMPARE(batches.size(), 3);
    const QList<int> sizes{20, 20, 5};
    for (qsizetype i = 0; i < batches.size(); ++i) {
        QCOMPARE(batches.at(i).header("content-type"), QByteArray("application/json"));
        QCOMPARE(batches.at(i).header("authorization"), QByteArray("Bearer access-1"));
        const QJsonArray requests = bodyOf(batches.at(i)).value(u"requests").toArray();
        QCOMPARE(requests.size(), sizes.at(i));
        for (qsizetype at = 0; at < requests.size(); ++at)
            QCOMPARE(requests.at(at).toObject().value(u"id"), QString::number(at));
    }
    const QJsonObject first = bodyOf(batches.at(1)).value(u"requests").toArray().first().toObject();
    QCOMPARE(first.value(u"url"), u"/me/messages/o20/move"_s);
    QCOMPARE(first.value(u"body"), (QJsonObject{{u"destinationId"_s, u"archive"_s}}));
    QVERIFY(!rig.graph.inboxMessage(u"me"_s, u"o44"_s));
}

void TestMailboxActionBatch::graphPairsAnswersInAnyOrder()
{
    MailServiceRig rig;
    rig.graph.setBatchAnswersReversed(true);
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"a"_s, u"2025-03-10T09:00:00Z"_s));
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"c"_s, u"2025-03-10T09:00:00Z"_s));
    rig.graph.failRequest(u"/v1\\.0/me/messages/c"_s, 1, FakeResponse::json("{}", 500), "PATCH");
    const EmailAccount account = rig.office365Account();

    const BulkActionResult result =
        runBatch(rig.service, BulkEmailAction::markUnread, mails({u"a"_s, u"gone"_s, u"c"_s}, account), {account});

    QCOMPARE(result.successfulEmailIds, (QStringList{u"gone"_s, u"a"_s}));
    QCOMPARE(result.failedEmailIds, QStringList{u"c"_s});
    QCOMPARE(rig.graph.inboxMessage(u"me"_s, u"a"_s)->value(u"isRead"), QJsonValue(false));
}

void TestMailboxActionBatch::graphAuthRefusalOnTheSecondBatchStopsTheRun()
{
    MailServiceRig rig;
    // Refused again after the one renewal.
    rig.graph.failRequest(graphBatchPattern, 2,
                          FakeGraphServer::error(401, u"InvalidAuthenticationToken"_s, u"Token expired"_s), "POST", 2);
    const EmailAccount account = rig.office365Account();
    const QStringList ids = idRange(u"o"_s, 45);

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::delete_, mails(ids, account), {account});

    QCOMPARE(result.successfulEmailIds, ids.mid(0, 20));
    QCOMPARE(result.failedEmailIds, ids.mid(20));
    QCOMPARE(result.authErrorAccount->id, account.id);
    QCOMPARE(graphBatches(rig).size(), 3);
}

void TestMailboxActionBatch::graphRefusalInsideABatchFailsOnlyThatMessage()
{
    MailServiceRig rig;
    rig.graph.failRequest(u"/v1\\.0/me/messages/o3/move"_s, 1,
                          FakeGraphServer::error(403, u"ErrorAccessDenied"_s, u"Access is denied."_s), "POST");
    const EmailAccount account = rig.office365Account();
    const QStringList ids = idRange(u"o"_s, 45);

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::spam, mails(ids, account), {account});

    QStringList expected = ids;
    expected.removeOne(u"o3"_s);
    QCOMPARE(result.successfulEmailIds, expected);
    QCOMPARE(result.failedEmailIds, QStringList{u"o3"_s});
    QCOMPARE(result.authErrorAccount, account);
    QCOMPARE(graphBatches(rig).size(), 3);
}

void TestMailboxActionBatch::graphSharedMailboxUrls()
{
    MailServiceRig rig;
    EmailAccount account = rig.office365Account();
    account.email = u"shared@contoso.example"_s;
    account.loginEmail = u"ada@contoso.example"_s;
    rig.graph.addInboxMessage(u"users/shared@contoso.example"_s,
                              FakeGraphServer::message(u"x/1"_s, u"2025-03-10T09:00:00Z"_s));

    const BulkActionResult result =
        runBatch(rig.service, BulkEmailAction::delete_, mails({u"x/1"_s}, account), {account});

    QCOMPARE(result.successfulEmailIds, QStringList{u"x/1"_s});
    const QJsonObject request = bodyOf(graphBatches(rig).first()).value(u"requests").toArray().first().toObject();
    QCOMPARE(request, (QJsonObject{{u"id"_s, u"0"_s},
                                   {u"method"_s, u"DELETE"_s},
                                   {u"url"_s, u"/users/shared%40contoso.example/messages/x%2F1"_s},
                                   {u"headers"_s, QJsonObject{{u"Prefer"_s, u"IdType=\"ImmutableId\""_s}}}}));
    QVERIFY(!rig.graph.inboxMessage(u"users/shared@contoso.example"_s, u"x/1"_s));
}

void TestMailboxActionBatch::runsAccountsInIdOrderAndReportsEach()
{
    MailServiceRig rig;
    rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    rig.graph.setAcceptedToken(u"access-2"_s);
    const EmailAccount gmailValid = withId(rig.gmailAccount(), u"0A000000-0000-4000-8000-000000000000"_s);
    const EmailAccount graphExpired =
        withId(rig.expired(rig.office365Account()), u"A0000000-0000-4000-8000-000000000000"_s);
    EmailAccount gmailUnrenewable = withId(rig.expired(rig.gmailAccount()), u"D0000000-0000-4000-8000-000000000000"_s);
    gmailUnrenewable.refreshToken.reset();
    // Its token is refused, and so is the renewal.
    EmailAccount graphRefused = withId(rig.office365Account(), u"F0000000-0000-4000-8000-000000000000"_s);
    graphRefused.refreshToken = u"refresh-revoked"_s;
    rig.identity.setRefreshAnswer(u"refresh-revoked"_s, FakeIdentityServer::oauthError("invalid_grant"));
    const QUuid unknownAccount = QUuid::fromString(u"C0000000-0000-4000-8000-000000000000"_s);
    Email orphan = mail(u"x1"_s, gmailValid);
    orphan.providerAccountId = unknownAccount;

    const QList<Email> emails{mail(u"f1"_s, graphRefused),     orphan,
                              mail(u"o1"_s, graphExpired),     mail(u"g1"_s, gmailValid),
                              mail(u"d1"_s, gmailUnrenewable), mail(u"o2"_s, graphExpired),
                              mail(u"g2"_s, gmailValid)};
    const QList<EmailAccount> accounts{graphRefused, gmailUnrenewable, graphExpired, gmailValid};

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::markRead, emails, accounts);

    QCOMPARE(result.successfulEmailIds, (QStringList{u"g1"_s, u"g2"_s, u"o1"_s, u"o2"_s}));
    QCOMPARE(result.failedEmailIds, (QStringList{u"x1"_s, u"d1"_s, u"f1"_s}));
    QCOMPARE(result.refreshedAccounts.size(), 1);
    const EmailAccount renewed = result.refreshedAccounts.value(graphExpired.id);
    QCOMPARE(renewed.accessToken, u"access-2"_s);
    QCOMPARE(renewed.refreshToken, u"refresh-2"_s);
    QCOMPARE(result.authErrorAccount, gmailUnrenewable);
    QVERIFY(!result.networkError);
    // The refused account was still tried after the first authentication failure.
    QCOMPARE(graphBatches(rig).size(), 2);
}

void TestMailboxActionBatch::renewalWithoutNetworkFlagsTheRunAndGoesOn()
{
    MailServiceRig rig(unreachable());
    const EmailAccount expired = withId(rig.expired(rig.office365Account()), u"10000000-0000-4000-8000-000000000000"_s);
    const EmailAccount valid = withId(rig.gmailAccount(), u"20000000-0000-4000-8000-000000000000"_s);

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::archive,
                                             {mail(u"g1"_s, valid), mail(u"o1"_s, expired)}, {valid, expired});

    QCOMPARE(result.successfulEmailIds, QStringList{u"g1"_s});
    QCOMPARE(result.failedEmailIds, QStringList{u"o1"_s});
    QVERIFY(result.networkError);
    QVERIFY(!result.authErrorAccount);
    QVERIFY(result.refreshedAccounts.isEmpty());
}

void TestMailboxActionBatch::emptyRunSendsNothing()
{
    MailServiceRig rig;

    const BulkActionResult result = runBatch(rig.service, BulkEmailAction::delete_, {}, {rig.gmailAccount()});

    QCOMPARE(result, BulkActionResult{});
    QVERIFY(rig.gmail.http().requests().isEmpty());
}

void TestMailboxActionBatch::cancelledRunSendsNothing()
{
    MailServiceRig rig;
    const EmailAccount gmail = withId(rig.expired(rig.gmailAccount()), u"10000000-0000-4000-8000-000000000000"_s);
    const EmailAccount graph = withId(rig.office365Account(), u"20000000-0000-4000-8000-000000000000"_s);
    CancelToken cancel;
    cancel.cancel();

    const BulkActionResult result = waitForTask(rig.service.performBulkActionBatch(
        BulkEmailAction::archive, {mail(u"g1"_s, gmail), mail(u"o1"_s, graph), mail(u"g2"_s, gmail)}, {gmail, graph},
        cancel));

    QVERIFY(result.successfulEmailIds.isEmpty());
    QCOMPARE(result.failedEmailIds, (QStringList{u"g1"_s, u"g2"_s, u"o1"_s}));
    QVERIFY(!result.authErrorAccount);
    QVERIFY(!result.networkError);
    QVERIFY(rig.identity.tokenRequests(EmailProvider::gmail).isEmpty());
    QVERIFY(rig.gmail.http().requests().isEmpty());
    QVERIFY(rig.graph.http().requests().isEmpty());
}

void TestMailboxActionBatch::cancelDuringARateLimitWaitStopsTheRun_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QString>("path");
    QTest::addRow("Gmail batchModify") << EmailProvider::gmail << BulkEmailAction::markRead << 1000
                                       << batchModifyPattern;
    QTest::addRow("Gmail trash") << EmailProvider::gmail << BulkEmailAction::delete_ << 100 << gmailBatchPattern;
    QTest::addRow("Graph batch") << EmailProvider::office365 << BulkEmailAction::archive << 20 << graphBatchPattern;
}

void TestMailboxActionBatch::cancelDuringARateLimitWaitStopsTheRun()
{
    QFETCH(EmailProvider, provider);
    QFETCH(BulkEmailAction, action);
    QFETCH(int, chunk);
    QFETCH(QString, path);
    MailServiceRig rig;
    const bool gmail = provider == EmailProvider::gmail;
    FakeResponse tooMany = FakeResponse::json(R"({"error":{"code":429}})", 429);
    tooMany.headers.append({QByteArray("Retry-After"), QByteArray("5")});
    if (gmail)
        rig.gmail.failRequest(path, 1, tooMany, "POST");
    else
        rig.graph.failRequest(path, 1, tooMany, "POST");
    // The user cancels while the run waits out the rate limit; the wait is
    // real, so only a wait that wakes on the cancel ends in time.
    CancelToken cancel;
    QList<std::chrono::milliseconds> waits;
    const Sleeper cancelling([cancel, &waits](std::chrono::milliseconds duration, CancelToken token) mutable {
        waits.append(duration);
        cancel.cancel();
        return Sleeper::cancellableSleep(duration, std::move(token));
    });
    Endpoints endpoints = rig.graph.endpoints();
    endpoints.gmail = rig.gmail.endpoints().gmail;
    EmailFetchService service(rig.http, rig.tokens, rig.keys,
                              {.endpoints = endpoints, .clock = rig.clock.clock(), .rateLimitSleeper = cancelling});
    const EmailAccount account =
        withId(gmail ? rig.gmailAccount() : rig.office365Account(), u"10000000-0000-4000-8000-000000000000"_s);
    const EmailAccount later = withId(rig.gmailAccount(), u"20000000-0000-4000-8000-000000000000"_s);
    const QStringList ids = idRange(u"c"_s, chunk * 2);
    QList<Email> emails = mails(ids, account);
    emails.append(mail(u"later"_s, later));
    QElapsedTimer elapsed;
    elapsed.start();

    const BulkActionResult result =
        waitForTask(service.performBulkActionBatch(action, emails, {account, later}, cancel));

    QVERIFY2(elapsed.elapsed() < 4000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(waits, (Waits{5s}));
    QVERIFY(result.successfulEmailIds.isEmpty());
    QCOMPARE(result.failedEmailIds, ids + QStringList{u"later"_s});
    QVERIFY(!result.networkError);
    QVERIFY(!result.authErrorAccount);
    const FakeHttpServer& server = gmail ? rig.gmail.http() : rig.graph.http();
    QCOMPARE(server.requests().size(), 1);
    if (!gmail)
        QVERIFY(rig.gmail.http().requests().isEmpty());
}

void TestMailboxActionBatch::eachRequestsSuccessesAreToldBeforeTheNextGoesOut_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<int>("count");
    // The message whose own request is refused every time.
    QTest::addColumn<QString>("refused");
    // Gmail refuses the batchModify, which then goes one message at a time.
    QTest::addColumn<bool>("batchRefused");
    QTest::addColumn<QList<int>>("toldSizes");
    // How many requests the provider had received at each telling.
    QTest::addColumn<QList<int>>("sentAtTelling");
    // How many requests the provider had received as each one was about to go.
    QTest::addColumn<QList<int>>("sentAtSending");

    using A = BulkEmailAction;
    QTest::addRow("Graph batches of 20") << EmailProvider::office365 << A::markRead << 45 << u"m3"_s << false
                                         << QList{19, 20, 5} << QList{1, 2, 3} << QList{0, 1, 2};
    QTest::addRow("Gmail batchModify of 1000") << EmailProvider::gmail << A::markUnread << 1500 << QString() << false
                                               << QList{1000, 500} << QList{1, 2} << QList{0, 1};
    QTest::addRow("Gmail trash batches of 100") << EmailProvider::gmail << A::delete_ << 250 << u"m3"_s << false
                                                << QList{99, 100, 50} << QList{1, 2, 3} << QList{0, 1, 2};
    QTest::addRow("Gmail one by one") << EmailProvider::gmail << A::archive << 4 << u"m2"_s << true << QList{1, 1, 1}
                                      << QList{2, 3, 5} << QList{0, 1, 2, 3, 4};
}

// A bulk run tells its caller of every request before it goes out, and of
// its successes as soon as the request is answered, so that a record can
// say what may have taken effect and the successes take effect while the run
// goes on.
void TestMailboxActionBatch::eachRequestsSuccessesAreToldBeforeTheNextGoesOut()
{
    QFETCH(EmailProvider, provider);
    QFETCH(BulkEmailAction, action);
    QFETCH(int, count);
    QFETCH(QString, refused);
    QFETCH(bool, batchRefused);
    QFETCH(QList<int>, toldSizes);
    QFETCH(QList<int>, sentAtTelling);
    QFETCH(QList<int>, sentAtSending);
    MailServiceRig rig;
    const bool gmail = provider == EmailProvider::gmail;
    const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();
    const FakeResponse refusal = FakeResponse::json(R"({"error":{"code":500}})", 500);
    if (batchRefused)
        rig.gmail.failRequest(batchModifyPattern, 1, refusal, "POST");
    if (!refused.isEmpty() && gmail)
        rig.gmail.failRequest(u"/gmail/v1/users/me/messages/%1/(trash|modify)"_s.arg(refused), 1, refusal, "POST");
    if (!refused.isEmpty() && !gmail)
        rig.graph.failRequest(u"/v1\\.0/me/messages/%1"_s.arg(refused), 1, refusal, "PATCH");
    const FakeHttpServer& server = gmail ? rig.gmail.http() : rig.graph.http();
    QList<int> sizes;
    QList<int> sent;
    QStringList told;
    QList<int> sending;
    BulkBatchListener listener;
    listener.sending = [&](const QUuid& accountId, const QStringList&) {
        QCOMPARE(accountId, account.id);
        sending.append(int(server.requests().size()));
    };
    listener.succeeded = [&](const QUuid& accountId, const QStringList& succeeded) {
        QCOMPARE(accountId, account.id);
        sizes.append(int(succeeded.size()));
        sent.append(int(server.requests().size()));
        told.append(succeeded);
    };

    const BulkActionResult result = waitForTask(
        rig.service.performBulkActionBatch(action, mails(idRange(u"m"_s, count), account), {account}, {}, listener));

    QCOMPARE(sizes, toldSizes);
    QCOMPARE(sent, sentAtTelling);
    QCOMPARE(sending, sentAtSending);
    QCOMPARE(told, result.successfulEmailIds);
    QCOMPARE(result.failedEmailIds, refused.isEmpty() ? QStringList() : QStringList{refused});
}

QM_TEST_MAIN(TestMailboxActionBatch)

} // namespace tst_mailboxactionbatch
#include "tst_mailboxactionbatch.moc"
