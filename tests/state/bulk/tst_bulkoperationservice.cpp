#include "StateWait.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/FakeGraphFolders.h"
#include "log/LogCapture.h"
#include "state/BulkOperationRig.h"

#include "core/UuidText.h"
#include "platform/PendingWork.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"

namespace tst_bulkoperationservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Waits = QList<std::chrono::milliseconds>;

namespace {

const QString graphBatchPattern = u"/v1\\.0/\\$batch"_s;

// Each listed Graph message refuses its move `times` times, inside the batches.
void refuseMoves(FakeGraphServer& graph, const QStringList& ids, int times, int status)
{
    const QString pattern = u"/v1\\.0/me/messages/(%1)/move"_s.arg(ids.join(u'|'));
    for (int occurrence = 1; occurrence <= ids.size() * times; ++occurrence)
        graph.failRequest(pattern, occurrence, FakeGraphServer::error(status, u"Refused"_s, u"No."_s), "POST");
}

// The next `times` Graph batch requests are answered 500 as a whole.
void failBatches(FakeGraphServer& graph, int times)
{
    for (int occurrence = 1; occurrence <= times; ++occurrence)
        graph.failRequest(graphBatchPattern, occurrence, FakeGraphServer::error(500, u"Down"_s, u"Down."_s), "POST");
}

QStringList idsOf(const QList<Email>& emails)
{
    QStringList ids;
    for (const Email& email : emails)
        ids.append(email.id);
    return ids;
}

// The message ids the Graph batches carried moves for, in order.
QStringList movedIds(FakeGraphServer& graph)
{
    QStringList ids;
    for (const RecordedRequest& request : graph.batchRequests()) {
        if (request.method == "POST")
            ids.append(request.path.section(u'/', -2, -2));
    }
    return ids;
}

BulkOperation storedRun(const EmailAccount& account, const QStringList& completed, const QStringList& failed,
                        const QStringList& pending)
{
    BulkOperation operation;
    operation.id = QUuid::createUuid();
    operation.actionType = BulkEmailAction::archive;
    operation.status = BulkOperationStatus::partiallyFailed;
    operation.totalCount = qint32(completed.size() + failed.size() + pending.size());
    operation.completedEmailIds = completed;
    operation.failedEmailIds = failed;
    operation.pendingEmailIds = pending;
    operation.accountIds = {json::uuidText(account.id)};
    operation.createdDate = AccountsRig::start.addSecs(-3600);
    operation.lastUpdatedDate = operation.createdDate;
    operation.retryCount = 3;
    operation.lastError = u"Authentication required"_s;
    return operation;
}

} // namespace

class TestBulkOperationService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retriesEndByWhatTheRunGotDone_data();
    void retriesEndByWhatTheRunGotDone();
    void eachAccountsSuccessesAreStoredBeforeTheNextAccount();
    void signInFailureStopsAtOnce_data();
    void signInFailureStopsAtOnce();
    void cancelDuringAWaitStopsTheRun();
    void quitDuringTheLastAttemptLeavesTheRunToResume();
    void oneRenewalServesEveryAttemptAndIsKeptAfterAResume();
    void resumeAttemptsPendingThenFailedOfTheRunsAccounts();
    void resumeAsksWhatBecameOfTheBatchCutOff_data();
    void resumeAsksWhatBecameOfTheBatchCutOff();
    void aResumeTakesTheRunFromTheLaunchsQuestion();
    void resumeIsPutOffWhileAMessageIsNotLoaded_data();
    void resumeIsPutOffWhileAMessageIsNotLoaded();
    void resumeOfAVanishedRecordWithdrawsTheOffer();
    void interruptAndDismiss();
};

void TestBulkOperationService::retriesEndByWhatTheRunGotDone_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("offered");

    QTest::addRow("no messages") << 0 << 0 << u"completed"_s << false;
    QTest::addRow("every attempt fails") << 5 << 5 << u"failed"_s << false;
    QTest::addRow("90 of 100, then 10 fail for good") << 100 << 10 << u"partiallyFailed"_s << true;
}

void TestBulkOperationService::retriesEndByWhatTheRunGotDone()
{
    QFETCH(int, count);
    QFETCH(int, failing);
    QFETCH(QString, status);
    QFETCH(bool, offered);
    BulkOperationRig rig;
    const EmailAccount account = rig.provider.office365Account();
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, count, account);
    const QStringList failingIds = idsOf(emails.mid(count - failing));
    if (failing > 0)
        refuseMoves(rig.provider.graph, failingIds, BulkOperationService::attempts, 500);
    QList<std::pair<QString, QString>> duringWaits;
    rig.beforeWait = [&](CancelToken) {
        const BulkOperation stored = rig.storedOperation();
        duringWaits.append({enumToString(stored.status), stored.lastError.value_or(QString())});
    };

    const BulkActionResult result = waitForTask(rig.bulk.startOperation(BulkEmailAction::archive, emails, {account}));

    QCOMPARE(result.successfulEmailIds.size(), count - failing);
    QCOMPARE(result.failedEmailIds, failingIds);
    const BulkOperation stored = rig.storedOperation();
    QCOMPARE(enumToString(stored.status), status);
    QCOMPARE(stored.totalCount, count);
    QCOMPARE(stored.completedEmailIds, result.successfulEmailIds);
    QCOMPARE(stored.failedEmailIds, failingIds);
    QVERIFY(stored.pendingEmailIds.isEmpty());
    if (failing == 0) {
        QCOMPARE(rig.waits.waits(), Waits{});
        QVERIFY(!stored.lastError);
    } else {
        QCOMPARE(rig.waits.waits(), (Waits{60s, 120s, 240s}));
        QCOMPARE(stored.retryCount, qint16(3));
        QCOMPARE(stored.lastError, u"Operation failed after 4 attempts. Click Resume to try again."_s);
        const auto waiting = [](int attempt) {
            return std::pair(u"pending"_s, u"Retrying automatically (attempt %1 of 4)"_s.arg(attempt));
        };
        QCOMPARE(duringWaits, (QList{waiting(2), waiting(3), waiting(4)}));
    }
    QCOMPARE(rig.offeredIds().contains(stored.id), offered);
    QVERIFY(!rig.program.state().processing()->activeBulkOperation());
}

// A quit while the second account's requests are under way must leave only
// that account's messages to do.
void TestBulkOperationService::eachAccountsSuccessesAreStoredBeforeTheNextAccount()
{
    BulkOperationRig rig;
    // The accounts go in the order of their ids: Gmail first.
    EmailAccount gmail = rig.provider.gmailAccount();
    gmail.id = QUuid::fromString(u"1A000000-0000-4000-8000-000000000001"_s);
    EmailAccount office = rig.provider.office365Account();
    office.id = QUuid::fromString(u"2B000000-0000-4000-8000-000000000002"_s);
    const QList<Email> emails =
        BulkOperationRig::messages(u"g"_s, 1, gmail) + BulkOperationRig::messages(u"o"_s, 1, office);
    rig.provider.graph.http().hold("POST", FakeGraphServer::batchPath.toString());

    QCoro::Task<BulkActionResult> running = rig.bulk.startOperation(BulkEmailAction::archive, emails, {gmail, office});

    // Held at the Graph fake: Gmail has answered, Graph has not, and its
    // batch was recorded before it went out.
    QTRY_VERIFY(!rig.provider.graph.http().requests("POST", FakeGraphServer::batchPath.toString()).isEmpty());
    BulkOperation stored = rig.storedOperation();
    QCOMPARE(stored.completedEmailIds, QStringList{u"g0"_s});
    QVERIFY(stored.pendingEmailIds.isEmpty());
    QCOMPARE(stored.unansweredEmails, (QList{EmailKey{u"o0"_s, office.id}}));
    QCOMPARE(stored.displayDescription(), u"0 of 2 emails to archive, 1 unconfirmed"_s);
    rig.provider.graph.http().release("POST", FakeGraphServer::batchPath.toString());
    const BulkActionResult result = waitForTask(std::move(running));
    QCOMPARE(result.successfulEmailIds, (QStringList{u"g0"_s, u"o0"_s}));
    stored = rig.storedOperation();
    QCOMPARE(stored.status, BulkOperationStatus::completed);
    QCOMPARE(stored.completedEmailIds, (QStringList{u"g0"_s, u"o0"_s}));
    QVERIFY(stored.pendingEmailIds.isEmpty());
    QVERIFY(stored.unansweredEmails.isEmpty());
}

void TestBulkOperationService::signInFailureStopsAtOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("status");

    QTest::addRow("after successes") << 5 << u"partiallyFailed"_s;
    QTest::addRow("with nothing done") << 1 << u"failed"_s;
}

void TestBulkOperationService::signInFailureStopsAtOnce()
{
    QFETCH(int, count);
    QFETCH(QString, status);
    BulkOperationRig rig;
    const EmailAccount account = rig.provider.office365Account();
    rig.program.state().accounts()->setAccounts({account});
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, count, account);
    refuseMoves(rig.provider.graph, {u"o0"_s}, 1, 403);

    const BulkActionResult result = waitForTask(rig.bulk.startOperation(BulkEmailAction::archive, emails, {account}));

    QCOMPARE(result.authErrorAccount, account);
    QCOMPARE(result.failedEmailIds, QStringList{u"o0"_s});
    QCOMPARE(rig.waits.waits(), Waits{});
    const BulkOperation stored = rig.storedOperation();
    QCOMPARE(enumToString(stored.status), status);
    QCOMPARE(stored.lastError, u"Authentication required"_s);
    QCOMPARE(rig.offeredIds().contains(stored.id), count > 1);
    // The run leaves the prompt to its caller.
    QVERIFY(!rig.program.state().processing()->pendingReauthAccount());
    rig.bulk.applyResult(result);
    QCOMPARE(rig.program.state().processing()->pendingReauthAccount(), account);
}

void TestBulkOperationService::cancelDuringAWaitStopsTheRun()
{
    BulkOperationRig rig;
    const EmailAccount account = rig.provider.office365Account();
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 3, account);
    failBatches(rig.provider.graph, 1);
    rig.beforeWait = [](CancelToken cancel) { cancel.cancel(); };

    const BulkActionResult result =
        waitForTask(rig.bulk.startOperation(BulkEmailAction::archive, emails, {account}, CancelToken()));

    QCOMPARE(rig.provider.graph.http().requests("POST", FakeGraphServer::batchPath.toString()).size(), 1);
    QCOMPARE(result.failedEmailIds, idsOf(emails));
    const BulkOperation stored = rig.storedOperation();
    QCOMPARE(stored.status, BulkOperationStatus::partiallyFailed);
    QCOMPARE(stored.lastError, u"Interrupted"_s);
    QCOMPARE(stored.failedEmailIds, idsOf(emails));
    QCOMPARE(rig.offeredIds(), QList{stored.id});
    QVERIFY(!rig.program.state().processing()->activeBulkOperation());
}

// The program ends while the last automatic attempt waits for its answer:
// the run was cut off, not refused a fourth time, and the batch out may
// have taken effect.
void TestBulkOperationService::quitDuringTheLastAttemptLeavesTheRunToResume()
{
    BulkOperationRig rig;
    const EmailAccount account = rig.provider.office365Account();
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 1, account);
    failBatches(rig.provider.graph, BulkOperationService::automaticRetries);
    int waits = 0;
    rig.beforeWait = [&](CancelToken) {
        if (++waits == BulkOperationService::automaticRetries)
            rig.provider.graph.http().hold("POST", FakeGraphServer::batchPath.toString());
    };

    QCoro::Task<BulkActionResult> running = rig.bulk.startOperation(BulkEmailAction::archive, emails, {account});
    QTRY_COMPARE_WITH_TIMEOUT(rig.provider.graph.http().requests("POST", FakeGraphServer::batchPath.toString()).size(),
                              BulkOperationService::attempts, stateWait);
    PendingWork::finishAll();
    const BulkActionResult result = waitForTask(std::move(running));
    rig.provider.graph.http().release("POST", FakeGraphServer::batchPath.toString());

    const QList<EmailKey> cutOff{emails.constFirst().key()};
    QVERIFY(result.failedEmailIds.isEmpty());
    QCOMPARE(result.unansweredEmails, cutOff);
    QCOMPARE(result.interruption, u"Interrupted by app quit"_s);
    const BulkOperation stored = rig.storedOperation();
    QCOMPARE(stored.status, BulkOperationStatus::partiallyFailed);
    QCOMPARE(stored.lastError, u"Interrupted by app quit"_s);
    QCOMPARE(stored.unansweredEmails, cutOff);
    QCOMPARE(rig.offeredIds(), QList{stored.id});
}

void TestBulkOperationService::oneRenewalServesEveryAttemptAndIsKeptAfterAResume()
{
    BulkOperationRig rig;
    const EmailAccount expired = rig.provider.expired(rig.provider.office365Account());
    rig.program.connect({expired});
    rig.provider.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 2, expired);
    rig.loadMail(emails);
    failBatches(rig.provider.graph, BulkOperationService::attempts);

    const BulkActionResult result = waitForTask(rig.bulk.startOperation(BulkEmailAction::archive, emails, {expired}));

    QCOMPARE(rig.provider.graph.http().requests("POST", FakeGraphServer::batchPath.toString()).size(), 4);
    QCOMPARE(rig.provider.identity.tokenRequests(EmailProvider::office365).size(), 1);
    QCOMPARE(result.refreshedAccounts.value(expired.id).refreshToken, u"refresh-2"_s);

    // The run's own caller dropped the renewal; the resume takes it over.
    waitForTask(rig.bulk.retryOperation(rig.storedOperation().id));

    QCOMPARE(rig.storedOperation().status, BulkOperationStatus::completed);
    QCOMPARE(rig.provider.identity.tokenRequests(EmailProvider::office365).size(), 1);
    QCOMPARE(rig.program.state().accounts()->accounts().constFirst().accessToken, u"access-2"_s);
    QTRY_COMPARE(rig.program.storedRefreshToken(expired.id), u"refresh-2"_s);
}

void TestBulkOperationService::resumeAttemptsPendingThenFailedOfTheRunsAccounts()
{
    BulkOperationRig rig;
    const EmailAccount account = rig.provider.office365Account();
    EmailAccount other = rig.provider.office365Account();
    other.id = QUuid::fromString(u"7A000000-0000-4000-8000-000000000001"_s);
    rig.program.state().accounts()->setAccounts({account, other});
    // The other account's copies come first: taken, they would go out in a
    // second request.
    QList<Email> loaded = BulkOperationRig::messages(u"m"_s, 2, other);
    loaded.append(BulkOperationRig::messages(u"m"_s, 4, account));
    rig.loadMail(loaded);
    const BulkOperation run = storedRun(account, {u"m0"_s}, {u"m1"_s}, {u"m3"_s, u"m2"_s});
    rig.store.saveOperation(run);
    rig.program.state().processing()->setPendingBulkOperations({run});

    waitForTask(rig.bulk.retryOperation(run.id));

    // In the order of the loaded mail, and only the run's own account's copies.
    QCOMPARE(rig.provider.graph.http().requests("POST", FakeGraphServer::batchPath.toString()).size(), 1);
    QCOMPARE(movedIds(rig.provider.graph), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s}));
    const BulkOperation stored = rig.storedOperation();
    QCOMPARE(stored.status, BulkOperationStatus::completed);
    QCOMPARE(stored.completedEmailIds, (QStringList{u"m0"_s, u"m1"_s, u"m2"_s, u"m3"_s}));
    QCOMPARE(stored.retryCount, qint16(0));
    QVERIFY(!stored.lastError);
    QVERIFY(rig.offeredIds().isEmpty());
    QVERIFY(!rig.program.state().processing()->activeBulkOperation());
}

void TestBulkOperationService::resumeAsksWhatBecameOfTheBatchCutOff_data()
{
    // Why the mailbox cannot be asked, if it cannot.
    QTest::addColumn<QString>("cannot");
    QTest::addColumn<QStringList>("moved");
    QTest::addColumn<BulkOperationStatus>("status");

    QTest::addRow("asked") << QString() << QStringList{u"m1"_s, u"m2"_s, u"m3"_s} << BulkOperationStatus::completed;
    QTest::addRow("the question refused") << u"refused"_s << QStringList() << BulkOperationStatus::pending;
    QTest::addRow("signed out") << u"signedOut"_s << QStringList() << BulkOperationStatus::pending;
}

// A quit cut off the batch of m0 and m1 (m0 took effect, m1 did not) before
// m2 and m3 went out: the resume sends only what the mailbox says is not
// done, and nothing at all before it has said so.
void TestBulkOperationService::resumeAsksWhatBecameOfTheBatchCutOff()
{
    QFETCH(QString, cannot);
    QFETCH(QStringList, moved);
    QFETCH(BulkOperationStatus, status);
    BulkOperationRig rig;
    FakeGraphFolders folders(rig.provider.graph);
    EmailAccount account = rig.provider.office365Account();
    if (cannot == u"signedOut") {
        account = rig.provider.expired(account);
        rig.provider.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
    }
    rig.program.connect({account});
    const QList<Email> emails = BulkOperationRig::messages(u"m"_s, 4, account);
    rig.loadMail(emails);
    for (const Email& email : emails.mid(1))
        rig.provider.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(email.id, u"2025-06-14T08:00:00Z"_s));
    if (cannot == u"refused")
        failBatches(rig.provider.graph, 1);
    BulkOperation run = storedRun(account, {}, {u"m2"_s}, {u"m3"_s});
    run.lastError = BulkOperation::interruptedByQuitText.toString();
    run.unansweredEmails = {emails.at(0).key(), emails.at(1).key()};
    rig.store.saveOperation(run);
    rig.program.state().processing()->setPendingBulkOperations({run});

    waitForTask(rig.bulk.retryOperation(run.id));

    QCOMPARE(movedIds(rig.provider.graph), moved);
    const BulkOperation stored = rig.storedOperation();
    QCOMPARE(stored.status, status);
    if (status == BulkOperationStatus::completed) {
        QCOMPARE(stored.completedEmailIds, (QStringList{u"m0"_s, u"m1"_s, u"m2"_s, u"m3"_s}));
        QVERIFY(rig.offeredIds().isEmpty());
    } else {
        QCOMPARE(stored.unansweredEmails, run.unansweredEmails);
        QCOMPARE(stored.pendingEmailIds, (QStringList{u"m3"_s, u"m2"_s}));
        QCOMPARE(rig.offeredIds(), QList{run.id});
    }
    QCOMPARE(rig.program.state().processing()->pendingReauthAccount().has_value(), cannot == u"signedOut");
    QVERIFY(!rig.program.state().processing()->activeBulkOperation());
}

// The launch's question about a batch cut off is still out when the user
// resumes: the resume asks for itself, and the launch's answer is dropped.
void TestBulkOperationService::aResumeTakesTheRunFromTheLaunchsQuestion()
{
    BulkOperationRig rig;
    FakeGraphFolders folders(rig.provider.graph);
    const EmailAccount account = rig.provider.office365Account();
    rig.program.connect({account});
    const QList<Email> emails = BulkOperationRig::messages(u"m"_s, 2, account);
    rig.loadMail(emails);
    for (const Email& email : emails)
        rig.provider.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(email.id, u"2025-06-14T08:00:00Z"_s));
    BulkOperation run = storedRun(account, {}, {}, {u"m1"_s});
    run.unansweredEmails = {emails.at(0).key()};
    rig.store.saveOperation(run);
    rig.program.state().processing()->setPendingBulkOperations({run});
    FakeHttpServer& graph = rig.provider.graph.http();
    const QString batches = FakeGraphServer::batchPath.toString();
    graph.hold("POST", batches);
    const LogCapture log;

    QCoro::Task<void> asking = rig.bulk.confirmUnanswered(run.id);
    QTRY_COMPARE_WITH_TIMEOUT(graph.requests("POST", batches).size(), 1, stateWait);
    QCOMPARE(rig.program.state().processing()->activeBulkOperation()->id, run.id);
    QCoro::Task<void> resuming = rig.bulk.retryOperation(run.id);
    QTRY_COMPARE_WITH_TIMEOUT(graph.requests("POST", batches).size(), 2, stateWait);
    graph.release("POST", batches);
    waitForTask(std::move(resuming));
    waitForTask(std::move(asking));

    // One answer taken: the launch's, cut off, never reaches the run.
    QCOMPARE(log.messages().filter(u"still to do"_s).size(), 1);
    QCOMPARE(movedIds(rig.provider.graph), (QStringList{u"m0"_s, u"m1"_s}));
    const BulkOperation stored = rig.storedOperation();
    QCOMPARE(stored.status, BulkOperationStatus::completed);
    QCOMPARE(stored.completedEmailIds, (QStringList{u"m0"_s, u"m1"_s}));
    QVERIFY(stored.unansweredEmails.isEmpty());
    QVERIFY(rig.offeredIds().isEmpty());
    QVERIFY(!rig.program.state().processing()->activeBulkOperation());
}

void TestBulkOperationService::resumeIsPutOffWhileAMessageIsNotLoaded_data()
{
    QTest::addColumn<bool>("loadedInAnotherAccount");
    QTest::addRow("not loaded at all") << false;
    QTest::addRow("loaded only in another account") << true;
}

void TestBulkOperationService::resumeIsPutOffWhileAMessageIsNotLoaded()
{
    QFETCH(bool, loadedInAnotherAccount);
    BulkOperationRig rig;
    const EmailAccount account = rig.provider.office365Account();
    EmailAccount other = account;
    other.id = QUuid::fromString(u"7A000000-0000-4000-8000-000000000001"_s);
    rig.program.state().accounts()->setAccounts({account, other});
    QList<Email> loaded = BulkOperationRig::messages(u"m"_s, 1, account);
    if (loadedInAnotherAccount)
        loaded.append(BulkOperationRig::messages(u"n"_s, 1, other));
    rig.loadMail(loaded);
    const BulkOperation run = storedRun(account, {}, {u"m0"_s}, {u"n0"_s});
    rig.store.saveOperation(run);

    waitForTask(rig.bulk.retryOperation(run.id));

    QVERIFY(rig.provider.graph.http().requests().isEmpty());
    const BulkOperation stored = rig.storedOperation();
    QCOMPARE(stored.status, BulkOperationStatus::pending);
    QVERIFY(!stored.lastError);
    QCOMPARE(stored.retryCount, qint16(0));
    QCOMPARE(stored.pendingEmailIds, (QStringList{u"n0"_s, u"m0"_s}));
    QVERIFY(stored.failedEmailIds.isEmpty());
    QCOMPARE(rig.offeredIds(), QList{run.id});
    QVERIFY(!rig.program.state().processing()->activeBulkOperation());
}

void TestBulkOperationService::resumeOfAVanishedRecordWithdrawsTheOffer()
{
    BulkOperationRig rig;
    const BulkOperation run = storedRun(rig.provider.office365Account(), {}, {}, {u"m0"_s});
    rig.program.state().processing()->setPendingBulkOperations({run});

    waitForTask(rig.bulk.retryOperation(run.id));

    QVERIFY(rig.offeredIds().isEmpty());
    QVERIFY(rig.provider.graph.http().requests().isEmpty());
}

void TestBulkOperationService::interruptAndDismiss()
{
    BulkOperationRig rig;
    BulkOperation run = storedRun(rig.provider.office365Account(), {}, {}, {u"m0"_s});
    run.status = BulkOperationStatus::pending;
    rig.store.saveOperation(run);

    // Waiting for its automatic retry: stored pending, left alone.
    rig.bulk.markOperationInterrupted(run.id);
    QCOMPARE(rig.storedOperation().status, BulkOperationStatus::pending);
    QVERIFY(rig.offeredIds().isEmpty());

    rig.store.updateStatus(run.id, BulkOperationStatus::inProgress, std::nullopt);
    rig.bulk.markOperationInterrupted(run.id);
    QCOMPARE(rig.storedOperation().status, BulkOperationStatus::partiallyFailed);
    QCOMPARE(rig.storedOperation().lastError, u"Interrupted"_s);
    QCOMPARE(rig.offeredIds(), QList{run.id});

    rig.bulk.dismissOperation(run.id);
    QCOMPARE(rig.storedOperation().status, BulkOperationStatus::failed);
    QCOMPARE(rig.storedOperation().lastError, u"Dismissed by user"_s);
    QVERIFY(rig.offeredIds().isEmpty());
}

QM_TEST_MAIN(TestBulkOperationService)

} // namespace tst_bulkoperationservice
#include "tst_bulkoperationservice.moc"
