/*
 * Covers the helpers that warn a user before archiving mail that still has active tasks. One
 * helper matches messages to tasks and counts them by stage, and two others build the confirmation
 * text for a single message and for a selection. The texts are compared in full, line breaks
 * included, so any change of wording, order or date format shows up here. Nothing is stored: tasks
 * and messages are built in memory with a fixed clock.
 */
#include "TestMain.h"

#include "core/Clock.h"
#include "models/Email.h"
#include "models/EmailTask.h"
#include "services/tasks/TaskArchiveHelpers.h"

#include <QTimeZone>

namespace tst_taskarchivehelpers {

using namespace qm;
using namespace Qt::StringLiterals;

using Breakdown = QMap<TaskStage, int>;

namespace {

const QDateTime now{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};
const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);

// The fixed subject is what the confirmation text shows for a task without a summary of its own,
// hence "Task: Budget" in the expected texts.
Email message(const QString& id, const QUuid& account = accountA)
{
    Email email;
    email.id = id;
    email.providerAccountId = account;
    email.subject = u"Budget"_s;
    return email;
}

// The account matters as much as the id: the breakdown pairs a task with a message only when both
// agree.
EmailTask taskFor(const QString& emailId, TaskStage stage, const QUuid& account = accountA)
{
    EmailTask task = EmailTask::create({emailId, account}, Clock::fixed(now));
    task.stage = stage;
    return task;
}

} // namespace

class TestTaskArchiveHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void breakdownCountsEachMessagesFirstTask();
    void singleMessageText_data();
    void singleMessageText();
    void bulkText_data();
    void bulkText();
};

void TestTaskArchiveHelpers::breakdownCountsEachMessagesFirstTask()
{
    // The order of this list is part of the test. "done-first" has a done task ahead of an active
    // one, and the first match decides.
    const QList<EmailTask> tasks{
        taskFor(u"done-first"_s, TaskStage::done),          taskFor(u"done-first"_s, TaskStage::next),
        taskFor(u"shared"_s, TaskStage::waiting, accountB), taskFor(u"inbox"_s, TaskStage::inbox),
        taskFor(u"someday"_s, TaskStage::someday),
    };
    const QList<Email> emails{
        // Its first task is done: the active one after it does not count.
        message(u"done-first"_s),
        // The id has a task only under the other account.
        message(u"shared"_s),
        message(u"shared"_s, accountB),
        message(u"inbox"_s),
        // Listed twice, counted twice.
        message(u"inbox"_s),
        message(u"no-task"_s),
        message(u"someday"_s),
    };

    const TaskArchiveHelpers::TaskBreakdown result = TaskArchiveHelpers::getTaskBreakdown(emails, tasks);

    // Inbox counts 2 for the message listed twice, and waiting and someday add 1 each, which makes
    // 4. The done message, the one without a task and "shared" under the first account add
    // nothing.
    QCOMPARE(result.count, 4);
    QCOMPARE(result.breakdown, (Breakdown{{TaskStage::inbox, 2}, {TaskStage::waiting, 1}, {TaskStage::someday, 1}}));
}

void TestTaskArchiveHelpers::singleMessageText_data()
{
    QTest::addColumn<std::optional<QString>>("summary");
    QTest::addColumn<TaskStage>("stage");
    QTest::addColumn<TaskPriority>("priority");
    QTest::addColumn<std::optional<QDateTime>>("due");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    const QString question = u"\n\nThe email will be archived. Keep the task active?"_s;
    // With no priority and no due date, those two lines are left out entirely rather than shown
    // empty.
    QTest::addRow("summary only") << std::optional(u"Send the figures"_s) << TaskStage::inbox << TaskPriority::none
                                  << std::optional<QDateTime>() << u"en_US"_s
                                  << u"Task: Send the figures\nStage: Inbox"_s + question;
    // A summary that is set but empty is still used, giving "Task: " with nothing after it. The
    // subject steps in only when the optional holds no value.
    QTest::addRow("empty summary") << std::optional(QString()) << TaskStage::next << TaskPriority::none
                                   << std::optional<QDateTime>() << u"en_US"_s << u"Task: \nStage: Next"_s + question;
    QTest::addRow("subject, priority, due (US)")
        << std::optional<QString>() << TaskStage::waiting << TaskPriority::high << std::optional(now) << u"en_US"_s
        << u"Task: Budget\nStage: Waiting\nPriority: High\nDue: Mar 10, 2025"_s + question;
    // Differs from the row above in the locale alone: the date follows it, while the labels and
    // the stage and priority names stay English.
    QTest::addRow("subject, priority, due (German)")
        << std::optional<QString>() << TaskStage::waiting << TaskPriority::high << std::optional(now) << u"de_DE"_s
        << u"Task: Budget\nStage: Waiting\nPriority: High\nDue: 10. März 2025"_s + question;
}

void TestTaskArchiveHelpers::singleMessageText()
{
    QFETCH(std::optional<QString>, summary);
    QFETCH(TaskStage, stage);
    QFETCH(TaskPriority, priority);
    QFETCH(std::optional<QDateTime>, due);
    QFETCH(QString, locale);
    EmailTask task = taskFor(u"m1"_s, stage);
    task.actionSummary = summary;
    task.priority = priority;
    task.dueDate = due;

    // QTEST compares with the named column of the current row, so "expected" needs no QFETCH.
    QTEST(TaskArchiveHelpers::buildTaskConfirmationMessage(task, message(u"m1"_s), QLocale(locale)), "expected");
}

void TestTaskArchiveHelpers::bulkText_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("count");
    QTest::addColumn<Breakdown>("breakdown");
    QTest::addColumn<QString>("expected");

    const QString question = u"\n\nArchive emails and keep tasks active?"_s;
    // Waiting is written first here, but QMap sorts by key, so the order of the pairs has no
    // influence on the order of the lines.
    QTest::addRow("3 of 5") << 5 << 3 << Breakdown{{TaskStage::waiting, 1}, {TaskStage::inbox, 2}}
                            << u"3 of 5 selected emails have active tasks:\n- 2 in Inbox\n- 1 in Waiting"_s + question;
    // With no stages to list, the heading is followed directly by the question.
    QTest::addRow("empty breakdown") << 2 << 0 << Breakdown()
                                     << u"0 of 2 selected emails have active tasks:"_s + question;
    // Done is left out whatever its number, and so are stages with zero or less. The heading takes
    // the count it is given and does not add up the breakdown, whose values come to 1202 here.
    // Numbers of 1000 and more appear without a group separator.
    QTest::addRow("done, zero and below zero")
        << 1500 << 1200
        << Breakdown{{TaskStage::done, 3}, {TaskStage::next, 0}, {TaskStage::inbox, -1}, {TaskStage::someday, 1200}}
        << u"1200 of 1500 selected emails have active tasks:\n- 1200 in Someday"_s + question;
}

void TestTaskArchiveHelpers::bulkText()
{
    QFETCH(int, total);
    QFETCH(int, count);
    QFETCH(Breakdown, breakdown);

    QTEST(TaskArchiveHelpers::buildBulkTaskConfirmationMessage(total, count, breakdown), "expected");
}

QM_TEST_MAIN(TestTaskArchiveHelpers)

} // namespace tst_taskarchivehelpers
#include "tst_taskarchivehelpers.moc"
