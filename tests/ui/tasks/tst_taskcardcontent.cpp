/*
 * Checks the texts, badges, colours and outline that TaskCardContent derives from a task, an
 * optional message and the connected accounts. Most tests run from tables: a _data slot lists the
 * rows, and its partner builds a task from each row, calls make and compares the result with the
 * expected cells. Priority, due date and stroke are checked in one plain test instead. Each call
 * to make gets a clock fixed at the same instant, so the results do not depend on when the tests
 * run.
 */
#include "TestMain.h"
#include "state/MailSamples.h"

#include "core/Clock.h"
#include "core/DateTexts.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "models/NamedColor.h"
#include "ui/tasks/TaskCardContent.h"
#include "ui/tasks/TaskStyle.h"

#include <QTimeZone>

namespace tst_taskcardcontent {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Noon UTC, so the received date two days earlier is noon on 8 March and a due date one second
// earlier is 11:59:59.
const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());

// Turns "-" into an unset optional and keeps all else, the empty string included. A row can thus
// tell a missing field from a blank one.
std::optional<QString> text(const QString& value)
{
    return value == u"-" ? std::nullopt : std::optional<QString>(value);
}

// Puts the badge texts in their order and then "sparkles" for the AI indicator, so that one list
// comparison covers texts, order and flag.
QStringList badgeTexts(const TaskCardContent& content)
{
    QStringList texts;
    for (const TaskCardBadge& badge : content.badges)
        texts.append(badge.text);
    if (content.showsAIIndicator)
        texts.append(u"sparkles"_s);
    return texts;
}

} // namespace

class TestTaskCardContent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a test with its table by name alone, the table's slot ending in _data. Rename
    // both together, or QFETCH finds no data.
    void fallBacks_data();
    void fallBacks();
    void badges_data();
    void badges();
    void priorityDueDateAndStroke();
    void accountTag_data();
    void accountTag();
};

// "-" is a field left empty.
void TestTaskCardContent::fallBacks_data()
{
    QTest::addColumn<QString>("senderName"); // of the loaded message; "gone" when not loaded
    QTest::addColumn<QString>("snapshotSubject");
    QTest::addColumn<QString>("snapshotName");
    QTest::addColumn<QString>("snapshotAddress");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("shownSummary");
    QTest::addColumn<bool>("showsReceived");

    // The loaded message wins over the snapshot: "Subject m1" is expected, not "Old subject".
    QTest::addRow("loaded message with a sender name")
        << u"Ann Lee"_s << u"Old subject"_s << u"Old"_s << u"old@example.com"_s << u"Pay it"_s << u"Subject m1"_s
        << u"Ann Lee"_s << u"Pay it"_s << true;
    // With no name set, the sender falls back to the address that fallBacks() gives the message.
    // The missing summary shows as an empty text.
    QTest::addRow("loaded message without a name: its address")
        << u"-"_s << u"-"_s << u"-"_s << u"-"_s << u"-"_s << u"Subject m1"_s << u"m1@example.com"_s << u""_s << true;
    QTest::addRow("message gone: the snapshot") << u"gone"_s << u"Old subject"_s << u"Old"_s << u"old@example.com"_s
                                                << u""_s << u"Old subject"_s << u"Old"_s << u""_s << false;
    QTest::addRow("message gone, no name in the snapshot: its address")
        << u"gone"_s << u"Old subject"_s << u"-"_s << u"old@example.com"_s << u"-"_s << u"Old subject"_s
        << u"old@example.com"_s << u""_s << false;
    // With neither a message nor a snapshot, fixed texts stand in for the subject and the sender.
    QTest::addRow("message gone, no snapshot") << u"gone"_s << u"-"_s << u"-"_s << u"-"_s << u"-"_s
                                               << u"Unknown Email"_s << u"Unknown sender"_s << u""_s << false;
    // A blank name and address count as missing, so the sender ends at "Unknown sender". The tab
    // in the subject comes out as a space.
    QTest::addRow("message gone, a blank snapshot") << u"gone"_s << u"Old\tsubject"_s << u""_s << u""_s << u"-"_s
                                                    << u"Old subject"_s << u"Unknown sender"_s << u""_s << false;
    QTest::addRow("loaded message with a tab in its sender's name")
        << u"Ann\tLee"_s << u"-"_s << u"-"_s << u"-"_s << u"-"_s << u"Subject m1"_s << u"Ann Lee"_s << u""_s << true;
}

void TestTaskCardContent::fallBacks()
{
    QFETCH(QString, senderName);
    QFETCH(QString, snapshotSubject);
    QFETCH(QString, snapshotName);
    QFETCH(QString, snapshotAddress);
    QFETCH(QString, summary);
    QFETCH(QString, title);
    QFETCH(QString, sender);
    QFETCH(QString, shownSummary);
    QFETCH(bool, showsReceived);

    EmailTask task = test::sampleTask(u"t"_s, u"m1@A"_s, TaskStage::inbox);
    task.actionSummary = text(summary);
    task.emailSubject = text(snapshotSubject);
    task.emailSenderName = text(snapshotName);
    task.emailSenderAddress = text(snapshotAddress);
    // Left unset for "gone", which is how make is told that the message is not loaded.
    std::optional<Email> email;
    if (senderName != u"gone") {
        email = test::sampleMessage(u"m1@A"_s);
        email->subject = u"Subject m1"_s;
        email->from.address = u"m1@example.com"_s;
        email->from.name = text(senderName);
        email->receivedDate = now.addDays(-2);
    }
    const TaskCardContent content = TaskCardContent::make(task, email, {}, Clock::fixed(now));
    QCOMPARE(content.title, title);
    QCOMPARE(content.sender, sender);
    QCOMPARE(content.actionSummary, shownSummary);
    // The received date comes from the message alone, so without one the text is empty. Both sides
    // use shownDate, so this checks which date is shown, not its format.
    QCOMPARE(content.receivedText, showsReceived ? shownDate(now.addDays(-2)) : QString());
}

void TestTaskCardContent::badges_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("waitingFor");
    QTest::addColumn<bool>("replyDetected");
    // "gone" passes no message at all, while "absent" passes one whose inInbox is left as the
    // sample made it.
    QTest::addColumn<QString>("inInbox"); // "gone", "absent", "true" or "false"
    QTest::addColumn<bool>("isAIDetected");
    QTest::addColumn<bool>("isManual");
    QTest::addColumn<QStringList>("expected");

    const int waiting = intValue(TaskStage::waiting);
    QTest::addRow("nothing to say") << 0 << u"-"_s << false << u"true"_s << false << false << QStringList();
    QTest::addRow("archived message") << 0 << u"-"_s << false << u"false"_s << false << false
                                      << QStringList{u"Archived"_s};
    // Only a known false gives the Archived badge; an unrecorded state does not.
    QTest::addRow("inbox state not recorded") << 0 << u"-"_s << false << u"absent"_s << false << false << QStringList();
    QTest::addRow("message gone: no archived badge")
        << 0 << u"-"_s << false << u"gone"_s << false << false << QStringList();
    // All the badges at once, which fixes their order: archived, the waiting text, the reply, then
    // the indicator.
    QTest::addRow("waiting for someone, with a reply")
        << waiting << u"Bob"_s << true << u"false"_s << true << false
        << QStringList{u"Archived"_s, u"Bob"_s, u"Reply"_s, u"sparkles"_s};
    // The waiting text needs the waiting stage as well. This row has the text without the stage,
    // and the next has the stage without a text.
    QTest::addRow("waiting text outside the waiting stage")
        << 1 << u"Bob"_s << false << u"true"_s << false << false << QStringList();
    QTest::addRow("waiting without a text")
        << waiting << u"-"_s << false << u"true"_s << false << false << QStringList();
    // Being made by hand hides the indicator, although isAIDetected itself stays true in the
    // content.
    QTest::addRow("made by hand though flagged by the model")
        << 0 << u"-"_s << false << u"true"_s << true << true << QStringList();
}

void TestTaskCardContent::badges()
{
    QFETCH(int, stage);
    QFETCH(QString, waitingFor);
    QFETCH(bool, replyDetected);
    QFETCH(QString, inInbox);
    QFETCH(bool, isAIDetected);
    QFETCH(bool, isManual);
    QFETCH(QStringList, expected);

    // The cell is cast straight to the enum, so a row must hold the number of a real stage.
    EmailTask task = test::sampleTask(u"t"_s, u"m1@A"_s, TaskStage(stage));
    task.waitingFor = text(waitingFor);
    task.replyDetected = replyDetected;
    task.isAIDetected = isAIDetected;
    task.isManuallyCreated = isManual;
    std::optional<Email> email;
    if (inInbox != u"gone") {
        email = test::sampleMessage(u"m1@A"_s);
        if (inInbox != u"absent")
            email->inInbox = inInbox == u"true";
    }
    const TaskCardContent content = TaskCardContent::make(task, email, {}, Clock::fixed(now));
    QCOMPARE(badgeTexts(content), expected);
    // A task the model proposed can be dismissed, made by hand or not.
    QCOMPARE(content.isAIDetected, isAIDetected);
}

void TestTaskCardContent::priorityDueDateAndStroke()
{
    EmailTask task = test::sampleTask(u"t"_s, u"m1@A"_s, TaskStage::next);
    // Captures the task by reference, so each call sees the priority, due date and stage as last
    // set below.
    const auto make = [&] { return TaskCardContent::make(task, std::nullopt, {}, Clock::fixed(now)); };
    QCOMPARE(make().prioritySymbol, QString());
    const QList<std::tuple<TaskPriority, QString, QString>> priorities{
        {TaskPriority::low, u"arrow.down"_s, u"green"_s},
        {TaskPriority::medium, u"equal"_s, u"blue"_s},
        {TaskPriority::high, u"arrow.up"_s, u"orange"_s},
        {TaskPriority::urgent, u"exclamationmark.2"_s, u"red"_s}};
    for (const auto& [priority, symbol, color] : priorities) {
        task.priority = priority;
        QCOMPARE(make().prioritySymbol, symbol);
        QCOMPARE(make().priorityColor, color);
    }

    // One second past due is enough to be overdue.
    task.dueDate = now.addSecs(-1);
    QVERIFY(make().isOverdue);
    QCOMPARE(make().dueText, shownDate(now.addSecs(-1)));
    // The due date is still in the past, but a done task is not overdue.
    task.stage = TaskStage::done;
    QVERIFY(!make().isOverdue);

    // The tables' colour names are the standard named colours.
    for (const QString& name : {u"red"_s, u"purple"_s, u"green"_s, u"orange"_s, u"blue"_s}) {
        // The result is dereferenced directly, so each name in the list must be one that
        // NamedColor knows.
        const Color value = colorValue(*enumFromString<NamedColor>(name));
        QCOMPARE(TaskStyle::namedColor(name),
                 QColor::fromRgbF(float(value.red), float(value.green), float(value.blue)));
    }

    using Stroke = TaskCardStroke;
    // The first flag outranks the others, then the second. The third shows only when both are
    // false, and then sets the last field to true. The extra parentheses keep the commas inside
    // the braces from splitting the macro's arguments.
    QCOMPARE(TaskCardContent::stroke(true, true, true), (Stroke{u"red"_s, 0.5, 2, false}));
    QCOMPARE(TaskCardContent::stroke(false, true, true), (Stroke{u"accent"_s, 0.5, 1, false}));
    QCOMPARE(TaskCardContent::stroke(false, true, false), (Stroke{u"accent"_s, 0.5, 1, false}));
    QCOMPARE(TaskCardContent::stroke(false, false, true), (Stroke{u"accent"_s, 0.5, 1, true}));
    QCOMPARE(TaskCardContent::stroke(false, false, false), Stroke{});
}

void TestTaskCardContent::accountTag_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QString>("taskAccount");
    QTest::addColumn<QString>("expected");

    QTest::addRow("one account: no tag") << QStringList{u"A"_s} << u"A"_s << QString();
    QTest::addRow("two accounts: Office 365") << QStringList{u"A"_s, u"B"_s} << u"A"_s << u"Office 365"_s;
    QTest::addRow("two accounts: Gmail") << QStringList{u"A"_s, u"B"_s} << u"B"_s << u"Gmail"_s;
    // Two accounts are connected, so a tag would be possible, but "C" matches neither of them and
    // the tag stays empty.
    QTest::addRow("an account not connected") << QStringList{u"A"_s, u"B"_s} << u"C"_s << QString();
}

void TestTaskCardContent::accountTag()
{
    QFETCH(QStringList, accounts);
    QFETCH(QString, taskAccount);
    QFETCH(QString, expected);

    // Only account "B" is given Gmail and any other gets Office 365, which is what the expected
    // tags rely on.
    QList<EmailAccount> connected = test::sampleAccounts(accounts);
    for (EmailAccount& account : connected)
        account.provider = account.id == test::sampleAccountId(u"B"_s) ? EmailProvider::gmail
                                                                       : EmailProvider::office365;
    // The row's account reaches the task only through the message id, for example "m1@B". No
    // message is passed below, so the tag has to come from the task and the accounts.
    const EmailTask task = test::sampleTask(u"t"_s, u"m1@"_s + taskAccount, TaskStage::inbox);
    QCOMPARE(TaskCardContent::make(task, std::nullopt, connected, Clock::fixed(now)).accountTag, expected);
}

QM_TEST_MAIN(TestTaskCardContent)

} // namespace tst_taskcardcontent

#include "tst_taskcardcontent.moc"
