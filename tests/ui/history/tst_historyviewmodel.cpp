#include "StateWait.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "store/StoreFixture.h"

#include "core/UuidText.h"
#include "platform/CancelToken.h"
#include "platform/PendingWork.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskState.h"
#include "ui/common/MinuteTick.h"
#include "ui/common/RelativeTimeText.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryViewModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tst_historyviewmodel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QStringList ids(const QString& prefix, int count)
{
    QStringList made;
    for (int i = 0; i < count; ++i)
        made.append(prefix + QString::number(i));
    return made;
}

// The History tab over the program's graph on fakes: a real store, the
// real resume, the rig's standing clock.
struct History
{
    History()
        : model(HistoryViewModel::Dependencies{context().appState(), context().bulkOperationDatabaseService(),
                                               context().bulkOperationResume(), rig.clock.clock()})
        , tester(model.operations())
    {
    }

    [[nodiscard]] AppContext& context() { return rig.context(); }
    [[nodiscard]] AppState& state() { return context().appState(); }

    BulkOperation store(BulkOperationStatus status, const QStringList& accounts, qint64 ageSeconds = 60,
                        int completed = 0, int failed = 0, int pending = 1)
    {
        BulkOperation operation;
        operation.id = QUuid::createUuid();
        operation.status = status;
        operation.completedEmailIds = ids(u"c"_s, completed);
        operation.failedEmailIds = ids(u"f"_s, failed);
        operation.pendingEmailIds = ids(u"p"_s, pending);
        operation.totalCount = completed + failed + pending;
        operation.accountIds = accounts;
        operation.createdDate = rig.clock.now().addSecs(-ageSeconds);
        operation.lastUpdatedDate = operation.createdDate;
        context().bulkOperationDatabaseService().saveOperation(operation);
        return operation;
    }

    // Account "A" on Office 365, signed in, as the program's only account.
    EmailAccount signedInOffice365Account()
    {
        EmailAccount office = test::sampleAccount(u"A"_s);
        office.provider = EmailProvider::office365;
        office.isAuthenticated = true;
        office.accessToken = u"access-a"_s;
        office.tokenExpiry = test::TestAppContext::start.addSecs(3600);
        state().accounts()->setAccounts({office});
        return office;
    }

    // Stores the messages and loads them, as a started program has them.
    void loadMail(const QList<Email>& emails)
    {
        context().databaseService().saveBatch(emails);
        state().mail()->setEmails(emails);
    }

    [[nodiscard]] QVariant role(int row, int role) const { return model.operations()->index(row).data(role); }
    [[nodiscard]] QStringList listedStatuses() const
    {
        QStringList statuses;
        for (const BulkOperation& operation : model.operations()->operations())
            statuses.append(enumToString(operation.status));
        return statuses;
    }

    test::TestAppContext rig;
    HistoryViewModel model;
    QAbstractItemModelTester tester;
};

QString accountText(const QString& letter)
{
    return json::uuidText(test::sampleAccountId(letter));
}

} // namespace

class TestHistoryViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relativeTimes_data();
    void relativeTimes();
    void rowsShowHowFarEachRunGot_data();
    void rowsShowHowFarEachRunGot();
    void rowsNameTheAccountsAndMoveOnWithTheTick();
    void clearHistoryRemovesFinishedRunsOfEveryAccount();
    void reloadsOncePerChangeOfFilterOrActiveRun();
    void resumeRunsTheOperationAgainAndReloads();
    void resumedRunShowsWhatTheWholeRunDid();
    void runCutOffByAQuitIsShownInterruptedAndOffered_data();
    void runCutOffByAQuitIsShownInterruptedAndOffered();
};

void TestHistoryViewModel::relativeTimes_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addRow("now") << qint64(0) << u"0 sec"_s;
    QTest::addRow("still to come") << qint64(-30) << u"0 sec"_s;
    QTest::addRow("59 seconds") << qint64(59) << u"59 sec"_s;
    QTest::addRow("a minute") << qint64(60) << u"1 min"_s;
    QTest::addRow("an hour less a second") << qint64(3599) << u"59 min"_s;
    QTest::addRow("an hour") << qint64(3600) << u"1 hr"_s;
    QTest::addRow("a day less a second") << qint64(86399) << u"23 hr"_s;
    QTest::addRow("a day") << qint64(86400) << u"1 day"_s;
    QTest::addRow("two days less a second") << qint64(2 * 86400 - 1) << u"1 day"_s;
    QTest::addRow("three days") << qint64(3 * 86400 + 5) << u"3 days"_s;
}

void TestHistoryViewModel::relativeTimes()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    const QDateTime now = test::TestAppContext::start;
    QCOMPARE(relativeTimeText(now.addSecs(-seconds), now), text);
}

void TestHistoryViewModel::rowsShowHowFarEachRunGot_data()
{
    QTest::addColumn<BulkOperationStatus>("status");
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<bool>("canResume");
    QTest::addColumn<QString>("description");
    // Beside the badge's mark: every run that failed says so in words.
    QTest::addColumn<QString>("failedText");

    using S = BulkOperationStatus;
    using A = BulkEmailAction;
    QTest::addRow("pending") << S::pending << A::archive << 0 << 0 << 4 << u"archivebox"_s << u"0%"_s << false
                             << u"0 of 4 emails archived"_s << QString();
    QTest::addRow("in progress, 3 of 7") << S::inProgress << A::spam << 3 << 0 << 4 << u"exclamationmark.octagon"_s
                                         << u"42%"_s << false << u"3 of 7 emails moved to spam"_s << QString();
    QTest::addRow("in progress without a total") << S::inProgress << A::delete_ << 0 << 0 << 0 << u"trash"_s << u"0%"_s
                                                 << false << u"0 of 0 emails deleted"_s << QString();
    QTest::addRow("completed") << S::completed << A::markRead << 5 << 0 << 0 << u"envelope.open"_s << u"100%"_s << false
                               << u"5 of 5 emails marked read"_s << QString();
    QTest::addRow("partially failed") << S::partiallyFailed << A::markUnread << 4 << 3 << 0 << u"envelope.badge"_s
                                      << u"57%"_s << true << u"4 of 7 emails marked unread"_s << u"3 failed"_s;
    QTest::addRow("failed") << S::failed << A::archive << 0 << 2 << 0 << u"archivebox"_s << u"0%"_s << true
                            << u"0 of 2 emails archived"_s << u"2 failed"_s;
    QTest::addRow("failed before any message") << S::failed << A::archive << 0 << 0 << 2 << u"archivebox"_s << u"0%"_s
                                               << true << u"0 of 2 emails archived"_s << u"Failed"_s;
}

void TestHistoryViewModel::rowsShowHowFarEachRunGot()
{
    QFETCH(BulkOperationStatus, status);
    QFETCH(BulkEmailAction, action);
    QFETCH(int, completed);
    QFETCH(int, failed);
    QFETCH(int, pending);
    QFETCH(QString, symbol);
    QFETCH(QString, percent);
    QFETCH(bool, canResume);
    QFETCH(QString, description);
    QFETCH(QString, failedText);
    History history;
    BulkOperation operation = history.store(status, {accountText(u"A"_s)}, 60, completed, failed, pending);
    operation.actionType = action;
    history.context().bulkOperationDatabaseService().saveOperation(operation);

    history.model.shown();

    QCOMPARE(history.model.operations()->rowCount(), 1);
    QCOMPARE(history.role(0, HistoryListModel::StatusRole).toString(), enumToString(status));
    QCOMPARE(history.role(0, HistoryListModel::SymbolNameRole).toString(), symbol);
    QCOMPARE(history.role(0, HistoryListModel::PercentTextRole).toString(), percent);
    QCOMPARE(history.role(0, HistoryListModel::FailedTextRole).toString(), failedText);
    QCOMPARE(history.role(0, HistoryListModel::CanResumeRole).toBool(), canResume);
    QCOMPARE(history.role(0, HistoryListModel::DescriptionRole).toString(), description);
    QCOMPARE(history.role(0, HistoryListModel::OperationIdRole).toString(), json::uuidText(operation.id));
    QCOMPARE(history.model.hasTerminalOperations(), isTerminal(status));
}

void TestHistoryViewModel::rowsNameTheAccountsAndMoveOnWithTheTick()
{
    History history;
    QList<EmailAccount> accounts = test::sampleAccounts({u"A"_s, u"B"_s});
    accounts[0].email = u"ada@contoso.com"_s;
    accounts[1].email = u"charles@gmail.com"_s;
    history.state().accounts()->setAccounts(accounts);
    const QString gone = json::uuidText(QUuid::createUuid());
    history.store(BulkOperationStatus::completed, {}, 3 * 86400);
    history.store(BulkOperationStatus::completed, {gone, u"not-an-id"_s}, 7200);
    history.store(BulkOperationStatus::completed, {accountText(u"B"_s), accountText(u"A"_s)}, 42);

    history.model.shown();

    QCOMPARE(history.role(0, HistoryListModel::AccountNamesRole).toString(), u"charles@gmail.com, ada@contoso.com"_s);
    QCOMPARE(history.role(1, HistoryListModel::AccountNamesRole).toString(), gone + u", not-an-id"_s);
    QCOMPARE(history.role(2, HistoryListModel::AccountNamesRole).toString(), QString());
    QCOMPARE(history.role(0, HistoryListModel::TimeTextRole).toString(), u"42 sec ago"_s);
    QCOMPARE(history.role(1, HistoryListModel::TimeTextRole).toString(), u"2 hr ago"_s);
    QCOMPARE(history.role(2, HistoryListModel::TimeTextRole).toString(), u"3 days ago"_s);

    QSignalSpy changed(history.model.operations(), &QAbstractItemModel::dataChanged);
    history.rig.clock.advance(5 * 60);
    MinuteTick::shared().tick();

    QCOMPARE(changed.size(), 1);
    QCOMPARE(history.role(0, HistoryListModel::TimeTextRole).toString(), u"5 min ago"_s);
}

// Clear History ignores the filter: every account's finished runs go, with
// the stale unfinished ones; the list then reloads under the same filter.
void TestHistoryViewModel::clearHistoryRemovesFinishedRunsOfEveryAccount()
{
    History history;
    history.store(BulkOperationStatus::completed, {accountText(u"A"_s)}, 3600);
    history.store(BulkOperationStatus::failed, {accountText(u"B"_s)}, 7200);
    const BulkOperation recent = history.store(BulkOperationStatus::partiallyFailed, {accountText(u"A"_s)}, 86400);
    history.store(BulkOperationStatus::pending, {accountText(u"B"_s)}, 8 * 86400);
    history.state().tasks()->setHistoryAccountFilter(test::sampleAccountId(u"A"_s));
    QCOMPARE(history.listedStatuses(), (QStringList{u"completed"_s, u"partiallyFailed"_s}));
    QVERIFY(history.model.hasTerminalOperations());

    history.model.clearHistory();

    QCOMPARE(history.listedStatuses(), QStringList{u"partiallyFailed"_s});
    QVERIFY(!history.model.hasTerminalOperations());
    QCOMPARE(history.role(0, HistoryListModel::CanResumeRole).toBool(), true);
    history.state().tasks()->setHistoryAccountFilter(std::nullopt);
    QCOMPARE(history.model.operations()->operations().size(), 1);
    QCOMPARE(history.model.operations()->operations().constFirst().id, recent.id);

    // A filter on an account without runs: the empty list.
    history.state().tasks()->setHistoryAccountFilter(test::sampleAccountId(u"B"_s));
    QVERIFY(history.model.isEmpty());
    QVERIFY(!history.model.hasTerminalOperations());
}

void TestHistoryViewModel::reloadsOncePerChangeOfFilterOrActiveRun()
{
    History history;
    BulkOperation running = history.store(BulkOperationStatus::inProgress, {accountText(u"A"_s)}, 60, 1, 0, 3);
    QSignalSpy reloads(&history.model, &HistoryViewModel::reloaded);
    TaskState& tasks = *history.state().tasks();
    ProcessingState& processing = *history.state().processing();

    tasks.setHistoryAccountFilter(test::sampleAccountId(u"A"_s));
    QCOMPARE(reloads.size(), 1);
    tasks.setHistoryAccountFilter(test::sampleAccountId(u"A"_s));
    QCOMPARE(reloads.size(), 1);
    tasks.setHistoryAccountFilter(std::nullopt);
    QCOMPARE(reloads.size(), 2);

    processing.setActiveBulkOperation(running);
    QCOMPARE(reloads.size(), 3);
    // Progress alone leaves the list as it was read.
    running.completedEmailIds.append(u"c1"_s);
    processing.setActiveBulkOperation(running);
    QCOMPARE(reloads.size(), 3);
    running.status = BulkOperationStatus::pending;
    processing.setActiveBulkOperation(running);
    QCOMPARE(reloads.size(), 4);
    processing.setActiveBulkOperation(std::nullopt);
    QCOMPARE(reloads.size(), 5);
    QCOMPARE(history.model.operations()->rowCount(), 1);
}

void TestHistoryViewModel::resumeRunsTheOperationAgainAndReloads()
{
    History history;
    const EmailAccount office = history.signedInOffice365Account();
    history.loadMail({test::StoreFixture::email(u"f0"_s, office.id)});
    const BulkOperation failed = history.store(BulkOperationStatus::failed, {accountText(u"A"_s)}, 600, 0, 1, 0);
    history.model.shown();

    history.model.resume(json::uuidText(failed.id));

    QTRY_COMPARE(history.listedStatuses(), QStringList{u"completed"_s});
    QCOMPARE(history.rig.graph.batchRequests().size(), 1);
    QCOMPARE(history.state().mail()->indexOf(u"f0"_s, office.id), qsizetype(-1));
    QVERIFY(!history.role(0, HistoryListModel::CanResumeRole).toBool());
}

// An archive of two messages cut off while it waited to try the second one
// again, then resumed: the record and its row count both messages done.
void TestHistoryViewModel::resumedRunShowsWhatTheWholeRunDid()
{
    History history;
    const EmailAccount office = history.signedInOffice365Account();
    const QList<Email> messages{test::StoreFixture::email(u"o0"_s, office.id),
                                test::StoreFixture::email(u"o1"_s, office.id)};
    history.loadMail(messages);
    history.rig.graph.failRequest(u"/v1\\.0/me/messages/o1/move"_s, 1,
                                  test::FakeGraphServer::error(500, u"Down"_s, u"Down."_s), "POST");
    BulkOperationDatabaseService& records = history.context().bulkOperationDatabaseService();
    const auto storedStatus = [&records] {
        const QList<BulkOperation> all = records.fetchAllOperations();
        return all.isEmpty() ? QString() : enumToString(all.constFirst().status);
    };
    CancelToken cancel;

    QCoro::Task<BulkActionResult> running =
        history.context().bulkOperationService().startOperation(BulkEmailAction::archive, messages, {office}, cancel);
    // Waiting for its automatic retry.
    QTRY_COMPARE(storedStatus(), u"pending"_s);
    cancel.cancel();
    const BulkActionResult interrupted = test::waitForTask(std::move(running));
    QCOMPARE(interrupted.successfulEmailIds, QStringList{u"o0"_s});
    history.model.shown();
    QCOMPARE(history.listedStatuses(), QStringList{u"partiallyFailed"_s});
    QCOMPARE(history.role(0, HistoryListModel::DescriptionRole).toString(), u"1 of 2 emails archived"_s);
    const QUuid id = history.model.operations()->operations().constFirst().id;

    history.model.resume(json::uuidText(id));

    QTRY_COMPARE(history.listedStatuses(), QStringList{u"completed"_s});
    const std::optional<BulkOperation> stored = records.fetchOperation(id);
    QVERIFY(stored);
    QCOMPARE(stored->completedEmailIds, (QStringList{u"o0"_s, u"o1"_s}));
    QVERIFY(stored->failedEmailIds.isEmpty());
    QVERIFY(stored->pendingEmailIds.isEmpty());
    QCOMPARE(stored->totalCount, 2);
    QCOMPARE(history.role(0, HistoryListModel::DescriptionRole).toString(), u"2 of 2 emails archived"_s);
    QCOMPARE(history.role(0, HistoryListModel::PercentTextRole).toString(), u"100%"_s);
}

// How a run of 45 messages in batches of 20 ended its last session.
enum class Cut {
    // The process was killed: the record stayed as it was stored.
    killedDuringABatch,
    killedDuringTheWaitBeforeARetry,
    // The program ended, ending what it was waiting for.
    quitDuringABatch,
    quitDuringTheWaitBeforeARetry,
    // Not cut off: a resume put off until its messages are loaded.
    resumePutOff,
};

void TestHistoryViewModel::runCutOffByAQuitIsShownInterruptedAndOffered_data()
{
    QTest::addColumn<Cut>("cut");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("badgeText");
    QTest::addColumn<QString>("description");

    const QString interrupted = u"partiallyFailed"_s;
    QTest::addRow("killed during a batch")
        << Cut::killedDuringABatch << interrupted << u"Interrupted"_s << u"20 of 45 emails marked read"_s;
    QTest::addRow("killed waiting to retry")
        << Cut::killedDuringTheWaitBeforeARetry << interrupted << u"Interrupted"_s << u"44 of 45 emails marked read"_s;
    // The batch out when the program ended may have taken effect.
    QTest::addRow("quit during a batch") << Cut::quitDuringABatch << interrupted << u"Interrupted"_s
                                         << u"20 of 45 emails marked read, 20 unconfirmed"_s;
    QTest::addRow("quit waiting to retry")
        << Cut::quitDuringTheWaitBeforeARetry << interrupted << u"Interrupted"_s << u"44 of 45 emails marked read"_s;
    QTest::addRow("resume put off") << Cut::resumePutOff << u"pending"_s << QString()
                                    << u"0 of 45 emails marked read"_s;
}

// A run cut off by the program's end, however it ended, is listed at the next
// launch as interrupted, never as failed, and offered for resume.
void TestHistoryViewModel::runCutOffByAQuitIsShownInterruptedAndOffered()
{
    QFETCH(Cut, cut);
    QFETCH(QString, status);
    QFETCH(QString, badgeText);
    QFETCH(QString, description);
    History history;
    const EmailAccount office = history.signedInOffice365Account();
    QList<Email> messages;
    for (const QString& id : ids(u"m"_s, 45))
        messages.append(test::StoreFixture::email(id, office.id));
    history.loadMail(messages);
    BulkOperationDatabaseService& records = history.context().bulkOperationDatabaseService();
    const auto storedStatus = [&records] {
        const QList<BulkOperation> all = records.fetchAllOperations();
        return all.isEmpty() ? QString() : enumToString(all.constFirst().status);
    };
    const bool quits = cut == Cut::quitDuringABatch || cut == Cut::quitDuringTheWaitBeforeARetry;
    if (quits) {
        test::FakeHttpServer& graph = history.rig.graph.http();
        if (cut == Cut::quitDuringABatch) {
            graph.hold("POST", test::FakeGraphServer::batchPath.toString());
            graph.releaseOne("POST", test::FakeGraphServer::batchPath.toString());
        } else {
            history.rig.graph.failRequest(u"/v1\\.0/me/messages/m44"_s, 1,
                                          test::FakeGraphServer::error(500, u"Down"_s, u"Down."_s), "PATCH");
        }
        QCoro::Task<BulkActionResult> running =
            history.context().bulkOperationService().startOperation(BulkEmailAction::markRead, messages, {office});
        if (cut == Cut::quitDuringABatch)
            QTRY_COMPARE_WITH_TIMEOUT(graph.requests("POST", test::FakeGraphServer::batchPath.toString()).size(), 2,
                                      test::stateWait);
        else
            QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), u"pending"_s, test::stateWait);
        PendingWork::finishAll();
        (void)test::waitForTask(std::move(running));
        graph.release("POST", test::FakeGraphServer::batchPath.toString());
    } else {
        BulkOperation operation = history.store(BulkOperationStatus::inProgress, {accountText(u"A"_s)}, 600);
        operation.actionType = BulkEmailAction::markRead;
        operation.totalCount = 45;
        const QStringList all = ids(u"m"_s, 45);
        const qsizetype done = cut == Cut::killedDuringABatch ? 20 : cut == Cut::resumePutOff ? 0 : 44;
        operation.completedEmailIds = all.mid(0, done);
        operation.pendingEmailIds = all.mid(done);
        if (cut == Cut::killedDuringTheWaitBeforeARetry) {
            operation.status = BulkOperationStatus::pending;
            operation.retryCount = 1;
            operation.lastError = u"Retrying automatically (attempt 2 of 4)"_s;
        } else if (cut == Cut::resumePutOff) {
            operation.status = BulkOperationStatus::pending;
        }
        records.saveOperation(operation);
    }

    // The next launch.
    history.state().processing()->setPendingBulkOperations({});
    history.context().bulkOperationService().resumeIncompleteOperations();
    history.model.shown();

    QCOMPARE(history.listedStatuses(), QStringList{status});
    QCOMPARE(history.role(0, HistoryListModel::FailedTextRole).toString(), badgeText);
    QCOMPARE(history.role(0, HistoryListModel::CanResumeRole).toBool(), cut != Cut::resumePutOff);
    QCOMPARE(history.role(0, HistoryListModel::DescriptionRole).toString(), description);
    const QList<BulkOperation> offered = history.state().processing()->pendingBulkOperations();
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.constFirst().id, history.model.operations()->operations().constFirst().id);
    QCOMPARE(offered.constFirst().lastError,
             cut == Cut::resumePutOff ? std::nullopt : std::optional(u"Interrupted by app quit"_s));
}

QM_TEST_GUI_MAIN(TestHistoryViewModel)

} // namespace tst_historyviewmodel
#include "tst_historyviewmodel.moc"
