/*
 * Checks that counts kept up to date change by change equal the counts read from scratch. A test
 * holds the same data twice, as plain MailSelectorInputs and inside a MailCounts that was first
 * reset to them. The helpers make one change to both sides, then compareWithSelectors builds new
 * MailSelectors over the plain inputs and compares the published values. SignalRecorder checks the
 * other half: a value signals once when it changes and stays silent otherwise. Tables name single
 * changes with their expected signals, and a long random run tries sequences of them.
 */
#include "TestMain.h"

#include "core/EnumTable.h"
#include "state/MailSamples.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailSelectors.h"

#include <QRandomGenerator>
#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <vector>

namespace tst_mailcounts {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// One change, made both to the plain inputs and to the counts.
enum class Step {
    // Takes one message label: id@account, then an optional :category and optional flags such as
    // read or out.
    upsertMessage,
    removeMessage,
    removeMessages,
    accounts,
    categories,
    // Takes a task name, a message label and a stage name. removeTask takes the same three, though
    // MailCounts is given the id alone.
    upsertTask,
    removeTask,
    reloadMessages
};

const QStringList standardCategories{u"Work"_s, u"Newsletters"_s, u"Other"_s, u"Personal"_s};

// Accounts A and B are listed but C is not, so the messages and the task of C stand for what a
// removed account leaves behind.
MailSelectorInputs sampleWorld()
{
    MailSelectorInputs world;
    world.accounts = sampleAccounts({u"A"_s, u"B"_s});
    world.categories = sampleCategories(standardCategories);
    // The id x occurs in both accounts with different categories, so code that looked at the id
    // alone would mix the two up. o2 names the category Receipts, which is not listed.
    world.emails =
        sampleMessages({u"w1@A:Work"_s, u"w2@B:Work read"_s, u"n1@A:Newsletters"_s, u"n2@B:Newsletters read"_s,
                        u"o1@A"_s, u"o2@B:Receipts"_s, u"p1@A:Personal"_s, u"x@A:Work"_s, u"x@B:Newsletters"_s,
                        u"a1@A:Work out"_s, u"c1@C:Work"_s, u"c2@C:Newsletters"_s});
    world.tasks = {sampleTask(u"t1"_s, u"x@A"_s, TaskStage::inbox), sampleTask(u"t2"_s, u"x@B"_s, TaskStage::next),
                   sampleTask(u"t3"_s, u"w1@A"_s, TaskStage::inbox), sampleTask(u"t4"_s, u"c1@C"_s, TaskStage::done)};
    return world;
}

void upsertMessage(MailSelectorInputs& world, MailCounts& counts, const Email& email)
{
    const auto same = std::find_if(world.emails.begin(), world.emails.end(),
                                   [&email](const Email& held) { return held.key() == email.key(); });
    if (same == world.emails.end())
        world.emails.append(email);
    else
        world.emails.replace(same - world.emails.begin(), std::make_shared<const Email>(email));
    counts.upsertEmail(email);
}

void removeMessage(MailSelectorInputs& world, MailCounts& counts, const EmailKey& key)
{
    world.emails.removeIf([&key](const Email& held) { return held.key() == key; });
    counts.removeEmail(key);
}

void upsertTask(MailSelectorInputs& world, MailCounts& counts, const EmailTask& task)
{
    // The lookup uses EmailTask's equality. A task that comes back in another stage must still
    // equal the stored one, or the inputs would hold both versions.
    const qsizetype at = world.tasks.indexOf(task);
    if (at < 0)
        world.tasks.append(task);
    else
        world.tasks[at] = task;
    counts.upsertTask(task);
}

void removeTask(MailSelectorInputs& world, MailCounts& counts, const EmailTask& task)
{
    world.tasks.removeAll(task);
    counts.removeTask(task.id);
}

void apply(Step step, const QStringList& arguments, MailSelectorInputs& world, MailCounts& counts)
{
    switch (step) {
    case Step::upsertMessage:
        return upsertMessage(world, counts, sampleMessage(arguments.value(0)));
    case Step::removeMessage:
        return removeMessage(world, counts, sampleMessage(arguments.value(0)).key());
    case Step::removeMessages: {
        QList<EmailKey> keys;
        for (const QString& argument : arguments)
            keys.append(sampleMessage(argument).key());
        world.emails.removeIf([&keys](const Email& held) { return keys.contains(held.key()); });
        return counts.removeEmails(keys);
    }
    case Step::accounts:
        world.accounts = sampleAccounts(arguments);
        return counts.setAccounts(world.accounts);
    case Step::categories:
        world.categories = sampleCategories(arguments);
        return counts.setCategories(world.categories);
    case Step::upsertTask:
    case Step::removeTask: {
        const std::optional<TaskStage> stage = enumFromString<TaskStage>(arguments.value(2));
        // On an unknown stage name this records the failure and returns from apply alone; the
        // calling test goes on.
        QVERIFY(stage);
        const EmailTask task = sampleTask(arguments.value(0), arguments.value(1), *stage);
        return step == Step::upsertTask ? upsertTask(world, counts, task) : removeTask(world, counts, task);
    }
    case Step::reloadMessages:
        world.emails = sampleMessages(arguments);
        return counts.resetEmails(world.emails);
    }
}

// Fails unless the counts equal what the selectors read from the same inputs.
void compareWithSelectors(const MailCounts& counts, const MailSelectorInputs& world)
{
    const MailSelectors selectors(world);
    // The Other bucket and the category counts cover whatever list they are given, so they get the
    // displayable mail. The last two counts take no list.
    const EmailList displayable = selectors.displayableEmails();
    // A failed QCOMPARE returns from this function, not from the test, so a caller that loops must
    // ask QTest::currentTestFailed.
    QCOMPARE(counts.displayableCount(), displayable.size());
    QCOMPARE(counts.otherBucketCount(), selectors.emailsInOtherBucket(displayable).size());
    QCOMPARE(counts.categoryCounts(), selectors.categoryCounts(displayable));
    QCOMPARE(counts.unreadNewsletterCount(), selectors.unreadNewsletterCount());
    QCOMPARE(counts.taskInboxCount(), selectors.taskInboxCount());
}

// Records which published values signalled a change, and how often.
class SignalRecorder
{
public:
    // A spy counts from the moment it is built. Create the recorder after a reset to leave out the
    // signals of that reset.
    explicit SignalRecorder(MailCounts& counts)
    {
        // The order of these calls is the order of the names in signalled(), so the expected lists
        // in the tests must follow it.
        watch(counts, u"displayableCount"_s, &MailCounts::displayableCountChanged);
        watch(counts, u"otherBucketCount"_s, &MailCounts::otherBucketCountChanged);
        watch(counts, u"categoryCounts"_s, &MailCounts::categoryCountsChanged);
        watch(counts, u"unreadNewsletterCount"_s, &MailCounts::unreadNewsletterCountChanged);
        watch(counts, u"taskInboxCount"_s, &MailCounts::taskInboxCountChanged);
    }

    // "name" for a value that signalled once, "name xN" for one that signalled N times.
    [[nodiscard]] QStringList signalled() const
    {
        QStringList names;
        for (const auto& [name, spy] : m_spies) {
            if (spy->count() == 1)
                names.append(name);
            else if (spy->count() > 1)
                names.append(u"%1 x%2"_s.arg(name).arg(spy->count()));
        }
        return names;
    }

    void clear()
    {
        for (const auto& entry : m_spies)
            entry.second->clear();
    }

private:
    template <typename Signal>
    void watch(MailCounts& counts, const QString& name, Signal signal)
    {
        m_spies.emplace_back(name, std::make_unique<QSignalSpy>(&counts, signal));
    }

    // Held by pointer, so that a spy stays at one address while the vector grows.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

} // namespace

class TestMailCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resetPublishesEverythingOnce();
    void oneChange_data();
    void oneChange();
    void aRepeatedKeyCountsOnce();
    void offeredTalliesServeTheirOwnListOnly_data();
    void offeredTalliesServeTheirOwnListOnly();
    void randomChangesStayInStepWithSelectors();
};

// The counts go from no data to the sample world in one reset, so a value must signal once, not
// once per message.
void TestMailCounts::resetPublishesEverythingOnce()
{
    const MailSelectorInputs world = sampleWorld();
    MailCounts counts;
    SignalRecorder recorder(counts);

    counts.reset(world);

    compareWithSelectors(counts, world);
    QCOMPARE(recorder.signalled(), (QStringList{u"displayableCount"_s, u"otherBucketCount"_s, u"categoryCounts"_s,
                                                u"unreadNewsletterCount"_s, u"taskInboxCount"_s}));
    // Twelve messages less a1, which is out of the inbox, and c1 and c2 of account C. The bucket
    // holds o1 and o2, the unread newsletters are n1@A and x@B, and the inbox tasks are t1 and t3.
    QCOMPARE(counts.displayableCount(), 9);
    QCOMPARE(counts.otherBucketCount(), 2);
    QCOMPARE(counts.unreadNewsletterCount(), 2);
    QCOMPARE(counts.taskInboxCount(), 2);
    // Reads the counts by property name through the meta-object too, which the typed getter does
    // not cover.
    QCOMPARE(counts.property("categoryCounts").value<MailCounts::CategoryCounts>(), counts.categoryCounts());
}

// Rows start from sampleWorld: 9 displayable, 2 in Other, 2 unread newsletters, 2 inbox tasks, and
// by category Work 3, Newsletters 3, Other 2, Personal 1. The last column names the values that
// differ afterwards, in the recorder's order.
void TestMailCounts::oneChange_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("signalled");

    const QString displayable = u"displayableCount"_s;
    const QString other = u"otherBucketCount"_s;
    const QString categories = u"categoryCounts"_s;
    const QString unread = u"unreadNewsletterCount"_s;
    const QString tasks = u"taskInboxCount"_s;

    QTest::addRow("newsletter read") << Step::upsertMessage << QStringList{u"n1@A:Newsletters read"_s}
                                     << QStringList{unread};
    QTest::addRow("work mail read") << Step::upsertMessage << QStringList{u"w1@A:Work read"_s} << QStringList{};
    QTest::addRow("moved between categories")
        << Step::upsertMessage << QStringList{u"w1@A:Personal"_s} << QStringList{categories};
    QTest::addRow("moved to a deleted category")
        << Step::upsertMessage << QStringList{u"w1@A:Receipts"_s} << QStringList{other, categories};
    QTest::addRow("moved to an empty category")
        << Step::upsertMessage << QStringList{u"w1@A:"_s} << QStringList{other, categories};
    // n1 is still unread but no longer a newsletter, so a change of category alone takes the
    // unread count from 2 to 1.
    QTest::addRow("newsletter moved to Work")
        << Step::upsertMessage << QStringList{u"n1@A:Work"_s} << QStringList{categories, unread};
    QTest::addRow("left the inbox") << Step::upsertMessage << QStringList{u"w1@A:Work out"_s}
                                    << QStringList{displayable, categories};
    QTest::addRow("back in the inbox") << Step::upsertMessage << QStringList{u"a1@A:Work in"_s}
                                       << QStringList{displayable, categories};
    QTest::addRow("new uncategorised mail")
        << Step::upsertMessage << QStringList{u"new@A"_s} << QStringList{displayable, other, categories};
    QTest::addRow("new mail of a removed account")
        << Step::upsertMessage << QStringList{u"c3@C:Newsletters"_s} << QStringList{};
    // x@B leaves Newsletters for Work. If ids alone were compared, x@A could be the one replaced.
    QTest::addRow("same id in the other account changes alone")
        << Step::upsertMessage << QStringList{u"x@B:Work"_s} << QStringList{categories, unread};
    QTest::addRow("an id of A arrives in B")
        << Step::upsertMessage << QStringList{u"n1@B:Newsletters"_s} << QStringList{displayable, categories, unread};
    QTest::addRow("one of two copies removed")
        << Step::removeMessage << QStringList{u"x@A"_s} << QStringList{displayable, categories};
    QTest::addRow("unknown message removed") << Step::removeMessage << QStringList{u"zz@A"_s} << QStringList{};
    QTest::addRow("archived message removed") << Step::removeMessage << QStringList{u"a1@A"_s} << QStringList{};
    // x@A, o1 and n1 were displayable, so 9 becomes 6, in one signal rather than three. a1, zz and
    // c1 change nothing.
    QTest::addRow("several removed together")
        << Step::removeMessages << QStringList{u"x@A"_s, u"o1@A"_s, u"n1@A"_s, u"a1@A"_s, u"zz@A"_s, u"c1@C"_s}
        << QStringList{displayable, other, categories, unread};
    QTest::addRow("account removed") << Step::accounts << QStringList{u"A"_s}
                                     << QStringList{displayable, other, categories, unread};
    // c1 and c2 become displayable, 9 to 11, so MailCounts must still know messages that it left
    // out while C was not listed.
    QTest::addRow("removed account back")
        << Step::accounts << QStringList{u"A"_s, u"B"_s, u"C"_s} << QStringList{displayable, categories, unread};
    QTest::addRow("no accounts") << Step::accounts << QStringList{}
                                 << QStringList{displayable, other, categories, unread};
    QTest::addRow("category deleted") << Step::categories << QStringList{u"Work"_s, u"Newsletters"_s, u"Other"_s}
                                      << QStringList{other, categories};
    // Personal is swapped for Receipts, so p1 enters the bucket as o2 leaves it. The size stays 2,
    // and just the counts by category signal.
    QTest::addRow("category renamed onto stray mail")
        << Step::categories << QStringList{u"Work"_s, u"Newsletters"_s, u"Other"_s, u"Receipts"_s}
        << QStringList{categories};
    // Setting the same list again leaves the values equal, and an equal value must not signal.
    QTest::addRow("categories relisted unchanged") << Step::categories << standardCategories << QStringList{};
    QTest::addRow("task left the inbox") << Step::upsertTask << QStringList{u"t1"_s, u"x@A"_s, u"next"_s}
                                         << QStringList{tasks};
    // Unlike mail, a task counts whatever its account is: t4 of C takes the count from 2 to 3.
    QTest::addRow("task of a removed account back in the inbox")
        << Step::upsertTask << QStringList{u"t4"_s, u"c1@C"_s, u"inbox"_s} << QStringList{tasks};
    QTest::addRow("new waiting task") << Step::upsertTask << QStringList{u"t5"_s, u"p1@A"_s, u"waiting"_s}
                                      << QStringList{};
    QTest::addRow("inbox task removed") << Step::removeTask << QStringList{u"t3"_s, u"w1@A"_s, u"inbox"_s}
                                        << QStringList{tasks};
    QTest::addRow("unknown task removed")
        << Step::removeTask << QStringList{u"t9"_s, u"w1@A"_s, u"inbox"_s} << QStringList{};
    QTest::addRow("mail reloaded empty") << Step::reloadMessages << QStringList{}
                                         << QStringList{displayable, other, categories, unread};
}

void TestMailCounts::oneChange()
{
    QFETCH(Step, step);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, signalled);

    MailSelectorInputs world = sampleWorld();
    MailCounts counts;
    counts.reset(world);
    SignalRecorder recorder(counts);

    apply(step, arguments, world, counts);

    compareWithSelectors(counts, world);
    QCOMPARE(recorder.signalled(), signalled);
}

// The list given here holds 19 displayable entries, but their keys repeat, so the count must stay
// 9.
void TestMailCounts::aRepeatedKeyCountsOnce()
{
    MailSelectorInputs world = sampleWorld();
    MailCounts counts;
    counts.reset(world);
    const Email changed = sampleMessage(u"n1@A:Work"_s);

    // The later copy of a key replaces the earlier one, as a change to that message would.
    counts.resetEmails(world.emails.toList() + world.emails.toList() + QList<Email>{changed});

    for (qsizetype at = 0; at < world.emails.size(); ++at) {
        if (world.emails.at(at).key() == changed.key())
            world.emails.replace(at, std::make_shared<const Email>(changed));
    }
    compareWithSelectors(counts, world);
    QCOMPARE(counts.unreadNewsletterCount(), 1);
}

void TestMailCounts::offeredTalliesServeTheirOwnListOnly_data()
{
    QTest::addColumn<QString>("published");

    QTest::newRow("the offered list") << u"offered"_s;
    QTest::newRow("a message changed after the offer") << u"changed"_s;
    QTest::newRow("another list of as many messages") << u"other"_s;
}

void TestMailCounts::offeredTalliesServeTheirOwnListOnly()
{
    QFETCH(QString, published);

    MailSelectorInputs world = sampleWorld();
    MailCounts counts;
    counts.reset(world);
    const EmailList offered = sampleMessages({u"w1@A:Work"_s, u"n1@A:Newsletters"_s, u"n2@A:Newsletters"_s, u"o1@B"_s});
    counts.offerTallies(offered, MailCounts::EmailTallies::of(offered));

    world.emails = offered;
    // As long as the offered list, but n1 is now in Work: unread newsletters are 1, not the 2 of
    // the offer.
    if (published == u"changed")
        world.emails.replace(1, std::make_shared<const Email>(sampleMessage(u"n1@A:Work"_s)));
    else if (published == u"other")
        world.emails = sampleMessages({u"w1@A:Work"_s, u"w2@A:Work"_s, u"w3@B:Work"_s, u"o1@B"_s});
    counts.resetEmails(world.emails);
    compareWithSelectors(counts, world);

    // An offer serves one reset: a later reset of the same list counts it afresh.
    world.emails = sampleMessages({u"p1@A:Personal"_s});
    counts.resetEmails(world.emails);
    compareWithSelectors(counts, world);
}

void TestMailCounts::randomChangesStayInStepWithSelectors()
{
    const QStringList categoryChoices{u""_s,       u":"_s,         u":Work"_s,     u":Newsletters"_s,
                                      u":Other"_s, u":Personal"_s, u":Receipts"_s, u":work"_s};
    const QStringList flagChoices{u""_s, u" read"_s, u" out"_s, u" in"_s, u" sent out"_s, u" read in"_s};
    const QStringList accountLetters{u"A"_s, u"B"_s, u"C"_s};
    const QStringList stageNames{u"inbox"_s, u"next"_s, u"waiting"_s, u"done"_s};

    // The fixed seed repeats the sequence on each run of the same build, so the round named in a
    // failure can be reached again.
    QRandomGenerator random(18);
    const auto pick = [&random](const QStringList& choices) { return choices[random.bounded(int(choices.size()))]; };
    // 40 ids in 3 accounts give 120 keys, few enough for changes and removals to hit stored
    // messages often.
    const auto messageKey = [&] { return u"m%1@%2"_s.arg(random.bounded(40)).arg(pick(accountLetters)); };

    MailSelectorInputs world = sampleWorld();
    MailCounts counts;
    counts.reset(world);
    for (int round = 0; round < 3000; ++round) {
        // The roll runs from 0 to 99: 60 values upsert a message, 18 remove one, 4 set the
        // accounts, 4 set the categories, 10 change a task and 4 reload the mail.
        const int roll = random.bounded(100);
        if (roll < 60) {
            apply(Step::upsertMessage, {messageKey() + pick(categoryChoices) + pick(flagChoices)}, world, counts);
        } else if (roll < 78) {
            apply(Step::removeMessage, {messageKey()}, world, counts);
        } else if (roll < 82) {
            QStringList letters;
            for (const QString& letter : accountLetters) {
                if (random.bounded(2) == 0)
                    letters.append(letter);
            }
            apply(Step::accounts, letters, world, counts);
        } else if (roll < 86) {
            // Starts from the standard list again, drops one name and adds one. The result may
            // lack Other, or hold Work twice, as when Personal gives way to Work.
            QStringList names = standardCategories;
            names.removeAt(random.bounded(int(names.size())));
            names.append(pick({u"Receipts"_s, u"Work"_s, u"Other"_s, u"Travel"_s}));
            apply(Step::categories, names, world, counts);
        } else if (roll < 96) {
            const QStringList task{u"t%1"_s.arg(random.bounded(12)), messageKey(), pick(stageNames)};
            apply(roll < 93 ? Step::upsertTask : Step::removeTask, task, world, counts);
        } else {
            // Reloads the same messages in another order. Their keys are unique, so no count may
            // change.
            QList<Email> shuffled = world.emails.toList();
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            world.emails = shuffled;
            counts.resetEmails(world.emails);
        }
        compareWithSelectors(counts, world);
        // The helpers record a failure and return, so without this check the loop would run on and
        // the first bad round would not be named.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(u"counts drifted at round %1"_s.arg(round)));
    }
}

QM_TEST_MAIN(TestMailCounts)

} // namespace tst_mailcounts
#include "tst_mailcounts.moc"
