/*
 * Covers how waiting tasks are matched with incoming mail and how tasks whose message is gone are
 * cleaned up. Each test builds its own TaskServiceRig, which holds a database, a clock that is
 * moved by hand, the service and the task list in memory. The tests put tasks into both the store
 * and that list, run one service call and then compare the two, along with the log lines. Two
 * tests make the database refuse a row, to show what is left after a call that fails midway.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "tasks/TaskServiceRig.h"

#include "core/JsonCoding.h"
#include "core/LogLevel.h"

namespace tst_taskreplies {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);
// Mixed case on purpose: the replies in the sender rows use other spellings of this address and
// still have to match.
const QString monitored = u"Bob@Example.com"_s;

// Any text other than "B" gives the first account, so a mistyped letter in a row would go
// unnoticed.
QUuid accountNamed(const QString& letter)
{
    return letter == u"B" ? accountB : accountA;
}

Email mail(const QString& id, const QUuid& account, const std::optional<QString>& conversation, const QString& from,
           const QDateTime& received)
{
    Email email = StoreFixture::email(id, account, received);
    email.conversationId = conversation;
    email.from = {std::nullopt, from};
    return email;
}

// A task for the message that waits, from now, for `monitored` to answer.
QUuid waitingTask(TaskServiceRig& rig, const QString& ownId)
{
    const QUuid id = rig.addTask(StoreFixture::email(ownId, accountA)).id;
    // The wait is dated by the rig's clock. Tests that need its start read the clock just before
    // calling this helper.
    rig.service.moveTask(id, TaskStage::waiting, u"Bob"_s, monitored, rig.tasks);
    return id;
}

// Reads the database rather than the list in memory, so a test can see a difference between the
// two. The callers dereference the result at once, so use it only for a task that is still stored.
std::optional<EmailTask> storedTask(TaskServiceRig& rig, const QUuid& id)
{
    for (const EmailTask& task : rig.taskStore.fetchAllTasks()) {
        if (task.id == id)
            return task;
    }
    return std::nullopt;
}

// `rule` is the word the log uses for the kind of match, "conversation" or "sender".
QString detectedLine(const QUuid& id, const QString& rule)
{
    return u"Reply detected for waiting task: %1 via %2 matching"_s.arg(json::uuidText(id), rule);
}

QStringList detectedLines(const LogCapture& logs)
{
    return logs.messagesStartingWith(u"Reply detected for waiting task: "_s, u"general"_s);
}

} // namespace

class TestTaskReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsTheAwaitedReply_data();
    void findsTheAwaitedReply();
    void marksWhatMemoryHolds_data();
    void marksWhatMemoryHolds();
    void refusedMarkStopsThePassAndKeepsEarlierMarks();
    void cleanupDeletesTasksWithNothingLeftToShow();
    void refusedCleanupKeepsTheTasks();
};

void TestTaskReplies::findsTheAwaitedReply_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("account");
    QTest::addColumn<std::optional<QString>>("conversation");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("sentByUser");
    // Seconds after the wait began.
    QTest::addColumn<qint64>("received");
    // Empty when the message must not count as a reply; otherwise the rule that has to find it.
    QTest::addColumn<QString>("rule");

    const std::optional<QString> c1 = u"c1"_s;
    const std::optional<QString> none;
    const QString bob = u"bob@example.com"_s;
    const QString ann = u"ann@example.com"_s;
    // The task's own message "own" is loaded in conversation c1, loaded
    // without one, or not loaded.
    QTest::addRow("conversation: anyone in it")
        << u"in c1"_s << u"r1"_s << u"A"_s << c1 << ann << false << qint64(60) << u"conversation"_s;
    // Once the conversation of the task's own message is known, it alone decides. The awaited
    // address writing in another conversation is not a reply, and the sender rule is not tried as
    // a second chance.
    QTest::addRow("conversation: the address in another one")
        << u"in c1"_s << u"r1"_s << u"A"_s << std::optional(u"c2"_s) << bob << false << qint64(60) << QString();
    QTest::addRow("conversation: sent by the user")
        << u"in c1"_s << u"r1"_s << u"A"_s << c1 << ann << true << qint64(60) << QString();
    QTest::addRow("conversation: another account")
        << u"in c1"_s << u"r1"_s << u"B"_s << c1 << ann << false << qint64(60) << QString();
    // The message has the id and account of the task itself, so it would match by conversation and
    // time if it were not excluded.
    QTest::addRow("conversation: the task's own message")
        << u"in c1"_s << u"own"_s << u"A"_s << c1 << ann << false << qint64(60) << QString();
    QTest::addRow("conversation: before the wait began")
        << u"in c1"_s << u"r1"_s << u"A"_s << c1 << ann << false << qint64(-60) << QString();
    QTest::addRow("sender: letter case ignored")
        << u"not loaded"_s << u"r1"_s << u"A"_s << none << u"BOB@example.COM"_s << false << qint64(60) << u"sender"_s;
    // The own message is loaded but has no conversation to compare with, so the sender rule
    // applies, and the reply's own c9 does not matter.
    QTest::addRow("sender: own message without a conversation")
        << u"no conversation"_s << u"r1"_s << u"A"_s << std::optional(u"c9"_s) << bob << false << qint64(60)
        << u"sender"_s;
    QTest::addRow("sender: someone else")
        << u"not loaded"_s << u"r1"_s << u"A"_s << none << ann << false << qint64(60) << QString();
    QTest::addRow("sender: another account")
        << u"not loaded"_s << u"r1"_s << u"B"_s << none << bob << false << qint64(60) << QString();
    QTest::addRow("sender: the task's own message")
        << u"not loaded"_s << u"own"_s << u"A"_s << none << bob << false << qint64(60) << QString();
    QTest::addRow("sender: before the wait began")
        << u"not loaded"_s << u"r1"_s << u"A"_s << none << bob << false << qint64(-60) << QString();
}

void TestTaskReplies::findsTheAwaitedReply()
{
    QFETCH(QString, own);
    QFETCH(QString, id);
    QFETCH(QString, account);
    QFETCH(std::optional<QString>, conversation);
    QFETCH(QString, from);
    QFETCH(bool, sentByUser);
    QFETCH(qint64, received);
    QFETCH(QString, rule);
    TaskServiceRig rig;
    const QDateTime waitBegan = rig.store.clock().now();
    const QUuid taskId = waitingTask(rig, u"own"_s);
    // Moves on by an hour, so that a reply received 60 s after the wait began already lies in the
    // past when the check runs.
    rig.store.clock().advance(3600);
    // Always loaded, and in c1, but not the task's own message. If the service took the
    // conversation from any loaded message, the sender rows would be compared with c1 and find
    // nothing.
    QList<Email> loaded{mail(u"other"_s, accountA, u"c1"_s, monitored, waitBegan)};
    if (own != u"not loaded")
        loaded.append(mail(u"own"_s, accountA, own == u"in c1" ? std::optional(u"c1"_s) : std::nullopt, monitored,
                           waitBegan.addDays(-1)));
    Email reply = mail(id, accountNamed(account), conversation, from, waitBegan.addSecs(received));
    reply.isSentByUser = sentByUser;
    LogCapture logs;

    const QList<EmailTask> answered = rig.service.checkForWaitingReplies({reply}, rig.tasks, loaded);

    const bool found = !rule.isEmpty();
    QCOMPARE(answered.size(), found ? 1 : 0);
    // A hit has to show in every place at once: the pending set, the stored row, the task in
    // memory and the returned copy. The stage stays waiting, since detection only flags the task
    // and does not move it.
    QCOMPARE(rig.tasks.tasksWithPendingReplies().contains(taskId), found);
    QCOMPARE(storedTask(rig, taskId)->replyDetected, found);
    QCOMPARE(rig.tasks.tasks().first().replyDetected, found);
    QCOMPARE(rig.tasks.tasks().first().stage, TaskStage::waiting);
    QCOMPARE(detectedLines(logs), found ? QStringList{detectedLine(taskId, rule)} : QStringList());
    if (found)
        QCOMPARE(answered.first().toJson(), rig.tasks.tasks().first().toJson());
}

// `memory` names what happens to the task in the list before the check. The stored row remains a
// waiting task in all rows, and only "marked" alters it.
void TestTaskReplies::marksWhatMemoryHolds_data()
{
    QTest::addColumn<QString>("memory");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("flaggedInMemory");

    QTest::addRow("waiting") << u"waiting"_s << true << true << true;
    // The user moved it on meanwhile: reported, but not flagged.
    QTest::addRow("moved on") << u"moved on"_s << true << true << false;
    QTest::addRow("not in memory") << u"absent"_s << false << true << false;
    // Marked by an earlier pass: never reported twice.
    QTest::addRow("marked before") << u"marked"_s << false << false << false;
}

void TestTaskReplies::marksWhatMemoryHolds()
{
    QFETCH(QString, memory);
    TaskServiceRig rig;
    const QDateTime waitBegan = rig.store.clock().now();
    const QUuid taskId = waitingTask(rig, u"own"_s);
    rig.store.clock().advance(600);
    EmailTask inMemory = rig.tasks.tasks().first();
    if (memory == u"moved on") {
        inMemory.stage = TaskStage::next;
        // Changes the list in memory alone. The store still has the task as waiting, so the pass
        // finds it and must not overwrite the newer stage held here.
        rig.tasks.updateTask(inMemory);
    } else if (memory == u"absent") {
        rig.tasks.removeTask(taskId);
    } else if (memory == u"marked") {
        // Sets the mark in the store but not in memory. The pass skips the task, so the flag in
        // memory stays off and nothing is reported.
        rig.taskStore.markReplyDetected(taskId);
    }
    const Email reply = mail(u"r1"_s, accountA, std::nullopt, monitored, waitBegan.addSecs(60));
    LogCapture logs;

    // No messages are loaded, so the conversation of the own message is unknown and the match is
    // made by sender.
    const QList<EmailTask> answered = rig.service.checkForWaitingReplies({reply}, rig.tasks, {});

    QTEST(!answered.isEmpty(), "reported");
    QTEST(rig.tasks.tasksWithPendingReplies().contains(taskId), "pending");
    QVERIFY(storedTask(rig, taskId)->replyDetected);
    // With the task removed the list is empty, and first() needs at least one element.
    if (memory != u"absent")
        QTEST(rig.tasks.tasks().first().replyDetected, "flaggedInMemory");
    // The line is written for each task newly marked in the store, even when it is no longer in
    // memory and so not returned.
    QCOMPARE(detectedLines(logs).size(), memory == u"marked" ? 0 : 1);
}

void TestTaskReplies::refusedMarkStopsThePassAndKeepsEarlierMarks()
{
    TaskServiceRig rig;
    const QDateTime waitBegan = rig.store.clock().now();
    QList<QUuid> ids;
    // The three waits start at 0, 60 and 120 s. All expect the same address, so the single reply
    // at 600 s answers every one of them.
    for (const QString& own : {u"own1"_s, u"own2"_s, u"own3"_s}) {
        ids.append(waitingTask(rig, own));
        rig.store.clock().advance(60);
    }
    // The condition picks out the row of the second task, so the first update succeeds and the
    // pass breaks off in the middle.
    rig.refuseTaskRows(u"UPDATE"_s, u"OLD.id = '%1'"_s.arg(json::uuidText(ids[1])));
    const Email reply = mail(u"r1"_s, accountA, std::nullopt, monitored, waitBegan.addSecs(600));

    QVERIFY(captureError<std::exception>([&] { rig.service.checkForWaitingReplies({reply}, rig.tasks, {}); }));

    // The first mark was complete in the store, the pending set and memory before the error, and
    // it is not rolled back. The third task is never reached and stays unmarked, so a later pass
    // can still find its reply.
    QVERIFY(storedTask(rig, ids[0])->replyDetected);
    QVERIFY(!storedTask(rig, ids[1])->replyDetected);
    QVERIFY(!storedTask(rig, ids[2])->replyDetected);
    QCOMPARE(rig.tasks.tasksWithPendingReplies(), QSet<QUuid>({ids[0]}));
    QVERIFY(rig.tasks.tasks().at(rig.tasks.indexOf(ids[0])).replyDetected);
    QVERIFY(!rig.tasks.tasks().at(rig.tasks.indexOf(ids[2])).replyDetected);
}

void TestTaskReplies::cleanupDeletesTasksWithNothingLeftToShow()
{
    TaskServiceRig rig;
    const Clock clock = rig.store.clock().clock();
    // Loaded under another account: the id alone keeps it.
    const EmailTask elsewhere = EmailTask::create(EmailKey{u"m1"_s, accountB}, clock);
    EmailTask snapshot = EmailTask::create(EmailKey{u"gone1"_s, accountA}, clock);
    // A subject that is set, even to an empty text, counts as something to show and keeps the task
    // although its message is not loaded. The orphan below has none.
    snapshot.emailSubject = QString();
    const EmailTask orphan = EmailTask::create(EmailKey{u"gone2"_s, accountA}, clock);
    for (const EmailTask& task : {elsewhere, snapshot, orphan}) {
        rig.taskStore.saveTask(task);
        rig.tasks.appendTask(task);
    }
    const QList<Email> loaded{StoreFixture::email(u"m1"_s, accountA)};
    LogCapture logs;

    QCOMPARE(rig.service.cleanupOrphanedTasks(rig.tasks, loaded), 1);
    // The second run shows that the first left nothing to delete: the two remaining tasks are kept
    // again, and the result is 0.
    QCOMPARE(rig.service.cleanupOrphanedTasks(rig.tasks, loaded), 0);

    QCOMPARE(rig.tasks.indexOf(orphan.id), -1);
    QCOMPARE(rig.tasks.tasks().size(), 2);
    QCOMPARE(rig.storedTasks(), rig.tasksInMemory());
    // The filter keeps the lines of both runs in order: two from the run that deleted a task, one
    // from the run that found none.
    QCOMPARE(logs.messages().filter(u"orphaned"_s), QStringList({
                                                        u"Found 1 orphaned task(s), cleaning up..."_s,
                                                        u"Cleaned up 1 orphaned task(s)"_s,
                                                        u"No orphaned tasks found during cleanup"_s,
                                                    }));
    QVERIFY(logs.contains(u"general"_s, u"No orphaned tasks found during cleanup"_s, LogLevel::debug));
}

void TestTaskReplies::refusedCleanupKeepsTheTasks()
{
    TaskServiceRig rig;
    const EmailTask orphan = EmailTask::create(EmailKey{u"gone"_s, accountA}, rig.store.clock().clock());
    rig.taskStore.saveTask(orphan);
    rig.tasks.appendTask(orphan);
    // The condition "1" is true for every row, so no task can be deleted.
    rig.refuseTaskRows(u"DELETE"_s, u"1"_s);

    QVERIFY(captureError<std::exception>([&] { rig.service.cleanupOrphanedTasks(rig.tasks, {}); }));

    // The store has to delete first and memory follow. In the other order a refused delete would
    // leave the list without a task that the database still holds.
    QCOMPARE(rig.tasksInMemory(), QList<QJsonObject>({orphan.toJson()}));
    QCOMPARE(rig.storedTasks(), rig.tasksInMemory());
}

QM_TEST_MAIN(TestTaskReplies)

} // namespace tst_taskreplies
#include "tst_taskreplies.moc"
