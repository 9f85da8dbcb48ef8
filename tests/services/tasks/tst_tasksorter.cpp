/*
 * Sorts six sample tasks in every order listed in the data, most of them under two locales, and
 * compares the resulting names. Sender and subject come from a separate list of mail, which the
 * sorter reaches through a lookup by message key. The samples hold ties, missing messages and
 * missing dates, so the expected lists also fix what happens to equal and empty keys.
 */
#include "TestMain.h"

#include "core/Clock.h"
#include "models/Email.h"
#include "models/EmailPositions.h"
#include "services/tasks/TaskSorter.h"

#include <QTimeZone>

namespace tst_tasksorter {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A fixed moment in UTC, so that due dates and ages don't depend on when or where the test runs.
const QDateTime now{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};
const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);

struct Row
{
    QString name;
    QString emailId;
    QUuid account;
    TaskPriority priority;
    std::optional<QDateTime> due;
    // Counted back from now, so a larger number means an older task: 4 stands for 08:00 on the
    // same day.
    qint64 hoursSinceChange;
};

// The task's name is kept in its summary, which no order reads.
EmailTask task(const Row& row)
{
    const QDateTime changed = now.addSecs(-3600 * row.hoursSinceChange);
    // The clock given to create() stands still at the time of the change, which is how the task
    // gets its age.
    EmailTask task = EmailTask::create({row.emailId, row.account}, Clock::fixed(changed));
    task.actionSummary = row.name;
    task.priority = row.priority;
    task.dueDate = row.due;
    return task;
}

Email message(const QString& id, const std::optional<QString>& senderName, const QString& address,
              const QString& subject)
{
    Email email;
    email.id = id;
    email.providerAccountId = accountA;
    email.from = {senderName, address};
    email.subject = subject;
    return email;
}

// The ties are deliberate: t1 and t6 are equally old, t4 and t5 are due at the same moment, and
// t1, t3 and t4 share a priority.
QList<EmailTask> sampleTasks()
{
    const QDateTime tomorrow = now.addDays(1);
    return {
        task({u"t1"_s, u"m1"_s, accountA, TaskPriority::high, tomorrow, 1}),
        task({u"t2"_s, u"m2"_s, accountA, TaskPriority::urgent, std::nullopt, 2}),
        // The id of t1's message under another account: no message, so the
        // empty text, whatever the task's own snapshot says.
        task({u"t3"_s, u"m1"_s, accountB, TaskPriority::high, std::nullopt, 3}),
        task({u"t4"_s, u"m4"_s, accountA, TaskPriority::high, now, 4}),
        task({u"t5"_s, u"m5"_s, accountA, TaskPriority::low, now, 5}),
        task({u"t6"_s, u"m6"_s, accountA, TaskPriority::none, std::nullopt, 1}),
    };
}

QList<Email> sampleMail()
{
    return {
        message(u"m1"_s, u"Zoe"_s, u"zoe@example.com"_s, u"Report 9"_s),
        // An empty display name: the address stands in.
        message(u"m2"_s, u""_s, u"bob@example.com"_s, u"Report 10"_s),
        message(u"m4"_s, u"Åsa"_s, u"asa@example.com"_s, u"report 9"_s),
        message(u"m5"_s, u"ZOE"_s, u"zoe2@example.com"_s, u"Ärende"_s),
        message(u"m6"_s, std::nullopt, u"Carl"_s, QString()),
        // Listed again with other data: the first message of a key counts.
        message(u"m1"_s, u"Adam"_s, u"adam@example.com"_s, u"Aardvark"_s),
    };
}

QStringList names(const QList<EmailTask>& tasks)
{
    QStringList result;
    for (const EmailTask& task : tasks)
        result.append(task.actionSummary.value_or(QString()));
    return result;
}

} // namespace

class TestTaskSorter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortsStablyInEachOrder_data();
    void sortsStablyInEachOrder();
};

void TestTaskSorter::sortsStablyInEachOrder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TaskSortOrder>("order");
    QTest::addColumn<QStringList>("expected");

    // Takes the expected names as one text split at spaces, and names the row after locale and
    // order.
    const auto row = [](const QString& locale, TaskSortOrder order, const QString& expected) {
        QTest::addRow("%s %s", qPrintable(locale), qPrintable(enumToString(order)))
            << locale << order << expected.split(u' ');
    };
    // Sender keys: t1 "Zoe", t2 "bob@example.com", t3 "", t4 "Åsa", t5 "ZOE",
    // t6 "Carl". Subject keys: t1 "Report 9", t2 "Report 10", t3 "", t4
    // "report 9", t5 "Ärende", t6 "". Swedish puts Å and Ä after Z.
    for (const QString& locale : {u"en_US"_s, u"sv_SE"_s}) {
        // Among the three tasks of high priority the due date decides: t4 is due now, t1 tomorrow,
        // and t3 has no date and comes last.
        row(locale, TaskSortOrder::priorityFirst, u"t2 t4 t1 t3 t5 t6"_s);
        row(locale, TaskSortOrder::dueDate, u"t4 t5 t1 t2 t3 t6"_s);
        row(locale, TaskSortOrder::newestFirst, u"t1 t6 t2 t3 t4 t5"_s);
        // t1 stays ahead of t6 here as in newestFirst. Turning the sorted list around would swap
        // them, so the comparison itself must be reversed.
        row(locale, TaskSortOrder::oldestFirst, u"t5 t4 t3 t2 t1 t6"_s);
    }
    row(u"en_US"_s, TaskSortOrder::senderAZ, u"t3 t4 t2 t6 t1 t5"_s);
    row(u"en_US"_s, TaskSortOrder::senderZA, u"t1 t5 t6 t2 t4 t3"_s);
    // "Report 10" comes before "Report 9" because digits are compared one by one and not as
    // numbers.
    row(u"en_US"_s, TaskSortOrder::subjectAZ, u"t3 t6 t5 t2 t1 t4"_s);
    row(u"en_US"_s, TaskSortOrder::subjectZA, u"t1 t4 t2 t5 t3 t6"_s);
    row(u"sv_SE"_s, TaskSortOrder::senderAZ, u"t3 t2 t6 t1 t5 t4"_s);
    row(u"sv_SE"_s, TaskSortOrder::senderZA, u"t4 t1 t5 t6 t2 t3"_s);
    row(u"sv_SE"_s, TaskSortOrder::subjectAZ, u"t3 t6 t2 t1 t4 t5"_s);
    row(u"sv_SE"_s, TaskSortOrder::subjectZA, u"t5 t1 t4 t2 t3 t6"_s);
}

void TestTaskSorter::sortsStablyInEachOrder()
{
    QFETCH(QString, locale);
    QFETCH(TaskSortOrder, order);
    QFETCH(QStringList, expected);
    const QList<EmailTask> input = sampleTasks();
    const QList<EmailTask> before = input;
    const TaskSorter sorter{QLocale(locale)};

    const QList<Email> mail = sampleMail();
    const EmailPositions positions(mail);
    // Returns a pointer into mail, so that list must outlive the sorting. A key without a message
    // gives null, as for t3.
    const auto lookup = [&](const EmailKey& key) -> const Email* {
        const qsizetype at = positions.indexOf(key);
        return at < 0 ? nullptr : &mail.at(at);
    };

    const QList<EmailTask> sorted = sorter.sorted(input, order, lookup);

    QCOMPARE(names(sorted), expected);
    // The sorter returns a new list and must leave the order of its input alone.
    QCOMPARE(names(input), names(before));
    // With no tasks there is nothing to look up, so an empty lookup is enough.
    QVERIFY(sorter.sorted({}, order, {}).isEmpty());
}

QM_TEST_MAIN(TestTaskSorter)

} // namespace tst_tasksorter
#include "tst_tasksorter.moc"
