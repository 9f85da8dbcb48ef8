/*
 * Checks a task made from a message: how it is created and moved between stages, when it is
 * overdue, how its stage and priority are stored and shown, and how it is written to JSON and read
 * back. The tests use two sources: taskIn() goes through create() and moveTo() on a clock set by
 * hand, while fullTask() fills the fields directly with fixed values. Equality of tasks looks at
 * the id alone, so tests that care about the other fields compare them one by one or through their
 * JSON. Times derive from the constant start.
 */
#include "TestMain.h"

#include "JsonEdit.h"
#include "ManualClock.h"
#include "WaitForTask.h"
#include "core/JsonCoding.h"
#include "models/EmailTask.h"

#include <QJsonDocument>
#include <QSet>

namespace tst_emailtask {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QDateTime start(QDate(2025, 5, 6), QTime(9, 0), QTimeZone::utc());
const QUuid accountId = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s);

// A task created at `start`, then moved to `stage` an hour later.
EmailTask taskIn(TaskStage stage, test::ManualClock& clock)
{
    // The clock is the caller's own and stands at 10:00 on return, so a test can advance it
    // further and tell a date set here from a later one.
    clock.set(start);
    EmailTask task = EmailTask::create({u"msg-1"_s, accountId}, clock.clock());
    clock.advance(3600);
    if (stage != TaskStage::inbox)
        task.moveTo(stage, u"Bob's answer"_s, u"bob@example.com"_s, clock.clock());
    // Set by hand so that a following move has something to clear.
    if (stage == TaskStage::waiting)
        task.replyDetected = true;
    return task;
}

// Fills all twenty fields that are written to JSON, so a lost one shows. The values need not fit
// together: the task is waiting yet has a completion date, which moveTo() would not leave behind.
EmailTask fullTask()
{
    EmailTask t;
    t.id = QUuid::fromString(u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s);
    t.emailId = u"msg-1"_s;
    t.providerAccountId = accountId;
    t.sourceCategory = u"Work"_s;
    t.stage = TaskStage::waiting;
    t.priority = TaskPriority::urgent;
    t.dueDate = start.addDays(3);
    t.waitingFor = u"Bob"_s;
    t.waitingForEmail = u"bob@example.com"_s;
    t.waitingStartDate = start.addSecs(60);
    t.replyDetected = true;
    t.completedDate = start.addDays(1);
    t.createdDate = start;
    // The half second shows whether a date form keeps milliseconds.
    t.modifiedDate = start.addMSecs(1500);
    t.isManuallyCreated = true;
    t.isAIDetected = true;
    t.actionSummary = u"Send the figures"_s;
    t.emailSubject = u"Figures"_s;
    t.emailSenderName = u"Ann"_s;
    t.emailSenderAddress = u"ann@example.com"_s;
    return t;
}

} // namespace

class TestEmailTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsAFreshInboxTask();
    void moveToKeepsDatesAndWaitingData_data();
    void moveToKeepsDatesAndWaitingData();
    void isOverdue_data();
    void isOverdue();
    void storedCodes_data();
    void storedCodes();
    void stagesAndPrioritiesShowDistinctNamesAndIcons();
    void roundTripsInBothDateForms_data();
    void roundTripsInBothDateForms();
    void writesPriorityAsNumberAndStageAsText();
    void rejectsBadDocuments_data();
    void rejectsBadDocuments();
    void identityIsTheIdAlone();
};

void TestEmailTask::createsAFreshInboxTask()
{
    const test::ManualClock clock(start);
    const EmailTask a = EmailTask::create({u"msg-1"_s, accountId}, clock.clock());
    // The same message at the same moment gives a second task with an id of its own; create() does
    // not look for an existing one.
    const EmailTask b = EmailTask::create({u"msg-1"_s, accountId}, clock.clock());
    QVERIFY(!a.id.isNull());
    QVERIFY(a.id != b.id);
    QCOMPARE(a.emailKey(), (EmailKey{u"msg-1"_s, accountId}));
    QCOMPARE(a.stage, TaskStage::inbox);
    QCOMPARE(a.priority, TaskPriority::none);
    QCOMPARE(a.createdDate, start);
    QCOMPARE(a.modifiedDate, start);
    QVERIFY(!a.dueDate && !a.waitingStartDate && !a.completedDate && !a.replyDetected);
}

void TestEmailTask::moveToKeepsDatesAndWaitingData_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<std::optional<QString>>("waitingFor");
    QTest::addColumn<std::optional<QString>>("expectedWaitingFor");
    QTest::addColumn<bool>("waitingStartRenewed");
    QTest::addColumn<bool>("replyDetected");
    QTest::addColumn<bool>("completedRenewed");

    const auto waiting = int(TaskStage::waiting);
    const auto done = int(TaskStage::done);
    const std::optional<QString> none;
    const std::optional<QString> kept = u"Bob's answer"_s;
    const std::optional<QString> given = u"Carol"_s;
    // Moving to waiting stores what is passed, even when that is nothing: the earlier text is
    // lost, not kept.
    QTest::addRow("waiting again without texts") << waiting << waiting << none << none << true << false << false;
    QTest::addRow("waiting again with texts") << waiting << waiting << given << given << true << false << false;
    // When the target is another stage, the passed text is ignored and the old one stays, but the
    // start date of the wait and the reply flag are cleared.
    QTest::addRow("waiting to next") << waiting << int(TaskStage::next) << given << kept << false << false << false;
    QTest::addRow("waiting to done") << waiting << done << given << kept << false << false << true;
    QTest::addRow("done to inbox") << done << int(TaskStage::inbox) << given << none << false << false << false;
    // Moving to the stage the task already has still counts as a move: completion gets the new
    // time, 10:01 in place of 10:00.
    QTest::addRow("done to done") << done << done << given << none << false << false << true;
    QTest::addRow("done to waiting") << done << waiting << given << given << true << false << false;
    QTest::addRow("inbox to inbox") << int(TaskStage::inbox) << int(TaskStage::inbox) << given
                                    << std::optional<QString>() << false << false << false;
}

void TestEmailTask::moveToKeepsDatesAndWaitingData()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(std::optional<QString>, waitingFor);
    QFETCH(std::optional<QString>, expectedWaitingFor);
    QFETCH(bool, waitingStartRenewed);
    QFETCH(bool, replyDetected);
    QFETCH(bool, completedRenewed);

    test::ManualClock clock(start);
    EmailTask task = taskIn(TaskStage(from), clock);
    // One minute sets the new time apart from the one taskIn() used, so a date that was merely
    // left alone does not pass as renewed.
    clock.advance(60);
    // The same value serves as text and address, so both are either given or absent.
    task.moveTo(TaskStage(to), waitingFor, waitingFor, clock.clock());

    QCOMPARE(task.stage, TaskStage(to));
    QCOMPARE(task.modifiedDate, clock.now());
    QCOMPARE(task.waitingFor, expectedWaitingFor);
    // Only presence is compared, because a kept address is the one from taskIn(), which differs
    // from the kept text.
    QCOMPARE(task.waitingForEmail.has_value(), expectedWaitingFor.has_value());
    // There is no third outcome: the date is either the time of this move or none. An old date
    // carried over fails the check.
    QCOMPARE(task.waitingStartDate, waitingStartRenewed ? std::optional(clock.now()) : std::nullopt);
    QCOMPARE(task.replyDetected, replyDetected);
    QCOMPARE(task.completedDate, completedRenewed ? std::optional(clock.now()) : std::nullopt);
}

void TestEmailTask::isOverdue_data()
{
    QTest::addColumn<std::optional<QDateTime>>("due");
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("expected");
    QTest::addRow("due a second ago") << std::optional(start.addSecs(-1)) << int(TaskStage::next) << true;
    // The comparison is strict: a task due at 09:00 is not overdue at 09:00, only after it.
    QTest::addRow("due now") << std::optional(start) << int(TaskStage::next) << false;
    // A finished task is not overdue, however long ago it was due.
    QTest::addRow("done and past due") << std::optional(start.addDays(-3)) << int(TaskStage::done) << false;
    QTest::addRow("no due date") << std::optional<QDateTime>() << int(TaskStage::inbox) << false;
}

void TestEmailTask::isOverdue()
{
    QFETCH(std::optional<QDateTime>, due);
    QFETCH(int, stage);
    QFETCH(bool, expected);
    // Stage and due date are set directly, since moveTo() would bring in other dates that do not
    // matter here.
    EmailTask task = fullTask();
    task.dueDate = due;
    task.stage = TaskStage(stage);
    QCOMPARE(task.isOverdue(Clock::fixed(start)), expected);
}

void TestEmailTask::storedCodes_data()
{
    QTest::addColumn<qint64>("code");
    QTest::addColumn<std::optional<TaskStage>>("stage");
    QTest::addColumn<std::optional<TaskPriority>>("priority");
    // Stage and priority both use the codes 0 to 4, so one column of codes serves both.
    QTest::addRow("0") << qint64(0) << std::optional(TaskStage::inbox) << std::optional(TaskPriority::none);
    QTest::addRow("4") << qint64(4) << std::optional(TaskStage::done) << std::optional(TaskPriority::urgent);
    // The codes next to the range, 5 and -1, give no value at all and are not clamped to the
    // nearest one.
    QTest::addRow("5") << qint64(5) << std::optional<TaskStage>() << std::optional<TaskPriority>();
    QTest::addRow("-1") << qint64(-1) << std::optional<TaskStage>() << std::optional<TaskPriority>();
}

void TestEmailTask::storedCodes()
{
    QFETCH(qint64, code);
    QFETCH(std::optional<TaskStage>, stage);
    QFETCH(std::optional<TaskPriority>, priority);
    QCOMPARE(taskStageFromIntValue(code), stage);
    QCOMPARE(taskPriorityFromRawValue(code), priority);
    // The way back is checked for stages only, and a code without a stage has nothing to convert.
    if (stage)
        QCOMPARE(intValue(*stage), code);
}

void TestEmailTask::stagesAndPrioritiesShowDistinctNamesAndIcons()
{
    QCOMPARE(displayName(TaskStage::someday), u"Someday"_s);
    QCOMPARE(icon(TaskStage::next), u"arrow.right.circle"_s);
    QCOMPARE(color(TaskStage::waiting), NamedColor::purple);
    QCOMPARE(displayName(TaskPriority::urgent), u"Urgent"_s);
    QCOMPARE(icon(TaskPriority::none), u"minus"_s);
    QCOMPARE(color(TaskPriority::medium), NamedColor::blue);
    // Sets drop duplicates, so a size of five after five cases proves that no two share a name,
    // icon or colour.
    QSet<QString> names;
    QSet<QString> icons;
    QSet<NamedColor> colours;
    for (const TaskStage stage : allCases<TaskStage>()) {
        names.insert(displayName(stage));
        icons.insert(icon(stage));
        colours.insert(color(stage));
    }
    QCOMPARE(names.size(), 5);
    QCOMPARE(icons.size(), 5);
    QCOMPARE(colours.size(), 5);
    // Without emptying the sets, the entries of the stages would be counted among those of the
    // priorities.
    names.clear();
    icons.clear();
    colours.clear();
    for (const TaskPriority priority : allTaskPriorities) {
        names.insert(displayName(priority));
        icons.insert(icon(priority));
        colours.insert(color(priority));
    }
    QCOMPARE(names.size(), 5);
    QCOMPARE(icons.size(), 5);
    QCOMPARE(colours.size(), 5);
    // Numbers outside the enums can be forced in by a cast. The lookups must still return
    // something: an empty name here and gray below.
    QVERIFY(displayName(TaskStage(7)).isEmpty());
    QCOMPARE(color(TaskPriority(-1)), NamedColor::gray);
}

void TestEmailTask::roundTripsInBothDateForms_data()
{
    QTest::addColumn<EmailTask>("task");
    QTest::addColumn<int>("coding");
    EmailTask bare = fullTask();
    // Looping over pointers to the members resets the fields of bare itself. Seven texts here and
    // three dates below leave ten required fields.
    for (auto* text : {&bare.sourceCategory, &bare.waitingFor, &bare.waitingForEmail, &bare.actionSummary,
                       &bare.emailSubject, &bare.emailSenderName, &bare.emailSenderAddress})
        text->reset();
    for (auto* date : {&bare.dueDate, &bare.waitingStartDate, &bare.completedDate})
        date->reset();
    QTest::addRow("full, seconds") << fullTask() << int(DateCoding::referenceSeconds);
    QTest::addRow("full, iso") << fullTask() << int(DateCoding::iso8601);
    QTest::addRow("bare, seconds") << bare << int(DateCoding::referenceSeconds);
}

void TestEmailTask::roundTripsInBothDateForms()
{
    QFETCH(EmailTask, task);
    QFETCH(int, coding);
    const auto dates = DateCoding(coding);
    const QByteArray bytes = QJsonDocument(task.toJson(dates)).toJson();
    const EmailTask decoded = EmailTask::fromJson(JsonReader::parseObject(bytes), dates);
    // Comparing the tasks themselves would prove little, as equality sees only the id. Comparing
    // their JSON covers every field that is written.
    QCOMPARE(decoded.toJson(dates), task.toJson(dates));
}

void TestEmailTask::writesPriorityAsNumberAndStageAsText()
{
    EmailTask task = fullTask();
    task.dueDate.reset();
    const QJsonObject object = task.toJson();
    // The two enums are stored differently: urgent as its number 4, waiting as its text.
    QCOMPARE(object.value(u"priority"), QJsonValue(4));
    QCOMPARE(object.value(u"stage"), QJsonValue(u"waiting"_s));
    QVERIFY(!object.contains(u"dueDate"));
    // Twenty fields less the absent due date. The count also catches a field that toJson()
    // forgets, which the round trip cannot see because both of its sides would lack it.
    QCOMPARE(object.size(), 19);
}

void TestEmailTask::rejectsBadDocuments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("kind");
    const auto invalid = int(JsonDecodeError::Code::invalidValue);
    const auto wrong = int(JsonDecodeError::Code::wrongType);
    QTest::addRow("no replyDetected") << u"replyDetected"_s << QJsonValue(QJsonValue::Undefined)
                                      << int(JsonDecodeError::Code::missingKey);
    // A number outside 0 to 4 has the right type but no meaning, so the error is invalidValue,
    // while a text in its place is wrongType.
    QTest::addRow("priority 5") << u"priority"_s << QJsonValue(5) << invalid;
    QTest::addRow("priority -1") << u"priority"_s << QJsonValue(-1) << invalid;
    QTest::addRow("priority as text") << u"priority"_s << QJsonValue(u"high"_s) << wrong;
    // Stage names are matched by exact case, so the capital letter makes the value invalid.
    QTest::addRow("stage in other case") << u"stage"_s << QJsonValue(u"Inbox"_s) << invalid;
    // The stage codes do not apply in JSON: 0 is the code of inbox, but a document must carry the
    // text.
    QTest::addRow("stage as code") << u"stage"_s << QJsonValue(0) << wrong;
    // Without a DateCoding, dates are read as numbers, so a text fails by its type before its
    // content matters.
    QTest::addRow("due date as text") << u"dueDate"_s << QJsonValue(u"soon"_s) << wrong;
}

void TestEmailTask::rejectsBadDocuments()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, kind);
    const QJsonObject object = test::withMember(fullTask().toJson(), key, value);
    const auto error = test::captureError<JsonDecodeError>([&] { (void)EmailTask::fromJson(object); });
    // A failed check returns here, before the empty result would be dereferenced.
    QVERIFY2(error, "decoding should have failed");
    QCOMPARE(int(error->code()), kind);
    QCOMPARE(error->key(), key);
}

void TestEmailTask::identityIsTheIdAlone()
{
    const EmailTask base = fullTask();
    EmailTask moved = base;
    moved.stage = TaskStage::done;
    moved.actionSummary = u"Something else"_s;
    moved.modifiedDate = moved.modifiedDate.addDays(1);
    QCOMPARE(moved, base);
    QCOMPARE(qHash(moved), qHash(base));
    // Shows that the changes above did take effect, so the equality is not simply that of two
    // identical tasks.
    QVERIFY(moved.toJson() != base.toJson());

    EmailTask twin = base;
    // The twin agrees with base in all but the id, the reverse of the case above.
    twin.id = QUuid::createUuid();
    QVERIFY(twin != base);
    QVERIFY(qHash(twin) != qHash(base));
}

QM_TEST_MAIN(TestEmailTask)

} // namespace tst_emailtask
#include "tst_emailtask.moc"
