/*
 * Checks the view model behind the task list: which rows it shows for a search, a stage tab and an
 * account filter, what its row menu offers, and how its commands reach the tasks. A test builds a
 * fresh rig, adds tasks through it, wraps the view model in a List and calls it as the user
 * interface would, with ids passed as text. It then reads the outcome back from the rig's state,
 * the rows model, signal spies or captured log lines, so both sides of a command are seen. Tables
 * of cases come from the matching _data functions. Order matters in several tests: clocks,
 * filters, spies and store refusals are set up at a precise point relative to the action under
 * test.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"
#include "ui/tasks/TaskViewsRig.h"

#include "core/UuidText.h"
#include "models/ActionLearning.h"
#include "models/EmailAccount.h"
#include "models/SecondaryLabel.h"
#include "models/TaskDismissLearning.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageLabels.h"
#include "state/settings/Preferences.h"
#include "ui/tasks/TaskCardPress.h"
#include "ui/tasks/TaskListViewModel.h"
#include "ui/tasks/TaskRowsModel.h"
#include "ui/tasks/TaskSelectionModel.h"
#include "ui/tasks/TaskStageTabsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tst_tasklistviewmodel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The list of the rig, its rows watched by a model tester.
struct List
{
    // The tester is built from model.rows(), so the model has to exist first. Members are
    // initialised in the order they are declared, not in the order of this list, so keep model
    // above tester in the struct.
    explicit List(test::TaskViewsRig& rig)
        : model({rig.hostDependencies(), rig.context().messageLabels(), rig.context().messageActions()})
        , tester(model.rows())
    {
        // The callbacks make the rig write down what a card asks for; the click test reads those
        // entries from rig.requests.
        model.setSelectionCallbacks(rig.recordingCallbacks());
    }

    // Names of the rows as the list shows them now, in row order, after the filters have been
    // applied. Comparing them checks content and order in one go.
    [[nodiscard]] QStringList names() const { return test::taskNames(model.rows()->tasks()); }

    TaskListViewModel model;
    // Built without a failure mode, the tester reports a broken model contract, such as a wrong
    // row count around an insert, as a failure of the running test.
    QAbstractItemModelTester tester;
};

// Builds on the sample message for the key and replaces the three fields that the search cases
// look at. The name is optional because a sender may have an address alone.
Email message(const QString& key, const QString& subject, const std::optional<QString>& name, const QString& address)
{
    Email email = test::sampleMessage(key);
    email.subject = subject;
    email.from.name = name;
    email.from.address = address;
    return email;
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name plus
// _data, running it once per row of that table. Renaming one of a pair without the other breaks
// the link, and QFETCH then finds no data. Tests build their own rig in the function body, so they
// share no state and can run alone.
class TestTaskListViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_data();
    void search();
    void deleteFollowsTheDismissLearningPreference_data();
    void deleteFollowsTheDismissLearningPreference();
    void aLabelEditTouchesOnlyTheTasksMessageAndSurvivesAReload();
    void aPendingClickSurvivesAChangeOfItsTask();
    void stageTabsAndEmptyState_data();
    void stageTabsAndEmptyState();
    void aStageTabChangesOnlyTheStageFilter();
    void rowMenuFollowsTheTask_data();
    void rowMenuFollowsTheTask();
    void menuCommandsGoThroughTheTaskService_data();
    void menuCommandsGoThroughTheTaskService();
    void dueDatesAreTheEndOfTheLocalDay_data();
    void dueDatesAreTheEndOfTheLocalDay();
};

void TestTaskListViewModel::search_data()
{
    // Expected names follow the order in which the test adds its tasks: loaded, snapshot, bare,
    // nosubj.
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("no search: every task") << u""_s << QStringList{u"loaded"_s, u"snapshot"_s, u"bare"_s, u"nosubj"_s};
    QTest::addRow("subject, any letter case") << u"QUARTERLY"_s << QStringList{u"loaded"_s};
    QTest::addRow("a sender with a name is still found by address") << u"ann@corp"_s << QStringList{u"loaded"_s};
    QTest::addRow("sender name") << u"ann lee"_s << QStringList{u"loaded"_s};
    QTest::addRow("snapshot subject of a message gone") << u"invoice"_s << QStringList{u"snapshot"_s};
    QTest::addRow("snapshot address when there is no snapshot name") << u"billing@shop"_s << QStringList{u"bare"_s};
    QTest::addRow("no snapshot subject: never a match, whatever its sender") << u"ghost"_s << QStringList();
    QTest::addRow("a space matches only fields holding one") << u" "_s << QStringList{u"loaded"_s, u"snapshot"_s};
    // The text is the name the fourth task was added under, so an empty result shows that this
    // name takes no part in the search.
    QTest::addRow("the summary is not searched") << u"nosubj"_s << QStringList();
}

void TestTaskListViewModel::search()
{
    QFETCH(QString, search);
    QFETCH(QStringList, expected);

    test::TaskViewsRig rig;
    // Just m1@A is loaded into the mail state. The other three tasks point to messages that are
    // not there, so the search has to fall back on the subject and sender stored in the task
    // itself.
    rig.state().mail()->setEmails({message(u"m1@A"_s, u"Quarterly report"_s, u"Ann Lee"_s, u"ann@corp.example"_s)});
    rig.addTask(u"loaded"_s, u"m1@A"_s);
    TaskState& tasks = *rig.state().tasks();
    // Adds a task and then overwrites the sender and subject kept in it. The changed copy has to
    // go back through updateTask, since editing the returned value alone would leave the state as
    // it was.
    const auto snapshot = [&](const QString& name, const QString& key, const std::optional<QString>& subject,
                              const std::optional<QString>& sender, const std::optional<QString>& address) {
        EmailTask task = rig.addTask(name, key);
        task.emailSubject = subject;
        task.emailSenderName = sender;
        task.emailSenderAddress = address;
        tasks.updateTask(task);
    };
    snapshot(u"snapshot"_s, u"m2@A"_s, u"Invoice due"_s, u"Shop"_s, u"shop@example.com"_s);
    snapshot(u"bare"_s, u"m3@A"_s, u"Order"_s, std::nullopt, u"billing@shop.example"_s);
    snapshot(u"nosubj"_s, u"m4@A"_s, std::nullopt, u"Ghost"_s, u"ghost@example.com"_s);
    List list(rig);

    list.model.setSearchText(search);
    QCOMPARE(list.names(), expected);
}

void TestTaskListViewModel::deleteFollowsTheDismissLearningPreference_data()
{
    QTest::addColumn<TaskDismissLearning>("preference");
    QTest::addColumn<bool>("isAIDetected");
    // The numbers are the alert's buttons as the rows below use them: 0 deletes and learns, 1
    // deletes, 2 cancels. The -1 is never passed on, because those rows do not ask.
    QTest::addColumn<int>("answer"); // to the alert, when it asks: -1 none
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("learned");

    // The preference is alwaysLearn on purpose: even then a task that was not AI detected is
    // deleted without leaving an example.
    QTest::addRow("made by hand: at once, no learning")
        << TaskDismissLearning::alwaysLearn << false << -1 << false << true << false;
    QTest::addRow("always learn") << TaskDismissLearning::alwaysLearn << true << -1 << false << true << true;
    QTest::addRow("never learn") << TaskDismissLearning::neverLearn << true << -1 << false << true << false;
    QTest::addRow("ask: Delete & Learn") << TaskDismissLearning::askEveryTime << true << 0 << true << true << true;
    QTest::addRow("ask: Delete Only") << TaskDismissLearning::askEveryTime << true << 1 << true << true << false;
    QTest::addRow("ask: Cancel keeps the task")
        << TaskDismissLearning::askEveryTime << true << 2 << true << false << false;
}

void TestTaskListViewModel::deleteFollowsTheDismissLearningPreference()
{
    QFETCH(TaskDismissLearning, preference);
    QFETCH(bool, isAIDetected);
    QFETCH(int, answer);
    QFETCH(bool, asks);
    QFETCH(bool, deleted);
    QFETCH(bool, learned);

    test::TaskViewsRig rig;
    rig.state().mail()->setEmails({test::sampleMessage(u"m1@A"_s)});
    rig.state().preferences()->setTaskDismissLearning(preference);
    const EmailTask task = rig.addTask(u"t"_s, u"m1@A"_s, TaskStage::inbox, isAIDetected);
    List list(rig);
    QSignalSpy dialog(&list.model, &TaskListViewModel::showingDismissLearningDialogChanged);

    list.model.deleteTaskRequested(json::uuidText(task.id));
    // When nothing is asked, the request has already run to its end here. When the alert shows,
    // the outcome waits for the answer given next.
    QCOMPARE(list.model.showingDismissLearningDialog(), asks);
    if (asks)
        list.model.answerDismissLearning(answer);
    QVERIFY(!list.model.showingDismissLearningDialog());
    // A negative index means the task has left the state. Cancel must leave it in place with the
    // dialog closed.
    QCOMPARE(rig.state().tasks()->indexOf(task.id) < 0, deleted);
    // Learning is seen as exactly one negative example; the new rig starts with none, so 0 means
    // nothing was taught.
    QCOMPARE(rig.state().preferences()->actionLearning().negativeExamples.size(), learned ? 1 : 0);
}

void TestTaskListViewModel::aLabelEditTouchesOnlyTheTasksMessageAndSurvivesAReload()
{
    test::TaskViewsRig rig;
    AppState& state = rig.state();
    state.accounts()->setAccounts(test::sampleAccounts({u"A"_s, u"B"_s}));
    // Both messages have the id "same" and differ in their account alone. An edit that looked a
    // message up by id without the account could hit the wrong one.
    const QList<Email> emails{test::StoreFixture::email(u"same"_s, test::sampleAccountId(u"A"_s)),
                              test::StoreFixture::email(u"same"_s, test::sampleAccountId(u"B"_s))};
    // The messages go into the database as well as into the state, because the end of the test
    // empties the state and loads them again from there.
    rig.context().databaseService().saveBatch(emails);
    state.mail()->setEmails(emails);
    const EmailTask task = rig.addTask(u"t"_s, u"same@B"_s);
    List list(rig);
    QSignalSpy requested(&list.model, &TaskListViewModel::editLabelsRequested);

    QVERIFY(list.model.editLabels(json::uuidText(task.id)));
    QCOMPARE(requested.size(), 1);
    // The second argument of the first signal is the account as text. It is handed back to
    // applyLabels below, the same round trip a label editor would make.
    const QString accountB = requested.at(0).at(1).toString();
    QCOMPARE(QUuid(accountB), test::sampleAccountId(u"B"_s));
    // Starts after the editor was requested, so the single log line counted below comes from
    // applying the labels.
    test::LogCapture log;
    list.model.applyLabels(u"same"_s, accountB, {enumToString(SecondaryLabel::finance)}, {});
    QCOMPARE(log.messagesStartingWith(u"Updated labels for task email"_s, u"ui"_s).size(), 1);

    // Looks the message up afresh by id and account on each call, so the same helper works before
    // and after the reload, when positions may have changed. The message must be present, as the
    // index goes straight into at().
    const auto labelsOf = [&](const QString& letter) {
        const MailState& mail = *state.mail();
        return mail.emails().at(mail.indexOf(u"same"_s, test::sampleAccountId(letter))).secondaryLabels;
    };
    QCOMPARE(labelsOf(u"A"_s), QList<SecondaryLabel>());
    QCOMPARE(labelsOf(u"B"_s), QList<SecondaryLabel>{SecondaryLabel::finance});

    // With the state emptied, labels found after the load can only have come from the database.
    // This tells a saved edit from one that was made in memory alone.
    state.mail()->setEmails({});
    test::waitForTask(state.mail()->loadEmailsFromDatabase(true));
    QCOMPARE(labelsOf(u"A"_s), QList<SecondaryLabel>());
    QCOMPARE(labelsOf(u"B"_s), QList<SecondaryLabel>{SecondaryLabel::finance});
}

void TestTaskListViewModel::aPendingClickSurvivesAChangeOfItsTask()
{
    test::TaskViewsRig rig;
    const EmailTask first = rig.addTask(u"first"_s, u"m1@A"_s);
    rig.addTask(u"second"_s, u"m2@A"_s);
    List list(rig);
    // Created after the list is built, so resets during construction are not counted. Changes to
    // tasks must reach the rows as updates and inserts, because a reset would make the view drop
    // its cards.
    QSignalSpy resets(list.model.rows(), &QAbstractItemModel::modelReset);
    TaskCardPress press(rig.sleeper.sleeper());

    // A first tap is held back until the sleeper elapses. The priority change and the new task
    // below fall into that gap, and elapse() then lets the held click go through.
    press.handleTap(Qt::NoModifier, list.model.cardCallbacks(first.id));
    TaskState& tasks = *rig.state().tasks();
    rig.context().taskService().updatePriority(first.id, TaskPriority::urgent, tasks);
    rig.addTask(u"third"_s, u"m3@A"_s);
    rig.elapse();

    QCOMPARE(resets.size(), 0);
    QCOMPARE(list.names(), (QStringList{u"first"_s, u"second"_s, u"third"_s}));
    // Exactly one request, still for the task that was clicked, shows that the click was neither
    // lost, doubled nor moved to another row.
    QCOMPARE(rig.requests, QStringList{u"single first"_s});
}

// Six tasks: of account A two in Inbox, one in Next, one Done; of account B
// one in Waiting and one in Inbox. Searches for "nothing" match none.
void TestTaskListViewModel::stageTabsAndEmptyState_data()
{
    QTest::addColumn<bool>("noTasks");
    QTest::addColumn<QString>("account"); // filter letter, "" for none
    QTest::addColumn<int>("tab");         // 0 All, 1 Inbox ... 4 Someday
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("badges");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hint");

    // Order is All, Inbox, Next, Waiting, Someday. The stages add up to 3 + 1 + 1 + 0 = 5; the
    // sixth task is done, which has no tab of its own and is counted under All alone.
    const QList<int> allAccounts{6, 3, 1, 1, 0};
    // With the filter on A the stage counts shrink to that account, while All stays at 6. The rows
    // under All do follow the filter, so the next case shows 4 rows beside a badge of 6.
    const QList<int> accountA{6, 2, 1, 0, 0};
    QTest::addRow("every account under All, done included")
        << false << u""_s << 0 << u""_s << allAccounts << 6 << u""_s << false;
    QTest::addRow("account A under All") << false << u"A"_s << 0 << u""_s << accountA << 4 << u""_s << false;
    QTest::addRow("account A under Inbox: only its own")
        << false << u"A"_s << 1 << u""_s << accountA << 2 << u""_s << false;
    QTest::addRow("account A under Waiting")
        << false << u"A"_s << 3 << u""_s << accountA << 0 << u"No tasks in Waiting"_s << false;
    QTest::addRow("an account without tasks: All still counts all")
        << false << u"C"_s << 0 << u""_s << QList<int>{6, 0, 0, 0, 0} << 0 << u"No tasks to display"_s << false;
    QTest::addRow("a search matching nothing under All")
        << false << u""_s << 0 << u"nothing"_s << allAccounts << 0 << u"No matching tasks"_s << false;
    // Under a stage tab the message names the stage, even though the search is what emptied the
    // list. The search wording appears under All.
    QTest::addRow("a search matching nothing under Inbox")
        << false << u""_s << 1 << u"nothing"_s << allAccounts << 0 << u"No tasks in Inbox"_s << false;
    // Account, tab and search are all set here to show that having no tasks at all takes
    // precedence over them, both in the message and in the hint.
    QTest::addRow("no tasks at all") << true << u"A"_s << 2 << u"nothing"_s << QList<int>{0, 0, 0, 0, 0} << 0
                                     << u"No tasks yet"_s << true;
}

void TestTaskListViewModel::stageTabsAndEmptyState()
{
    QFETCH(bool, noTasks);
    QFETCH(QString, account);
    QFETCH(int, tab);
    QFETCH(QString, search);
    QFETCH(QList<int>, badges);
    QFETCH(int, rows);
    QFETCH(QString, message);
    QFETCH(bool, hint);

    test::TaskViewsRig rig;
    if (!noTasks) {
        rig.addTask(u"a1"_s, u"m1@A"_s);
        rig.addTask(u"a2"_s, u"m2@A"_s);
        rig.addTask(u"a3"_s, u"m3@A"_s, TaskStage::next);
        rig.addTask(u"a4"_s, u"m4@A"_s, TaskStage::done);
        rig.addTask(u"b1"_s, u"m1@B"_s, TaskStage::waiting);
        rig.addTask(u"b2"_s, u"m2@B"_s);
    }
    List list(rig);
    TaskStageTabsModel& tabs = *list.model.stageTabs();
    QAbstractItemModelTester tester(&tabs);
    TaskState& tasks = *rig.state().tasks();
    // An empty letter leaves the filter unset, which differs from filtering by an account that has
    // no tasks, as the case with C does.
    if (!account.isEmpty())
        tasks.setTaskAccountFilter(test::sampleAccountId(account));
    tabs.choose(tab);
    list.model.setSearchText(search);

    QList<int> shown;
    QStringList labels;
    for (int row = 0; row < tabs.rowCount(); ++row) {
        const QModelIndex index = tabs.index(row);
        shown.append(index.data(TaskStageTabsModel::CountRole).toInt());
        labels.append(index.data(TaskStageTabsModel::LabelRole).toString());
        // Checked on each tab, so exactly the chosen one may be selected and the previous choice
        // must have been cleared.
        QCOMPARE(index.data(TaskStageTabsModel::IsSelectedRole).toBool(), row == tab);
    }
    QCOMPARE(labels, (QStringList{u"All"_s, u"Inbox"_s, u"Next"_s, u"Waiting"_s, u"Someday"_s}));
    QCOMPARE(shown, badges);
    QCOMPARE(list.model.rows()->count(), rows);
    // The message and the hint matter just for an empty list; for cases with rows these columns
    // are placeholders and are not compared.
    if (rows == 0) {
        QCOMPARE(list.model.emptyStateMessage(), message);
        QCOMPARE(list.model.hasNoTasks(), hint);
    }
}

void TestTaskListViewModel::aStageTabChangesOnlyTheStageFilter()
{
    test::TaskViewsRig rig;
    const EmailTask inbox = rig.addTask(u"inbox"_s, u"m1@A"_s);
    rig.addTask(u"waiting"_s, u"m2@A"_s, TaskStage::waiting);
    List list(rig);
    TaskSelectionModel selection(*rig.state().tasks());
    list.model.setSelection(&selection);
    // Inbox is chosen before selectAll so that the selection holds the inbox task alone. Under All
    // it would hold both ids and the comparison below would fail.
    list.model.stageTabs()->choose(1);
    list.model.selectAll();
    selection.setFocusedTaskId(inbox.id);
    // Set up after the first choose, so that only the switch from Inbox to Waiting is counted.
    QSignalSpy countChanges(list.model.stageTabs(), &QAbstractItemModel::dataChanged);

    list.model.stageTabs()->choose(3);

    QCOMPARE(rig.state().tasks()->selectedTaskStage(), TaskStage::waiting);
    QCOMPARE(list.names(), QStringList{u"waiting"_s});
    // The inbox task is no longer in the visible rows, yet it stays selected and focused:
    // switching tabs must not trim the selection to what is shown.
    QCOMPARE(selection.selectedTaskIds(), QSet<QUuid>{inbox.id});
    QCOMPARE(selection.focusedTaskId(), inbox.id);
    // The Inbox tab and the Waiting tab change their look; the counts stay.
    QCOMPARE(countChanges.size(), 2);
}

void TestTaskListViewModel::rowMenuFollowsTheTask_data()
{
    QTest::addColumn<TaskStage>("stage");
    QTest::addColumn<bool>("isAIDetected");
    QTest::addColumn<bool>("hasDueDate");
    QTest::addColumn<QStringList>("moveTargets");
    QTest::addColumn<QStringList>("dueDates");
    QTest::addColumn<bool>("canComplete");

    const QStringList plainDue{u"Today"_s, u"Tomorrow"_s, u"Next Week"_s};
    const QStringList withClear = plainDue + QStringList{u"Clear Due Date"_s};
    // The move targets leave out the stage the task is in and keep the fixed order of the others,
    // with Done last.
    QTest::addRow("inbox, made by hand, no due date")
        << TaskStage::inbox << false << false << QStringList{u"Next"_s, u"Waiting"_s, u"Someday"_s, u"Done"_s}
        << plainDue << true;
    QTest::addRow("waiting, proposed by the model, due")
        << TaskStage::waiting << true << true << QStringList{u"Inbox"_s, u"Next"_s, u"Someday"_s, u"Done"_s}
        << withClear << true;
    QTest::addRow("done: no Complete") << TaskStage::done << true << false
                                       << QStringList{u"Inbox"_s, u"Next"_s, u"Waiting"_s, u"Someday"_s} << plainDue
                                       << false;
}

void TestTaskListViewModel::rowMenuFollowsTheTask()
{
    QFETCH(TaskStage, stage);
    QFETCH(bool, isAIDetected);
    QFETCH(bool, hasDueDate);
    QFETCH(QStringList, moveTargets);
    QFETCH(QStringList, dueDates);
    QFETCH(bool, canComplete);

    test::TaskViewsRig rig;
    const EmailTask task = rig.addTask(u"t"_s, u"m1@A"_s, stage, isAIDetected);
    TaskService& service = rig.context().taskService();
    // Set to high so that exactly one entry, the fourth, is marked as current in the priorities
    // below.
    service.updatePriority(task.id, TaskPriority::high, *rig.state().tasks());
    if (hasDueDate)
        service.updateDueDate(task.id, test::TestAppContext::start, *rig.state().tasks());
    List list(rig);

    const QVariantMap menu = list.model.rowMenu(json::uuidText(task.id));
    // Collects one key from each entry of a submenu as text. Booleans turn into "true" or "false",
    // and a missing key gives an empty string, so a renamed key shows up as a failed comparison.
    const auto field = [&menu](const QString& submenu, const QString& key) {
        QStringList values;
        for (const QVariant& item : menu.value(submenu).toList())
            values.append(item.toMap().value(key).toString());
        return values;
    };
    QCOMPARE(field(u"moveTargets"_s, u"title"_s), moveTargets);
    QCOMPARE(field(u"priorities"_s, u"title"_s),
             (QStringList{u"None"_s, u"Low"_s, u"Medium"_s, u"High"_s, u"Urgent"_s}));
    QCOMPARE(field(u"priorities"_s, u"symbol"_s),
             (QStringList{u"minus"_s, u"arrow.down"_s, u"equal"_s, u"arrow.up"_s, u"exclamationmark.2"_s}));
    QCOMPARE(field(u"priorities"_s, u"isCurrent"_s),
             (QStringList{u"false"_s, u"false"_s, u"false"_s, u"true"_s, u"false"_s}));
    QCOMPARE(field(u"dueDates"_s, u"title"_s), dueDates);
    QCOMPARE(menu.value(u"canComplete"_s).toBool(), canComplete);
    QCOMPARE(menu.value(u"canDismiss"_s).toBool(), isAIDetected);
    QCOMPARE(menu.value(u"dismissHelp"_s).toString(),
             u"Remove this task and teach the AI not to flag similar emails as actionable"_s);
    // Text that is not a task id gives an empty menu, not one with default entries.
    QVERIFY(list.model.rowMenu(u"not a task"_s).isEmpty());
}

void TestTaskListViewModel::menuCommandsGoThroughTheTaskService_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("failure");

    // Runs the four commands twice, giving eight rows. The failure text is the start of the
    // expected log line; in the accepted runs it must not appear.
    for (const bool refused : {false, true}) {
        const char* suffix = refused ? ", refused by the store" : "";
        QTest::addRow("move to Waiting%s", suffix) << u"move"_s << refused << u"Failed to move task: "_s;
        QTest::addRow("the current priority again%s", suffix)
            << u"priority"_s << refused << u"Failed to update task priority: "_s;
        QTest::addRow("clear the due date%s", suffix)
            << u"clear due"_s << refused << u"Failed to update task due date: "_s;
        QTest::addRow("complete%s", suffix) << u"complete"_s << refused << u"Failed to complete task: "_s;
    }
}

void TestTaskListViewModel::menuCommandsGoThroughTheTaskService()
{
    QFETCH(QString, command);
    QFETCH(bool, refused);
    QFETCH(QString, failure);

    test::TaskViewsRig rig;
    rig.state().mail()->setEmails({test::sampleMessage(u"m1@A"_s)});
    TaskState& tasks = *rig.state().tasks();
    const EmailTask created = rig.addTask(u"t"_s, u"m1@A"_s, TaskStage::next);
    rig.context().taskService().updatePriority(created.id, TaskPriority::high, tasks);
    rig.context().taskService().updateDueDate(created.id, test::TestAppContext::start, tasks);
    // Read back from the state, because the value returned by addTask predates the priority and
    // due date set since. The refused cases compare against this full copy.
    const EmailTask before = tasks.tasks().at(tasks.indexOf(created.id));
    // Moves time on so that a change made by the command gets a later modifiedDate than the setup
    // did. Otherwise the comparison with > below could not hold.
    rig.app.clock.advance(60);
    List list(rig);
    // Must come after the setup, whose own updates have to be stored. From here the store turns
    // down updates of task rows.
    if (refused)
        rig.refuseTaskRows(u"UPDATE"_s, u"1"_s);
    test::LogCapture log;

    const QString id = json::uuidText(before.id);
    if (command == u"move"_s)
        list.model.moveTask(id, intValue(TaskStage::waiting));
    else if (command == u"priority"_s)
        list.model.updatePriority(id, rawValue(TaskPriority::high));
    else if (command == u"clear due"_s)
        list.model.updateDueDate(id, int(TaskListMenu::DueDateChoice::clear));
    else
        list.model.completeTask(id);

    const EmailTask after = tasks.tasks().at(tasks.indexOf(before.id));
    QCOMPARE(log.messagesStartingWith(failure, u"ui"_s).size(), refused ? 1 : 0);
    if (refused) {
        // Comparing the whole JSON shows that no field changed, the modification date included, so
        // the state does not run ahead of the store.
        QCOMPARE(after.toJson(), before.toJson());
        return;
    }
    // For setting the same priority again this is the telling check: the value stays high, and the
    // later date shows that the command was carried out and not skipped as a non-change.
    QVERIFY(after.modifiedDate > before.modifiedDate);
    if (command == u"move"_s) {
        QCOMPARE(after.stage, TaskStage::waiting);
        QCOMPARE(after.waitingFor, std::nullopt);
        QCOMPARE(after.waitingForEmail, std::nullopt);
    } else if (command == u"priority"_s) {
        QCOMPARE(after.priority, TaskPriority::high);
    } else if (command == u"clear due"_s) {
        QCOMPARE(after.dueDate, std::nullopt);
    } else {
        QCOMPARE(after.stage, TaskStage::done);
    }
}

void TestTaskListViewModel::dueDatesAreTheEndOfTheLocalDay_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("today");
    QTest::addColumn<QDateTime>("tomorrow");
    QTest::addColumn<QDateTime>("nextWeek");

    const auto utc = [](int month, int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute, second), QTimeZone::utc());
    };
    // Berlin: clocks go forward on 29 March 2026 and back on 25 October.
    QTest::addRow("the evening before clocks go forward")
        << utc(3, 28, 22, 30) << utc(3, 28, 22, 59, 59) << utc(3, 29, 21, 59, 59) << utc(4, 4, 21, 59, 59);
    // It is 01:30 local time, half an hour before the change. The day starts at UTC+1 and ends at
    // UTC+2, so its end must use the offset valid then, not the one valid now.
    QTest::addRow("the night they go forward")
        << utc(3, 29, 0, 30) << utc(3, 29, 21, 59, 59) << utc(3, 30, 21, 59, 59) << utc(4, 5, 21, 59, 59);
    // The reverse case: 23:30 local time at UTC+2. The following day has 25 hours, so its end
    // moves from 21:59:59 to 22:59:59 UTC.
    QTest::addRow("the evening before they go back")
        << utc(10, 24, 21, 30) << utc(10, 24, 21, 59, 59) << utc(10, 25, 22, 59, 59) << utc(10, 31, 22, 59, 59);
}

void TestTaskListViewModel::dueDatesAreTheEndOfTheLocalDay()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, today);
    QFETCH(QDateTime, tomorrow);
    QFETCH(QDateTime, nextWeek);

    const QTimeZone berlin("Europe/Berlin");
    // The zone comes from the time zone data of the platform. Without it the dates below would
    // fail in a confusing way, so the test stops here.
    QVERIFY(berlin.isValid());
    test::TaskViewsRig rig;
    rig.app.clock.set(now);
    const EmailTask task = rig.addTask(u"t"_s, u"m1@A"_s);
    // Built directly and not through List, because the zone is passed in as a fourth value. The
    // results then do not depend on the time zone of the machine running the test.
    TaskListViewModel model(
        {rig.hostDependencies(), rig.context().messageLabels(), rig.context().messageActions(), berlin});
    using Choice = TaskListMenu::DueDateChoice;

    // QDateTime compares points in time, so the expected UTC values match results expressed in
    // Berlin time.
    QCOMPARE(model.dueDateFor(Choice::today), today);
    QCOMPARE(model.dueDateFor(Choice::tomorrow), tomorrow);
    QCOMPARE(model.dueDateFor(Choice::nextWeek), nextWeek);
    QCOMPARE(model.dueDateFor(Choice::clear), std::nullopt);

    // Due today: not overdue at 23:00 that evening, overdue at midnight.
    model.updateDueDate(json::uuidText(task.id), int(Choice::today));
    TaskState& tasks = *rig.state().tasks();
    const EmailTask due = tasks.tasks().at(tasks.indexOf(task.id));
    QCOMPARE(due.dueDate, today);
    // The expected value is in UTC, so it is converted first to take the calendar date as seen in
    // Berlin.
    rig.app.clock.set(QDateTime(today.toTimeZone(berlin).date(), QTime(23, 0), berlin));
    QVERIFY(!due.isOverdue(rig.app.clock.clock()));
    // The due date is the last second of the day, 23:59:59, so one second more is local midnight.
    // The same copy of the task is judged at both times; only the clock has moved.
    rig.app.clock.set(today.addSecs(1));
    QVERIFY(due.isOverdue(rig.app.clock.clock()));
}

QM_TEST_MAIN(TestTaskListViewModel)

} // namespace tst_tasklistviewmodel

#include "tst_tasklistviewmodel.moc"
