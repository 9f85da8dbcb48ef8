/*
 * Runs tables of small text-coded inputs through MailSelectors, which works out from plain inputs
 * what to list and count. A label such as x@A:Work read gives a message's id, account, category
 * and flags, and helpers turn such texts into samples. A test takes its row, fills
 * MailSelectorInputs, builds the selectors and compares the results, lists mostly as short labels
 * in order. The displayable, filtered and newsletter lists leave out mail of accounts that are not
 * listed. Tasks and messages are paired by id and account together, as one id may occur in two
 * accounts.
 */
#include "TestMain.h"

#include "state/MailSamples.h"
#include "state/mail/MailSelectors.h"

namespace tst_mailselectors {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Marks "no selection" in the tables' text columns.
const QString none = u"-"_s;

const QStringList standardCategories{u"Work"_s, u"Newsletters"_s, u"Other"_s, u"Personal"_s};

// Sets accounts, messages and the standard categories. Tests that need tasks, filters, exclusions
// or other categories change the result before they build the selectors from it.
MailSelectorInputs inputs(const QStringList& accounts, const QList<Email>& emails)
{
    MailSelectorInputs in;
    in.accounts = sampleAccounts(accounts);
    in.emails = emails;
    in.categories = sampleCategories(standardCategories);
    return in;
}

// Returns the first category of that name, or nothing. A selection has to be a category from the
// inputs themselves, so a row's name is looked up there.
std::optional<EmailCategory> categoryNamed(const QList<EmailCategory>& categories, const QString& name)
{
    for (const EmailCategory& category : categories) {
        if (category.name == name)
            return category;
    }
    return std::nullopt;
}

// A negative number means no stage filter. Other numbers are cast straight back, so rows must pass
// a TaskStage converted to int.
std::optional<TaskStage> stageFilter(int stage)
{
    return stage < 0 ? std::nullopt : std::optional(TaskStage(stage));
}

// The tasks of the filter and pairing tables: C is an account that was removed.
QList<EmailTask> sampleTasks()
{
    // x has a task in both accounts, z has one in B but not in A, and t5 belongs to the removed
    // account. Three tasks are in the inbox: t1, t4 and t5.
    return {sampleTask(u"t1"_s, u"x@A"_s, TaskStage::inbox), sampleTask(u"t2"_s, u"x@B"_s, TaskStage::next),
            sampleTask(u"t3"_s, u"y@A"_s, TaskStage::done), sampleTask(u"t4"_s, u"z@B"_s, TaskStage::inbox),
            sampleTask(u"t5"_s, u"w@C"_s, TaskStage::inbox)};
}

} // namespace

// Qt Test runs the private slots in declared order. It calls a slot ending in _data first, to fill
// the table for the slot of the same name.
class TestMailSelectors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accountsAreActiveByIdInListOrder();
    void otherBucket_data();
    void otherBucket();
    void displayableEmails_data();
    void displayableEmails();
    void categoryCounts_data();
    void categoryCounts();
    void filteredEmails_data();
    void filteredEmails();
    void filteredTasks_data();
    void filteredTasks();
    void newsletters_data();
    void newsletters();
    void taskForMessage_data();
    void taskForMessage();
    void messageForTask_data();
    void messageForTask();
};

void TestMailSelectors::accountsAreActiveByIdInListOrder()
{
    const MailSelectors selectors(inputs({u"B"_s, u"A"_s}, {}));

    // Has the id of the listed account A but another name and token. It must still be active,
    // which shows that the match goes by id and not by the whole account.
    EmailAccount renamed = sampleAccount(u"A"_s);
    renamed.displayName = u"Renamed"_s;
    renamed.accessToken = u"token"_s;
    QVERIFY(selectors.isAccountActive(renamed));
    QVERIFY(!selectors.isAccountActive(sampleAccount(u"C"_s)));
    // B comes before A, as in the inputs, so a selector that sorted the accounts would fail here.
    QCOMPARE(selectors.activeAccounts(), sampleAccounts({u"B"_s, u"A"_s}));
    QVERIFY(MailSelectors(inputs({}, {})).activeAccounts().isEmpty());
}

// A message belongs in the Other bucket unless its category exactly matches the name of a listed
// category that is not Other itself.
void TestMailSelectors::otherBucket_data()
{
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("inOther");

    QTest::addRow("no category") << standardCategories << u"1@A"_s << true;
    QTest::addRow("empty category") << standardCategories << u"1@A:"_s << true;
    QTest::addRow("Other") << standardCategories << u"1@A:Other"_s << true;
    QTest::addRow("deleted category") << standardCategories << u"1@A:Receipts"_s << true;
    QTest::addRow("known category") << standardCategories << u"1@A:Work"_s << false;
    QTest::addRow("names compare case-sensitively") << standardCategories << u"1@A:work"_s << true;
    // The bucket does not need a category named Other to exist: with just Work listed, mail marked
    // Other still belongs in it.
    QTest::addRow("Other without such a category") << QStringList{u"Work"_s} << u"1@A:Other"_s << true;
    QTest::addRow("no categories at all") << QStringList{} << u"1@A:Work"_s << true;
}

void TestMailSelectors::otherBucket()
{
    QFETCH(QStringList, categories);
    QFETCH(QString, message);
    QFETCH(bool, inOther);

    MailSelectorInputs in = inputs({u"A"_s}, {});
    in.categories = sampleCategories(categories);
    const MailSelectors selectors(in);
    const Email email = sampleMessage(message);

    // The test for one message and the filter over a list must agree, so the same message goes
    // through both.
    QCOMPARE(selectors.belongsInOtherBucket(email), inOther);
    QCOMPARE(selectors.emailsInOtherBucket({email}).size(), inOther ? 1 : 0);
}

// Expected labels hold id and account alone, so 2@A in comes back as 2@A.
void TestMailSelectors::displayableEmails_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("expected");

    // A message with no inbox flag counts as being in the inbox. An explicit out is needed to hide
    // it.
    QTest::addRow("inbox state absent or true is shown, false is not")
        << QStringList{u"A"_s} << QStringList{u"1@A"_s, u"2@A in"_s, u"3@A out"_s} << QStringList{u"1@A"_s, u"2@A"_s};
    QTest::addRow("mail of removed accounts is hidden")
        << QStringList{u"A"_s} << QStringList{u"1@C"_s, u"2@A"_s, u"3@B in"_s} << QStringList{u"2@A"_s};
    QTest::addRow("no accounts") << QStringList{} << QStringList{u"1@A"_s, u"2@B"_s} << QStringList{};
    QTest::addRow("order of the list is kept")
        << QStringList{u"B"_s, u"A"_s} << QStringList{u"9@A"_s, u"2@B"_s, u"5@A:Work"_s}
        << QStringList{u"9@A"_s, u"2@B"_s, u"5@A"_s};
    // x@A stays although x@B is out of the inbox and x@C belongs to an account that is not listed,
    // so each copy is judged by itself.
    QTest::addRow("same id in two accounts")
        << QStringList{u"A"_s, u"B"_s} << QStringList{u"x@A"_s, u"x@B out"_s, u"x@C"_s, u"y@B"_s}
        << QStringList{u"x@A"_s, u"y@B"_s};
}

void TestMailSelectors::displayableEmails()
{
    QFETCH(QStringList, accounts);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, expected);

    const MailSelectors selectors(inputs(accounts, sampleMessages(messages)));

    QCOMPARE(keyLabels(selectors.displayableEmails()), expected);
}

void TestMailSelectors::categoryCounts_data()
{
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QStringList>("messages");
    // One count per category, in the order of `categories`.
    QTest::addColumn<QList<int>>("expected");

    QTest::addRow("empty list gives every category a zero")
        << standardCategories << QStringList{} << QList<int>{0, 0, 0, 0};
    QTest::addRow("exact names")
        << standardCategories << QStringList{u"1@A:Work"_s, u"2@A:Work read"_s, u"3@B:Newsletters"_s, u"4@A:Personal"_s}
        << QList<int>{2, 1, 0, 1};
    // Messages 1 to 5 are uncategorised, empty, Other, unlisted or spelt in another case, so Other
    // gets 5. Work gets message 6 alone.
    QTest::addRow("Other counts the whole bucket")
        << standardCategories
        << QStringList{u"1@A"_s, u"2@A:"_s, u"3@A:Other"_s, u"4@A:Receipts"_s, u"5@A:work"_s, u"6@A:Work"_s}
        << QList<int>{1, 0, 5, 0};
    QTest::addRow("a deleted category's mail moves to Other")
        << QStringList{u"Work"_s, u"Other"_s} << QStringList{u"1@A:Personal"_s, u"2@A:Newsletters"_s, u"3@A:Work"_s}
        << QList<int>{1, 2};
    // Both Work entries count messages 1 and 2, so the counts add up to 5 for three messages. Do
    // not rely on their sum as a total.
    QTest::addRow("two categories of one name count alike")
        << QStringList{u"Work"_s, u"Other"_s, u"Work"_s} << QStringList{u"1@A:Work"_s, u"2@B:Work"_s, u"3@A"_s}
        << QList<int>{2, 1, 2};
    // Both messages are in the bucket, but there is no category id to count them under, so Work's
    // zero is the sole entry.
    QTest::addRow("without an Other category the bucket has no entry")
        << QStringList{u"Work"_s} << QStringList{u"1@A"_s, u"2@A:Other"_s} << QList<int>{0};
    // Just account A is listed here, yet messages of B and C count, and so does the one out of the
    // inbox. A caller that wants displayable mail must filter the list first.
    QTest::addRow("every message counts, displayable or not")
        << standardCategories << QStringList{u"1@A:Work out"_s, u"2@C:Work"_s, u"x@A:Work"_s, u"x@B:Work"_s}
        << QList<int>{4, 0, 0, 0};
}

void TestMailSelectors::categoryCounts()
{
    QFETCH(QStringList, categories);
    QFETCH(QStringList, messages);
    QFETCH(QList<int>, expected);

    MailSelectorInputs in = inputs({u"A"_s}, {});
    in.categories = sampleCategories(categories);
    const MailSelectors selectors(in);

    const QHash<QUuid, int> counts = selectors.categoryCounts(sampleMessages(messages));
    // The size check catches entries for ids that are not in the list, which the loop below would
    // miss.
    QCOMPARE(counts.size(), in.categories.size());
    // The default of -1 tells a missing category from one with a count of zero.
    for (qsizetype i = 0; i < in.categories.size(); ++i)
        QCOMPARE(counts.value(in.categories[i].id, -1), expected[i]);
}

void TestMailSelectors::filteredEmails_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("selectedAccount");
    QTest::addColumn<QString>("selectedCategory");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QStringList>("expected");

    const QStringList both{u"A"_s, u"B"_s};
    // Covers listed, unlisted, empty and absent categories. 7@C belongs to an account that is not
    // listed, so it is missing from the expected lists even where Work is selected.
    const QStringList mixed{u"1@A:Work"_s,  u"2@B:Newsletters"_s, u"3@A"_s,      u"4@B:"_s,
                            u"5@A:Other"_s, u"6@B:Receipts"_s,    u"7@C:Work"_s, u"8@A:Personal"_s};

    QTest::addRow("nothing selected keeps every active account's mail")
        << both << mixed << none << none << QStringList{}
        << QStringList{u"1@A"_s, u"2@B"_s, u"3@A"_s, u"4@B"_s, u"5@A"_s, u"6@B"_s, u"8@A"_s};
    // Being out of the inbox hides a message here just when it was also sent: 1@A goes, but 4@A
    // stays. displayableEmails would drop both.
    QTest::addRow("sent mail that left the inbox is dropped, other sent mail stays")
        << both << QStringList{u"1@A sent out"_s, u"2@A sent"_s, u"3@A sent in"_s, u"4@A out"_s} << none << none
        << QStringList{} << QStringList{u"2@A"_s, u"3@A"_s, u"4@A"_s};
    // These exclusions are bare ids, so x hides both x@A and x@B. The newsletter feed excludes by
    // id and account instead.
    QTest::addRow("excluded ids hide the row in every account")
        << both << QStringList{u"x@A"_s, u"x@B"_s, u"y@A"_s} << none << none << QStringList{u"x"_s}
        << QStringList{u"y@A"_s};
    QTest::addRow("selected account narrows")
        << both << mixed << u"B"_s << none << QStringList{} << QStringList{u"2@B"_s, u"4@B"_s, u"6@B"_s};
    // C is selected but not listed, so the selection is ignored and the result is that of no
    // selection, not an empty list.
    QTest::addRow("a removed selected account narrows nothing")
        << both << mixed << u"C"_s << none << QStringList{}
        << QStringList{u"1@A"_s, u"2@B"_s, u"3@A"_s, u"4@B"_s, u"5@A"_s, u"6@B"_s, u"8@A"_s};
    QTest::addRow("Other lists the whole bucket")
        << both << mixed << none << u"Other"_s << QStringList{} << QStringList{u"3@A"_s, u"4@B"_s, u"5@A"_s, u"6@B"_s};
    QTest::addRow("a category never lists uncategorised mail")
        << both << mixed << none << u"Work"_s << QStringList{} << QStringList{u"1@A"_s};
    // 2@B fails on the account, 3@A is excluded and 4@A has another category, so 1@A alone passes
    // the three filters.
    QTest::addRow("account, category and exclusions together")
        << both << QStringList{u"1@A:Work"_s, u"2@B:Work"_s, u"3@A:Work"_s, u"4@A:Personal"_s} << u"A"_s << u"Work"_s
        << QStringList{u"3"_s} << QStringList{u"1@A"_s};
    QTest::addRow("no accounts, nothing at all")
        << QStringList{} << mixed << u"A"_s << u"Other"_s << QStringList{} << QStringList{};
    QTest::addRow("order of the given list is kept")
        << both << QStringList{u"9@B:Work"_s, u"1@A:Work"_s, u"5@B:Work"_s} << none << u"Work"_s << QStringList{}
        << QStringList{u"9@B"_s, u"1@A"_s, u"5@B"_s};
}

void TestMailSelectors::filteredEmails()
{
    QFETCH(QStringList, accounts);
    QFETCH(QStringList, messages);
    QFETCH(QString, selectedAccount);
    QFETCH(QString, selectedCategory);
    QFETCH(QStringList, excluded);
    QFETCH(QStringList, expected);

    const MailSelectorInputs in = inputs(accounts, sampleMessages(messages));
    const MailSelectors selectors(in);
    // The account is built from its letter and not looked up in the inputs, so a row can select an
    // account that is not listed.
    const std::optional<EmailAccount> account = selectedAccount == none ? std::nullopt
                                                                        : std::optional(sampleAccount(selectedAccount));
    const std::optional<EmailCategory> category =
        selectedCategory == none ? std::nullopt : categoryNamed(in.categories, selectedCategory);
    // Guards the table itself: a category name that is not in the inputs would become no
    // selection, and the row would test something else.
    QCOMPARE(category.has_value(), selectedCategory != none);

    const QSet<QString> excludedIds(excluded.cbegin(), excluded.cend());
    QCOMPARE(keyLabels(selectors.filteredEmails(in.emails, account, category, excludedIds)), expected);
}

void TestMailSelectors::filteredTasks_data()
{
    QTest::addColumn<QString>("accountFilter");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QStringList>("expected");

    const int noStage = -1;
    QTest::addRow("no filter keeps every task in order")
        << none << noStage << QStringList{u"t1"_s, u"t2"_s, u"t3"_s, u"t4"_s, u"t5"_s};
    QTest::addRow("account") << u"A"_s << noStage << QStringList{u"t1"_s, u"t3"_s};
    // Unlike mail, tasks of an account that is not listed remain, and its id can still be used as
    // a filter.
    QTest::addRow("removed account") << u"C"_s << noStage << QStringList{u"t5"_s};
    QTest::addRow("stage") << none << int(TaskStage::inbox) << QStringList{u"t1"_s, u"t4"_s, u"t5"_s};
    QTest::addRow("account and stage") << u"B"_s << int(TaskStage::inbox) << QStringList{u"t4"_s};
    QTest::addRow("nothing matches") << u"A"_s << int(TaskStage::waiting) << QStringList{};
}

void TestMailSelectors::filteredTasks()
{
    QFETCH(QString, accountFilter);
    QFETCH(int, stage);
    QFETCH(QStringList, expected);

    MailSelectorInputs in = inputs({u"A"_s, u"B"_s}, {});
    in.tasks = sampleTasks();
    if (accountFilter != none)
        in.taskAccountFilter = sampleAccountId(accountFilter);
    // Both filters are optional and narrow together: with B and inbox, t2 fails on the stage and
    // t1 and t5 on the account, which leaves t4.
    in.selectedTaskStage = stageFilter(stage);
    const MailSelectors selectors(in);

    QCOMPARE(taskNames(selectors.filteredTasks()), expected);
    // The Tasks badge counts the inbox over every account, whatever the filters.
    QCOMPARE(selectors.taskInboxCount(), 3);
}

void TestMailSelectors::newsletters_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QString>("accountFilter");
    QTest::addColumn<QStringList>("expectedFeed");
    QTest::addColumn<int>("expectedUnread");

    const QStringList both{u"A"_s, u"B"_s};
    // With A and B listed, the feed is 1, 2 and 7. 3 is out of the inbox, 4 belongs to C, 5
    // differs by case, and 6 and 8 are no newsletters. 2 is read, so the badge shows 2.
    const QStringList mail{u"1@A:Newsletters"_s,     u"2@B:Newsletters read"_s,
                           u"3@A:Newsletters out"_s, u"4@C:Newsletters"_s,
                           u"5@A:newsletters"_s,     u"6@B:Work"_s,
                           u"7@B:Newsletters in"_s,  u"8@A"_s};

    QTest::addRow("displayable newsletters, unread ones counted")
        << both << mail << QStringList{} << none << QStringList{u"1@A"_s, u"2@B"_s, u"7@B"_s} << 2;
    // 1@A leaves the feed but is still unread, so the badge stays at 2 rather than dropping to 1.
    QTest::addRow("exclusions hide rows but leave the badge")
        << both << mail << QStringList{u"1@A"_s} << none << QStringList{u"2@B"_s, u"7@B"_s} << 2;
    QTest::addRow("account filter narrows the feed, not the badge")
        << both << mail << QStringList{} << u"B"_s << QStringList{u"2@B"_s, u"7@B"_s} << 2;
    // Without A, message 1 is gone from the badge too, and 7@B is the one unread newsletter left.
    QTest::addRow("only listed accounts count")
        << QStringList{u"B"_s} << mail << QStringList{} << none << QStringList{u"2@B"_s, u"7@B"_s} << 1;
    QTest::addRow("no accounts") << QStringList{} << mail << QStringList{} << none << QStringList{} << 0;
    QTest::addRow("same id in two accounts counts twice")
        << both << QStringList{u"x@A:Newsletters"_s, u"x@B:Newsletters"_s} << QStringList{} << u"A"_s
        << QStringList{u"x@A"_s} << 2;
    // The exclusion names id and account, so x@B stays in the feed. The badge ignores exclusions
    // and counts both.
    QTest::addRow("excluding one account's message leaves the other's")
        << both << QStringList{u"x@A:Newsletters"_s, u"x@B:Newsletters"_s} << QStringList{u"x@A"_s} << none
        << QStringList{u"x@B"_s} << 2;
}

void TestMailSelectors::newsletters()
{
    QFETCH(QStringList, accounts);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, excluded);
    QFETCH(QString, accountFilter);
    QFETCH(QStringList, expectedFeed);
    QFETCH(int, expectedUnread);

    MailSelectorInputs in = inputs(accounts, sampleMessages(messages));
    // Splits a label at the @ sign: x@A gives the id x and the account letter A. What follows the
    // sign is taken as the letter, so these labels must carry no category or flags.
    for (const QString& label : excluded)
        in.temporarilyExcludedEmailIds.insert({label.section(u'@', 0, 0), sampleAccountId(label.section(u'@', 1))});
    if (accountFilter != none)
        in.newsletterAccountFilter = sampleAccountId(accountFilter);
    const MailSelectors selectors(in);

    QCOMPARE(keyLabels(selectors.filteredNewsletters()), expectedFeed);
    QCOMPARE(selectors.unreadNewsletterCount(), expectedUnread);
}

void TestMailSelectors::taskForMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expectedTask");

    // The label has a category and the task's message does not, so the pairing must go by key and
    // not by the whole message.
    QTest::addRow("x in A") << u"x@A:Work"_s << u"t1"_s;
    QTest::addRow("x in B, same id, own task") << u"x@B"_s << u"t2"_s;
    QTest::addRow("z in A has none though z in B has one") << u"z@A"_s << none;
    QTest::addRow("unknown message") << u"q@A"_s << none;
}

void TestMailSelectors::taskForMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, expectedTask);

    MailSelectorInputs in = inputs({u"A"_s, u"B"_s}, {});
    in.tasks = sampleTasks();
    // A second task of x@A: the first one in stored order wins.
    in.tasks.append(sampleTask(u"t6"_s, u"x@A"_s, TaskStage::next));
    const MailSelectors selectors(in);
    const Email email = sampleMessage(message);

    const std::optional<EmailTask> task = selectors.taskFor(email);
    // The tables know a task by its action summary, which is where sampleTask's name is read back.
    // No task at all becomes the none mark.
    QCOMPARE(task ? task->actionSummary.value_or(QString()) : none, expectedTask);
    QCOMPARE(selectors.hasTaskFor(email), expectedTask != none);
}

void TestMailSelectors::messageForTask_data()
{
    QTest::addColumn<QString>("taskMessage");
    QTest::addColumn<QString>("expectedMessage");

    // x@A stands earlier in the list, so a search by id alone would return the wrong message.
    QTest::addRow("x in B, though x in A comes first") << u"x@B"_s << u"x@B:Newsletters"_s;
    QTest::addRow("x in A") << u"x@A"_s << u"x@A:Work"_s;
    // y@A is stored twice, first in Personal and then in Work, and the first one is returned.
    QTest::addRow("first of a repeated key") << u"y@A"_s << u"y@A:Personal"_s;
    // emailFor searches the messages as stored, without the account filter that the displayable
    // list applies.
    QTest::addRow("message of a removed account is still found") << u"w@C"_s << u"w@C:"_s;
    // z@B is in the list but z@A is not, and a message of the other account must not stand in for
    // it.
    QTest::addRow("message gone") << u"z@A"_s << none;
}

void TestMailSelectors::messageForTask()
{
    QFETCH(QString, taskMessage);
    QFETCH(QString, expectedMessage);

    const QList<Email> emails =
        sampleMessages({u"x@A:Work"_s, u"z@B"_s, u"x@B:Newsletters"_s, u"y@A:Personal"_s, u"y@A:Work"_s, u"w@C:"_s});
    const MailSelectors selectors(inputs({u"A"_s, u"B"_s}, emails));

    // The task's name and stage play no part in the expected result; the row varies the message
    // alone.
    const std::optional<Email> email = selectors.emailFor(sampleTask(u"t"_s, taskMessage, TaskStage::inbox));
    if (expectedMessage == none)
        QVERIFY(!email);
    else
        QCOMPARE(email, sampleMessage(expectedMessage));
}

QM_TEST_MAIN(TestMailSelectors)

} // namespace tst_mailselectors
#include "tst_mailselectors.moc"
