/*
 * Runs TaskDatabaseService against a StoreFixture database whose clock the tests move by hand.
 * Tasks go in through saveTask, and raw SQL then sets column values the tests need, including ones
 * that cannot be read back. Results come back through the service's own reads, the thrown
 * TaskDatabaseError and the captured log. Several checks compare the log as an exact list, so a
 * new or reworded message in the service can fail a test whose data is still right. Saved tasks
 * carry dates before the fixture's start, which makes a date stamped from the clock easy to tell
 * from a stored one.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "core/UuidText.h"
#include "services/store/TaskDatabaseError.h"
#include "services/store/TaskDatabaseService.h"

#include <QJsonObject>

#include <functional>

namespace tst_taskdatabaseservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The first hex digits differ so that emailIdsOf can name the account with one letter, A or B.
const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);
// A function, not a constant: the fixture's start is another unit's static.
QDateTime earlier()
{
    // Three days before the start, so a value stamped from the fixture's clock cannot equal a
    // saved one by chance.
    return test::StoreFixture::start.addDays(-3);
}

// A task with every field set, last modified well before the fixture's now.
EmailTask fullTask(const QString& emailId, const QUuid& account = accountA)
{
    // Each call makes a new random id, so two tasks for the same email and account are two rows.
    // The completion date is set although the stage is waiting; stageBookkeeping needs it to tell
    // a kept date from a cleared one.
    EmailTask task;
    task.id = QUuid::createUuid();
    task.emailId = emailId;
    task.providerAccountId = account;
    task.sourceCategory = u"Work"_s;
    task.stage = TaskStage::waiting;
    task.priority = TaskPriority::high;
    // Ten days after earlier() is seven days after the fixture's start, so the due date still lies
    // ahead.
    task.dueDate = earlier().addDays(10);
    task.waitingFor = u"Ann"_s;
    task.waitingForEmail = u"ann@example.com"_s;
    task.waitingStartDate = earlier();
    task.replyDetected = true;
    task.completedDate = earlier().addSecs(60);
    task.createdDate = earlier().addDays(-1);
    task.modifiedDate = earlier();
    task.isManuallyCreated = true;
    task.isAIDetected = true;
    task.actionSummary = u"Reply to Ann"_s;
    task.emailSubject = u"Quarterly figures"_s;
    task.emailSenderName = u"Ann"_s;
    task.emailSenderAddress = u"ann@example.com"_s;
    return task;
}

QStringList emailIdsOf(const QList<EmailTask>& tasks)
{
    // Keeps the order of the list, so callers can check sorting with it. A task for m1 in accountB
    // becomes "m1/B".
    QStringList ids;
    for (const EmailTask& task : tasks)
        ids << task.emailId + u'/' + json::uuidText(task.providerAccountId).left(1);
    return ids;
}

// QUuid writes its hex digits in lower case, while the service's message has them in upper case,
// hence toUpper().
QString notFoundMessage(const QUuid& id)
{
    return u"Task not found: "_s + id.toString(QUuid::WithoutBraces).toUpper();
}

using Update = std::function<void(TaskDatabaseService&, const QUuid&)>;
using Check = std::function<void(const EmailTask&)>;

} // namespace

// Each test builds its own fixture, so no rows or clock changes carry over from one to the next,
// nor between the data rows of one test.
class TestTaskDatabaseService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveInsertsThenOverwritesInPlace();
    void updatesStampTheCurrentTime_data();
    void updatesStampTheCurrentTime();
    void stageBookkeeping_data();
    void stageBookkeeping();
    void readsOrderAndFilter();
    void unreadableRowsAreSkippedAndLogged();
    void deleteForEmailMatchesThePairOnly();
    void bulkDeletesAndReassociation();
};

void TestTaskDatabaseService::saveInsertsThenOverwritesInPlace()
{
    test::StoreFixture f;
    TaskDatabaseService tasks(f.db(), f.clock().clock());
    EmailTask task = fullTask(u"m1"_s);
    // Loading the store before the capture begins keeps anything the load may log out of the exact
    // list compared below.
    f.db().ensureStoreLoaded();
    const test::LogCapture log;

    tasks.saveTask(task);

    QList<EmailTask> stored = tasks.fetchAllTasks();
    QCOMPARE(stored.size(), 1);
    // The JSON comparison covers many fields at once; since fullTask leaves none of them empty, a
    // value lost on the way in or out shows up here.
    QCOMPARE(stored.constFirst().toJson(), task.toJson());
    // Reads the columns directly to pin the stored form, which the round trip above cannot show:
    // stage waiting is stored as 2 and priority high as 3.
    QCOMPARE(f.scalar(u"SELECT id || ' ' || providerAccountId || ' ' || stage || ' ' || priority FROM TaskEntity"_s),
             u"%1 %2 2 3"_s.arg(json::uuidText(task.id), json::uuidText(accountA)));
    // An exact match, so the two reads above must not log anything either. The task's id is masked
    // in both messages.
    QCOMPARE(log.messages(),
             (QStringList{u"Creating new task: <private>"_s, u"Successfully saved task to database: <private>"_s}));

    // Every attribute follows the task, the identifying ones and the dates too.
    EmailTask changed = task;
    // The id stays the same and is what ties this save to the existing row, even though the email
    // and the account both change.
    changed.emailId = u"m2"_s;
    changed.providerAccountId = accountB;
    changed.sourceCategory.reset();
    changed.stage = TaskStage::done;
    changed.priority = TaskPriority::none;
    changed.dueDate.reset();
    changed.waitingFor.reset();
    changed.waitingForEmail.reset();
    changed.waitingStartDate.reset();
    changed.replyDetected = false;
    changed.createdDate = earlier().addDays(-5);
    // saveTask stores the modification date it is given, here one older than before; only the
    // update methods stamp the clock's time.
    changed.modifiedDate = earlier().addDays(-4);
    changed.isManuallyCreated = false;
    changed.actionSummary.reset();
    changed.emailSenderName.reset();
    tasks.saveTask(changed);

    stored = tasks.fetchAllTasks();
    // Still one row: a save that looked the task up by email and account would have added a
    // second.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.constFirst().toJson(), changed.toJson());
    QVERIFY(log.messages().contains(u"Updating existing task: <private>"_s));
}

void TestTaskDatabaseService::updatesStampTheCurrentTime_data()
{
    // Each row pairs a call with the check of its effect. The id is a parameter of the call, so
    // the test can run the same call again with an id that does not exist.
    QTest::addColumn<Update>("update");
    QTest::addColumn<Check>("check");

    QTest::addRow("reply detected") << Update([](auto& s, auto& id) { s.markReplyDetected(id); })
                                    << Check([](const EmailTask& t) { QVERIFY(t.replyDetected); });
    QTest::addRow("priority") << Update([](auto& s, auto& id) { s.updatePriority(id, TaskPriority::urgent); })
                              << Check([](const EmailTask& t) { QCOMPARE(t.priority, TaskPriority::urgent); });
    QTest::addRow("due date") << Update([](auto& s, auto& id) { s.updateDueDate(id, earlier().addDays(30)); })
                              << Check([](const EmailTask& t) { QCOMPARE(t.dueDate, earlier().addDays(30)); });
    // An empty value clears the stored date; it does not mean "leave unchanged".
    QTest::addRow("due date cleared") << Update([](auto& s, auto& id) { s.updateDueDate(id, std::nullopt); })
                                      << Check([](const EmailTask& t) { QVERIFY(!t.dueDate); });
    QTest::addRow("action summary") << Update([](auto& s, auto& id) { s.updateActionSummary(id, u"Call back"_s); })
                                    << Check([](const EmailTask& t) { QCOMPARE(t.actionSummary, u"Call back"_s); });
    QTest::addRow("action summary cleared")
        << Update([](auto& s, auto& id) { s.updateActionSummary(id, std::nullopt); })
        << Check([](const EmailTask& t) { QVERIFY(!t.actionSummary); });
    // Moves the task from waiting to next with both waiting texts empty; stageBookkeeping covers
    // what happens to the other columns.
    QTest::addRow("stage") << Update([](auto& s, auto& id) { s.updateStage(id, TaskStage::next, {}, {}); })
                           << Check([](const EmailTask& t) { QCOMPARE(t.stage, TaskStage::next); });
}

void TestTaskDatabaseService::updatesStampTheCurrentTime()
{
    QFETCH(Update, update);
    QFETCH(Check, check);
    test::StoreFixture f;
    TaskDatabaseService tasks(f.db(), f.clock().clock());
    EmailTask task = fullTask(u"m1"_s);
    // fullTask sets this flag, so without the reset the "reply detected" row would pass even if
    // the call wrote nothing.
    task.replyDetected = false;
    tasks.saveTask(task);
    // Moves the clock after the save, so the stamp has to be read when the update runs and not
    // when the service was built or the task saved.
    f.clock().advance(90);

    update(tasks, task.id);

    const EmailTask stored = tasks.fetchAllTasks().constFirst();
    // By default a failed QVERIFY or QCOMPARE in the lambda is recorded but returns only from the
    // lambda, so the lines below still run.
    check(stored);
    QCOMPARE(stored.modifiedDate, f.clock().now());

    // Every update must throw for an unknown id, and the last comparison shows that the failed
    // call left the one stored task as it was.
    const QUuid missing = QUuid::createUuid();
    const auto error = test::captureError<TaskDatabaseError>([&] { update(tasks, missing); });
    QVERIFY(error);
    QCOMPARE(error->code(), TaskDatabaseError::Code::taskNotFound);
    QCOMPARE(error->message(), notFoundMessage(missing));
    QCOMPARE(tasks.fetchAllTasks().constFirst().toJson(), stored.toJson());
}

void TestTaskDatabaseService::stageBookkeeping_data()
{
    // Stored before the move: waiting texts "Old", a start date, a detected
    // reply and a completion date, all set, so every column shows whether
    // the move replaced, cleared or kept it.
    QTest::addColumn<int>("oldCode");
    // Two rules run side by side. Entering waiting replaces the texts, restarts the waiting date
    // and drops the reply flag, while leaving it clears the date and flag but keeps the texts.
    // Entering done stamps the completion date, leaving done clears it, and other moves keep it.
    QTest::addColumn<TaskStage>("newStage");
    QTest::addColumn<bool>("textsReplaced");
    QTest::addColumn<QString>("waitingStart"); // now, cleared, kept
    QTest::addColumn<bool>("replyKept");
    QTest::addColumn<QString>("completed"); // now, cleared, kept

    QTest::addRow("inbox to waiting") << 0 << TaskStage::waiting << true << u"now"_s << false << u"kept"_s;
    // A repeated move to waiting counts as a new wait: the start date becomes now and the earlier
    // reply no longer counts.
    QTest::addRow("waiting to waiting") << 2 << TaskStage::waiting << true << u"now"_s << false << u"kept"_s;
    QTest::addRow("done to waiting") << 4 << TaskStage::waiting << true << u"now"_s << false << u"cleared"_s;
    QTest::addRow("waiting to done") << 2 << TaskStage::done << false << u"cleared"_s << false << u"now"_s;
    QTest::addRow("waiting to next") << 2 << TaskStage::next << false << u"cleared"_s << false << u"kept"_s;
    QTest::addRow("done to someday") << 4 << TaskStage::someday << false << u"kept"_s << true << u"cleared"_s;
    QTest::addRow("next to done") << 1 << TaskStage::done << false << u"kept"_s << true << u"now"_s;
    // Moving to the stage it already has is not skipped: the completion date is stamped anew.
    QTest::addRow("done to done") << 4 << TaskStage::done << false << u"kept"_s << true << u"now"_s;
    QTest::addRow("inbox to someday") << 0 << TaskStage::someday << false << u"kept"_s << true << u"kept"_s;
    // Code 7 matches no stage. Taken as inbox, it is neither leaving waiting nor leaving done, so
    // both dates and the reply flag stay.
    QTest::addRow("unknown code counts as inbox") << 7 << TaskStage::next << false << u"kept"_s << true << u"kept"_s;
}

void TestTaskDatabaseService::stageBookkeeping()
{
    QFETCH(int, oldCode);
    QFETCH(TaskStage, newStage);
    QFETCH(bool, textsReplaced);
    QFETCH(QString, waitingStart);
    QFETCH(bool, replyKept);
    QFETCH(QString, completed);
    test::StoreFixture f;
    TaskDatabaseService tasks(f.db(), f.clock().clock());
    EmailTask task = fullTask(u"m1"_s);
    task.waitingFor = u"Old"_s;
    task.waitingForEmail = u"old@example.com"_s;
    tasks.saveTask(task);
    // Written by SQL because code 7 cannot come from a valid task. No WHERE is needed, as the
    // store holds a single row.
    f.exec(u"UPDATE TaskEntity SET stage = %1"_s.arg(oldCode));
    f.clock().advance(3600);
    const QDateTime now = f.clock().now();

    // One text is given and the other is empty, so a move to waiting must write "New" and clear
    // the old address. For other stages both arguments must be ignored.
    tasks.updateStage(task.id, newStage, u"New"_s, std::nullopt);

    const EmailTask moved = tasks.fetchAllTasks().constFirst();
    QCOMPARE(moved.stage, newStage);
    QCOMPARE(moved.modifiedDate, now);
    QCOMPARE(moved.waitingFor, textsReplaced ? u"New"_s : u"Old"_s);
    QCOMPARE(moved.waitingForEmail,
             textsReplaced ? std::optional<QString>() : std::optional<QString>(u"old@example.com"_s));
    // Turns a rule word into the expected date; any word but "now" and "cleared" means kept. For
    // "done to waiting" the waiting start gives now and the completion date gives an empty value.
    const auto expectedDate = [&](const QString& rule, const std::optional<QDateTime>& before) {
        return rule == u"now" ? std::optional(now) : rule == u"cleared" ? std::nullopt : before;
    };
    QCOMPARE(moved.waitingStartDate, expectedDate(waitingStart, task.waitingStartDate));
    QCOMPARE(moved.replyDetected, replyKept);
    QCOMPARE(moved.completedDate, expectedDate(completed, task.completedDate));
}

void TestTaskDatabaseService::readsOrderAndFilter()
{
    test::StoreFixture f;
    TaskDatabaseService tasks(f.db(), f.clock().clock());
    // The age moves the two dates in opposite directions: with 5, the wait began five hours before
    // earlier() and the last change came five hours after it.
    const auto saved = [&](const QString& emailId, TaskStage stage, std::optional<QString> watch, int ageHours) {
        EmailTask task = fullTask(emailId);
        task.stage = stage;
        task.waitingForEmail = std::move(watch);
        task.waitingStartDate = earlier().addSecs(-3600 * ageHours);
        task.modifiedDate = earlier().addSecs(3600 * ageHours);
        tasks.saveTask(task);
    };
    saved(u"recent-wait"_s, TaskStage::waiting, u"a@x.com"_s, 1);
    saved(u"long-wait"_s, TaskStage::waiting, u"b@x.com"_s, 5);
    saved(u"no-address"_s, TaskStage::waiting, std::nullopt, 9);
    saved(u"next-with-address"_s, TaskStage::next, u"c@x.com"_s, 3);

    // Tasks without an address to watch, or in a stage other than waiting, are left out. The
    // longest wait comes first: five hours before one.
    QCOMPARE(emailIdsOf(tasks.fetchWaitingTasksWithEmailMonitor()),
             (QStringList{u"long-wait/A"_s, u"recent-wait/A"_s}));
    // Last modified first, so the ages run 9, 5, 3, 1. The tasks were saved as 1, 5, 9, 3, so
    // insertion order would not pass.
    QCOMPARE(emailIdsOf(tasks.fetchAllTasks()),
             (QStringList{u"no-address/A"_s, u"long-wait/A"_s, u"next-with-address/A"_s, u"recent-wait/A"_s}));
}

void TestTaskDatabaseService::unreadableRowsAreSkippedAndLogged()
{
    test::StoreFixture f;
    TaskDatabaseService tasks(f.db(), f.clock().clock());
    const EmailTask good = fullTask(u"good"_s);
    tasks.saveTask(good);
    const EmailTask badStage = fullTask(u"bad-stage"_s);
    const EmailTask badPriority = fullTask(u"bad-priority"_s);
    const EmailTask badId = fullTask(u"bad-id"_s);
    // All three are saved as valid tasks and damaged afterwards by SQL, since the service would
    // not write an id that is not a UUID.
    for (const EmailTask& task : {badStage, badPriority, badId})
        tasks.saveTask(task);
    // updateStage takes an unknown stage code as inbox, but a read does not: it skips the whole
    // row.
    f.exec(u"UPDATE TaskEntity SET stage = 7 WHERE emailId = 'bad-stage'"_s);
    f.exec(u"UPDATE TaskEntity SET priority = 9 WHERE emailId = 'bad-priority'"_s);
    f.exec(u"UPDATE TaskEntity SET id = 'not-a-uuid' WHERE emailId = 'bad-id'"_s);
    // Capturing starts after the setup, so the list below holds messages from the two reads only.
    const test::LogCapture log;

    QCOMPARE(emailIdsOf(tasks.fetchAllTasks()), QStringList{u"good/A"_s});
    // The monitor read fetches the waiting rows only: the bad priority is
    // among them, the unknown stage is not.
    QCOMPARE(emailIdsOf(tasks.fetchWaitingTasksWithEmailMonitor()), QStringList{u"good/A"_s});

    const QString reason = u"Task entity has invalid or missing data"_s;
    // The message carries the id as stored, so even a row whose id cannot be parsed can be found
    // again.
    const auto skipped = [&](const QString& id) {
        return u"Skipped task %1 that cannot be read: %2"_s.arg(id, reason);
    };
    // Five messages from three bad rows: the full read reports all three, the monitor read reports
    // the priority and the id once more.
    QStringList expected{skipped(json::uuidText(badStage.id)), skipped(json::uuidText(badPriority.id)),
                         skipped(u"not-a-uuid"_s), skipped(json::uuidText(badPriority.id)), skipped(u"not-a-uuid"_s)};
    QStringList logged = log.messages().filter(u"Skipped task"_s);
    // The damaged rows share the same dates, so their order is not fixed. Sorting removes the
    // order but keeps duplicates, so the number of reports still counts.
    expected.sort();
    logged.sort();
    QCOMPARE(logged, expected);
}

void TestTaskDatabaseService::deleteForEmailMatchesThePairOnly()
{
    test::StoreFixture f;
    TaskDatabaseService tasks(f.db(), f.clock().clock());
    // The pair m1 and accountA is stored twice, and one delete must remove both rows. The other
    // two rows each share just one half of the key.
    for (const auto& [emailId, account] : {std::pair{u"m1"_s, accountA}, std::pair{u"m1"_s, accountA},
                                           std::pair{u"m1"_s, accountB}, std::pair{u"m2"_s, accountA}})
        tasks.saveTask(fullTask(emailId, account));

    QVERIFY(tasks.deleteTask(EmailKey{u"m1"_s, accountA}));
    QStringList left = emailIdsOf(tasks.fetchAllTasks());
    left.sort();
    QCOMPARE(left, (QStringList{u"m1/B"_s, u"m2/A"_s}));
    // With nothing left to match, deleting by email returns false, whereas deleting by id throws.
    QVERIFY(!tasks.deleteTask(EmailKey{u"m1"_s, accountA}));
}

void TestTaskDatabaseService::bulkDeletesAndReassociation()
{
    test::StoreFixture f;
    TaskDatabaseService tasks(f.db(), f.clock().clock());
    const EmailTask a1 = fullTask(u"a1"_s);
    const EmailTask a2 = fullTask(u"a2"_s);
    const EmailTask a3 = fullTask(u"a3"_s);
    const EmailTask b1 = fullTask(u"b1"_s, accountB);
    for (const EmailTask& task : {a1, a2, a3, b1})
        tasks.saveTask(task);
    // The move below then stamps b1 with a later time than the other tasks, which puts it first in
    // fetchAllTasks.
    f.clock().advance(600);
    const test::LogCapture log;

    // An account without tasks is no error: the result is 0 and the log says so.
    QCOMPARE(tasks.bulkReassociateTasks(QUuid::createUuid(), accountA), 0);
    QCOMPARE(tasks.bulkReassociateTasks(accountB, accountA), 1);
    const EmailTask moved = tasks.fetchAllTasks().constFirst();
    QCOMPARE(moved.emailId, u"b1"_s);
    QCOMPARE(moved.providerAccountId, accountA);
    QCOMPARE(moved.modifiedDate, f.clock().now());

    tasks.deleteTasks({});
    // Unknown ids in a list are passed over; a1 and b1 go, a2 and a3 stay.
    tasks.deleteTasks({a1.id, b1.id, QUuid::createUuid()});
    QCOMPARE(emailIdsOf(tasks.fetchAllTasks()).size(), 2);
    tasks.deleteTask(a2.id);
    const auto missing = test::captureError<TaskDatabaseError>([&] { tasks.deleteTask(a2.id); });
    QVERIFY(missing);
    QCOMPARE(missing->message(), notFoundMessage(a2.id));
    // accountB has had no tasks since b1 moved to accountA, so this removes nothing and a3
    // remains.
    tasks.deleteAllTasks(accountB);
    QCOMPARE(tasks.fetchAllTasks().size(), 1);
    tasks.deleteAllTasks(accountA);
    QVERIFY(tasks.fetchAllTasks().isEmpty());

    // The exact list also shows what stays silent: deleting an empty list and the failed delete of
    // a2. The count of 2 leaves out the unknown id, and clearing accountB is logged although it
    // had no rows.
    QCOMPARE(log.messages().filter(u"task"_s, Qt::CaseInsensitive),
             (QStringList{u"No tasks found for account <private> to reassociate"_s,
                          u"Reassociated 1 tasks from <private> to <private>"_s, u"Deleted 2 task(s)"_s,
                          u"Deleted task: <private>"_s, u"Deleted all tasks for account: <private>"_s,
                          u"Deleted all tasks for account: <private>"_s}));
}

QM_TEST_MAIN(TestTaskDatabaseService)

} // namespace tst_taskdatabaseservice
#include "tst_taskdatabaseservice.moc"
