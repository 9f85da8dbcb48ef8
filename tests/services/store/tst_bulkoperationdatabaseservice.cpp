#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "core/UuidText.h"
#include "services/store/BulkOperationDatabaseError.h"
#include "services/store/BulkOperationDatabaseService.h"

#include <functional>

namespace tst_bulkoperationdatabaseservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QString accountA = u"AAAAAAAA-1111-4111-8111-111111111111"_s;
const QString accountB = u"BBBBBBBB-2222-4222-8222-222222222222"_s;

BulkOperation operation(const QString& name, BulkOperationStatus status, qint64 ageSeconds,
                        const QDateTime& now = test::StoreFixture::start)
{
    BulkOperation o;
    o.id = QUuid::createUuid();
    o.actionType = BulkEmailAction::markRead;
    o.status = status;
    o.totalCount = 3;
    o.completedEmailIds = {name + u"-done"_s};
    o.failedEmailIds = {name + u"-failed"_s};
    o.pendingEmailIds = {name + u"-pending"_s};
    o.accountIds = {accountA};
    o.createdDate = now.addSecs(-ageSeconds);
    o.lastUpdatedDate = o.createdDate.addSecs(5);
    o.retryCount = 1;
    o.lastError = u"Rate limited"_s;
    return o;
}

// Each run's name is its first completed id, less the suffix.
QStringList namesOf(const QList<BulkOperation>& operations)
{
    QStringList names;
    for (const BulkOperation& o : operations)
        names << o.completedEmailIds.value(0).chopped(5);
    return names;
}

constexpr qint64 hour = 3600;
constexpr qint64 day = 24 * hour;

using Update = std::function<void(BulkOperationDatabaseService&, const QUuid&)>;

} // namespace

class TestBulkOperationDatabaseService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveOverwritesAndUpdatersStamp();
    void statusGroupsAndOrder();
    void cleanUp_data();
    void cleanUp();
    void unreadableRowsAreSkippedAndLogged();
};

void TestBulkOperationDatabaseService::saveOverwritesAndUpdatersStamp()
{
    test::StoreFixture f;
    BulkOperationDatabaseService store(f.db(), f.clock().clock());
    BulkOperation run = operation(u"run"_s, BulkOperationStatus::inProgress, hour);
    store.saveOperation(run);
    QCOMPARE(store.fetchOperation(run.id), run);

    run.actionType = BulkEmailAction::delete_;
    run.status = BulkOperationStatus::partiallyFailed;
    run.totalCount = 40;
    run.accountIds = {accountA, accountB};
    run.createdDate = run.createdDate.addDays(-1);
    run.lastUpdatedDate = run.createdDate; // the record's own, not the current time
    run.retryCount = 3;
    run.lastError.reset();
    run.unansweredEmails = {EmailKey{u"sent"_s, *json::parseUuid(accountB)}};
    store.saveOperation(run);
    QCOMPARE(store.fetchAllOperations(), QList<BulkOperation>{run});
    QCOMPARE(f.scalar(u"SELECT actionType || ' ' || status FROM BulkOperationEntity"_s), u"delete partiallyFailed"_s);

    f.clock().advance(60);
    store.updateStatus(run.id, BulkOperationStatus::failed, u"Network lost"_s);
    const QList<EmailKey> cutOff{{u"d"_s, *json::parseUuid(accountA)}, {u"d"_s, *json::parseUuid(accountB)}};
    store.updateProgress(run.id, {u"a"_s}, {u"b"_s, u"c"_s}, {}, cutOff);
    store.incrementRetryCount(run.id);
    run.status = BulkOperationStatus::failed;
    run.lastError = u"Network lost"_s;
    run.completedEmailIds = {u"a"_s};
    run.failedEmailIds = {u"b"_s, u"c"_s};
    run.pendingEmailIds = {};
    run.unansweredEmails = cutOff;
    run.retryCount = 4;
    run.lastUpdatedDate = f.clock().now();
    QCOMPARE(store.fetchOperation(run.id), run);

    f.clock().advance(60);
    store.updateStatus(run.id, BulkOperationStatus::pending, std::nullopt);
    store.resetRetryCount(run.id);
    const BulkOperation reset = *store.fetchOperation(run.id);
    QCOMPARE(reset.lastError, std::nullopt);
    QCOMPARE(reset.retryCount, 0);
    QCOMPARE(reset.lastUpdatedDate, f.clock().now());

    // The count stops at the column's largest value instead of failing.
    f.exec(u"UPDATE BulkOperationEntity SET retryCount = 32767"_s);
    store.incrementRetryCount(run.id);
    QCOMPARE(store.fetchOperation(run.id)->retryCount, 32767);

    const QUuid missing = QUuid::createUuid();
    QCOMPARE(store.fetchOperation(missing), std::nullopt);
    for (const Update& update : {
             Update([](auto&s, auto&id) { s.updateStatus(id, BulkOperationStatus::completed, std::nullopt); }),
             Update([](auto&s, auto&id) { s.updateProgress(id, {}, {}, {}, {}); }),
             Update([](auto&s, auto&id) { s.incrementRetryCount(id); }),
             Update([](auto&s, auto&id) { s.resetRetryCount(id); }),
         }) {
        const auto error = test::captureError<BulkOperationDatabaseError>([&] { update(store, missing); });
        QVERIFY(error);
        QCOMPARE(error->code(), BulkOperationDatabaseError::Code::operationNotFound);
        QCOMPARE(error->message(), u"Bulk operation not found: "_s + missing.toString(QUuid::WithoutBraces).toUpper());
    }
}

void TestBulkOperationDatabaseService::statusGroupsAndOrder()
{
    test::StoreFixture f;
    BulkOperationDatabaseService store(f.db(), f.clock().clock());
    BulkOperation shared = operation(u"shared"_s, BulkOperationStatus::pending, 2 * hour);
    shared.accountIds = {accountB, accountA};
    for (const BulkOperation& o : {
             operation(u"completed"_s, BulkOperationStatus::completed, 1 * hour),
             shared,
             operation(u"partial"_s, BulkOperationStatus::partiallyFailed, 3 * hour),
             operation(u"failed"_s, BulkOperationStatus::failed, 4 * hour),
             operation(u"running"_s, BulkOperationStatus::inProgress, 5 * hour),
         })
        store.saveOperation(o);

    QCOMPARE(namesOf(store.fetchIncompleteOperations()), (QStringList{u"running"_s, u"partial"_s, u"shared"_s}));
    QCOMPARE(namesOf(store.fetchAllOperations()),
             (QStringList{u"completed"_s, u"shared"_s, u"partial"_s, u"failed"_s, u"running"_s}));
    QCOMPARE(namesOf(store.fetchOperations(accountB)), QStringList{u"shared"_s});
    QCOMPARE(namesOf(store.fetchOperations(accountA)).size(), 5);
    QVERIFY(store.fetchOperations(accountB.toLower()).isEmpty());
}

void TestBulkOperationDatabaseService::cleanUp_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("clearHistory"); // else the start-up clean-up of runs older than 24 hours
    QTest::addColumn<QStringList>("survivors");
    QTest::addColumn<QString>("logLine");

    const QStringList all{u"completed-25h"_s, u"completed-24h"_s, u"failed-1h"_s,   u"pending-8d"_s,
                          u"partial-8d"_s,    u"partial-7d"_s,    u"running-30d"_s, u"pending-1h"_s};
    QTest::addRow("start-up") << all << false
                              << QStringList{u"completed-24h"_s, u"failed-1h"_s, u"partial-7d"_s, u"running-30d"_s,
                                             u"pending-1h"_s}
                              << u"Cleaned up 1 old + 2 stale bulk operation(s)"_s;
    QTest::addRow("start-up, old only") << QStringList{u"completed-25h"_s, u"pending-1h"_s} << false
                                        << QStringList{u"pending-1h"_s} << u"Cleaned up 1 old bulk operation(s)"_s;
    QTest::addRow("start-up, stale only")
        << QStringList{u"partial-8d"_s, u"failed-1h"_s} << false << QStringList{u"failed-1h"_s}
        << u"Cleaned up 0 old + 1 stale bulk operation(s)"_s;
    QTest::addRow("start-up, nothing due") << QStringList{u"completed-24h"_s, u"running-30d"_s} << false
                                           << QStringList{u"completed-24h"_s, u"running-30d"_s} << QString();
    QTest::addRow("clear history") << all << true << QStringList{u"partial-7d"_s, u"running-30d"_s, u"pending-1h"_s}
                                   << u"Cleared 3 terminal + 2 stale bulk operation(s)"_s;
    QTest::addRow("clear history, terminal only")
        << QStringList{u"failed-1h"_s, u"pending-1h"_s} << true << QStringList{u"pending-1h"_s}
        << u"Cleared 1 terminal bulk operation(s)"_s;
    QTest::addRow("clear history, nothing due")
        << QStringList{u"running-30d"_s} << true << QStringList{u"running-30d"_s} << QString();
}

void TestBulkOperationDatabaseService::cleanUp()
{
    QFETCH(QStringList, stored);
    QFETCH(bool, clearHistory);
    QFETCH(QStringList, survivors);
    QFETCH(QString, logLine);
    const QHash<QString, std::pair<BulkOperationStatus, qint64>> fixtures{
        {u"completed-25h"_s, {BulkOperationStatus::completed, 25 * hour}},
        {u"completed-24h"_s, {BulkOperationStatus::completed, 24 * hour}},
        {u"failed-1h"_s, {BulkOperationStatus::failed, hour}},
        {u"pending-8d"_s, {BulkOperationStatus::pending, 8 * day}},
        {u"partial-8d"_s, {BulkOperationStatus::partiallyFailed, 8 * day}},
        {u"partial-7d"_s, {BulkOperationStatus::partiallyFailed, 7 * day}},
        {u"running-30d"_s, {BulkOperationStatus::inProgress, 30 * day}},
        {u"pending-1h"_s, {BulkOperationStatus::pending, hour}},
    };
    test::StoreFixture f;
    BulkOperationDatabaseService store(f.db(), f.clock().clock());
    for (const QString& name : stored) {
        BulkOperation o = operation(name, fixtures.value(name).first, fixtures.value(name).second);
        o.lastUpdatedDate = f.clock().now(); // ages count from creation only
        store.saveOperation(o);
    }
    const test::LogCapture log;

    if (clearHistory)
        store.deleteAllTerminalOperations();
    else
        store.deleteCompletedOperations(f.clock().now().addSecs(-24 * hour));

    QStringList left = namesOf(store.fetchAllOperations());
    left.sort();
    survivors.sort();
    QCOMPARE(left, survivors);
    const QStringList logged = log.messages().filter(u"bulk operation(s)"_s);
    QCOMPARE(logged, logLine.isEmpty() ? QStringList() : QStringList{logLine});
}

void TestBulkOperationDatabaseService::unreadableRowsAreSkippedAndLogged()
{
    test::StoreFixture f;
    BulkOperationDatabaseService store(f.db(), f.clock().clock());
    const BulkOperation good = operation(u"good"_s, BulkOperationStatus::pending, hour);
    const BulkOperation badAction = operation(u"badAction"_s, BulkOperationStatus::pending, 2 * hour);
    const BulkOperation badStatus = operation(u"badStatus"_s, BulkOperationStatus::pending, 3 * hour);
    BulkOperation sparse = operation(u"sparse"_s, BulkOperationStatus::inProgress, 4 * hour);
    for (const BulkOperation& o : {good, badAction, badStatus, sparse})
        store.saveOperation(o);
    f.exec(
        u"UPDATE BulkOperationEntity SET actionType = 'explode' WHERE id = '%1'"_s.arg(json::uuidText(badAction.id)));
    f.exec(u"UPDATE BulkOperationEntity SET status = 'Pending' WHERE id = '%1'"_s.arg(json::uuidText(badStatus.id)));
    // As a run stored before its unanswered messages were recorded reads.
    f.exec(u"UPDATE BulkOperationEntity SET completedEmailIds = NULL, failedEmailIds = NULL, pendingEmailIds = NULL, "
           u"accountIds = NULL, lastError = NULL, unansweredEmails = NULL WHERE id = '%1'"_s.arg(
               json::uuidText(sparse.id)));
    const test::LogCapture log;

    const QList<BulkOperation> all = store.fetchAllOperations();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.constFirst(), good);
    QCOMPARE(all.constLast().id, sparse.id);
    QVERIFY(all.constLast().completedEmailIds.isEmpty() && all.constLast().failedEmailIds.isEmpty()
            && all.constLast().pendingEmailIds.isEmpty() && all.constLast().accountIds.isEmpty()
            && all.constLast().unansweredEmails.isEmpty());
    QCOMPARE(all.constLast().lastError, std::nullopt);
    QCOMPARE(store.fetchIncompleteOperations().size(), 2);
    QCOMPARE(store.fetchOperations(accountA), QList<BulkOperation>{good});

    const QString reason = u"Bulk operation entity has invalid or missing data"_s;
    QCOMPARE(log.messages().filter(u"Skipped bulk operation"_s).first(2),
             (QStringList{
                 u"Skipped bulk operation %1 that cannot be read: %2"_s.arg(json::uuidText(badAction.id), reason),
                 u"Skipped bulk operation %1 that cannot be read: %2"_s.arg(json::uuidText(badStatus.id), reason)}));

    const auto error =
        test::captureError<BulkOperationDatabaseError>([&] { (void)store.fetchOperation(badAction.id); });
    QVERIFY(error);
    QCOMPARE(error->message(), reason);
}

QM_TEST_MAIN(TestBulkOperationDatabaseService)

} // namespace tst_bulkoperationdatabaseservice
#include "tst_bulkoperationdatabaseservice.moc"
