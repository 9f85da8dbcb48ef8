/*
 * Checks the bulk delete, spam, recategorise and re-assess actions on selected tasks, following
 * them into the store, the loaded mail, the learning examples and the fake servers. A test builds
 * a BulkRig, fills it with messages and tasks, selects some and starts an action; where the action
 * runs on, it waits for the end signal before reading results. Deletes work in the store on a
 * worker and reach the board through the event loop. The race tests therefore hold the loop still,
 * or act inside a change signal, to hit the moment between the two.
 */
#include "TestMain.h"
#include "log/LogCapture.h"
#include "state/BulkOperationRig.h"
#include "state/MailSamples.h"
#include "ui/tasks/TaskViewsRig.h"

#include "core/UuidText.h"
#include "models/ActionLearning.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "services/store/PersistentContainer.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailSelectorInputs.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskBulkActions.h"
#include "ui/tasks/TaskSelectionModel.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

namespace tst_taskbulkactions {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The tab's bulk actions over the program's graph on fakes (a real store
// file, Graph and Gmail on their fake servers) with an Office 365 and a Gmail
// account and the real bulk service waiting for its retries in virtual time.
struct BulkRig
{
    // The body runs after the members below are built, so the accounts are listed once the bulk
    // service, the selection and the actions are in place.
    BulkRig() { state().accounts()->setAccounts({office, gmail}); }

    [[nodiscard]] AppContext& context() { return views.context(); }
    [[nodiscard]] AppState& state() { return views.state(); }
    [[nodiscard]] TaskState& tasks() { return *state().tasks(); }
    [[nodiscard]] MailState& mail() { return *state().mail(); }

    // Stores and loads the messages, as a started program has them.
    void loadMail(const QList<Email>& emails)
    {
        // Each message goes into the store as well as the loaded mail, so that a test can follow
        // its removal from both.
        for (const Email& email : emails)
            context().databaseService().saveEmail(email);
        // Appends to what is already loaded, so a test may call this more than once, and messages
        // loaded earlier stay in front.
        mail().setEmails(mail().emails().toList() + emails);
    }

    // The message id doubles as the task's name, so lists of task names read like lists of message
    // ids. The message need not be stored or loaded: a task added this way alone stands for one
    // whose message is gone.
    EmailTask addTask(const Email& email, bool isAIDetected = false)
    {
        return context().taskService().createTask(email, false, isAIDetected, email.id, tasks());
    }

    // Tasks of `count` new Office 365 messages "<prefix>0"…, all selected.
    QList<EmailTask> addSelectedTasks(const QString& prefix, int count)
    {
        QList<EmailTask> chosen;
        // Unlike loadSelected, this neither stores nor loads the messages. That is enough for a
        // delete without learning, and it is the very case needed for a spam run that finds no
        // message.
        for (const Email& email : BulkOperationRig::messages(prefix, count, office))
            chosen.append(addTask(email));
        select(chosen);
        return chosen;
    }

    // Stores and loads the messages, each with a task, all selected.
    QList<EmailTask> loadSelected(const QList<Email>& emails)
    {
        // All messages are loaded before the first task is added, and the tasks follow in the same
        // order, so the task at an index belongs to the message at that index.
        loadMail(emails);
        QList<EmailTask> chosen;
        for (const Email& email : emails)
            chosen.append(addTask(email));
        select(chosen);
        return chosen;
    }

    // Selects the tasks, the last of them chosen last and the range anchor.
    void select(const QList<EmailTask>& chosen)
    {
        QSet<QUuid> ids;
        for (const EmailTask& task : chosen)
            ids.insert(task.id);
        selection.setSelectedTaskIds(ids);
        // An empty list has no last element to read, so it clears the last selected id, and with
        // it the anchor that the next line takes from there.
        selection.setLastSelectedTaskId(chosen.isEmpty() ? std::nullopt : std::optional(chosen.constLast().id));
        selection.setRangeSelectionAnchor(selection.lastSelectedTaskId());
    }

    // What the board shows, while storedTaskNames reads the rows afresh. A test compares both,
    // because a delete changes the store first and the board later.
    [[nodiscard]] QStringList taskNames() { return test::taskNames(tasks().tasks()); }
    [[nodiscard]] QStringList storedTaskNames()
    {
        return test::taskNames(context().taskDatabaseService().fetchAllTasks());
    }
    // Starts `count` deletes of the selection, none of which ends within its
    // call: the store takes no write until all have started. (A worker quick
    // enough would otherwise end a run before the main thread awaits it.)
    void startDeletes(int count)
    {
        // SQLite lets one writer in at a time, so deletes begun on a worker wait behind this
        // transaction. It ends when the function returns, and the waiting deletes then go ahead.
        const SqliteTransaction busy(context().databaseService().persistentContainer().connection());
        for (int started = 0; started < count; ++started)
            actions.performBulkDelete(false);
    }
    // Waits, without giving the event loop a turn, until the store no longer
    // holds the task: a delete running on a worker has reached it, and the
    // board has not heard of it yet.
    [[nodiscard]] bool storeLoses(const QUuid& id)
    {
        // The limit turns a delete that never arrives into a failed check instead of a test that
        // hangs.
        const QDeadlineTimer deadline(10s);
        while (!deadline.hasExpired()) {
            const QList<EmailTask> stored = context().taskDatabaseService().fetchAllTasks();
            // This also holds for an empty list, so a store without any tasks left counts as
            // having lost the id.
            if (std::none_of(stored.cbegin(), stored.cend(), [&id](const EmailTask& task) { return task.id == id; }))
                return true;
            // A plain sleep keeps the event loop still. QTest's own waiting macros would process
            // events and could let the board hear of the delete, which would close the gap the
            // caller wants to test.
            QThread::msleep(1);
        }
        return false;
    }
    // "<id>@office" or "<id>@gmail" of each loaded message.
    [[nodiscard]] QStringList loadedKeys()
    {
        QStringList keys;
        // The same message id can occur in both accounts, so the account is added to tell the
        // copies apart.
        for (const Email& email : mail().emails())
            keys.append(email.id + (email.providerAccountId == office.id ? u"@office"_s : u"@gmail"_s));
        return keys;
    }
    // Asked per account, because a message with the same id may be stored for the other one.
    [[nodiscard]] QSet<QString> stored(const EmailAccount& account)
    {
        return context().databaseService().fetchEmailIds(account.id);
    }
    // Looks for the message's key, not its id alone, so the x0 of one account can be hidden while
    // the x0 of the other still shows.
    [[nodiscard]] bool hidden(const Email& email) { return mail().temporarilyExcludedEmailIds().contains(email.key()); }
    [[nodiscard]] QStringList alertTexts() const
    {
        // The text is the first argument of the alert signal, so the list holds the texts in the
        // order they were raised.
        QStringList texts;
        for (const QList<QVariant>& alert : alerts)
            texts.append(alert.at(0).toString());
        return texts;
    }

    // Every Graph move of the listed ids answers `status`, `times` over.
    void refuseMoves(const QStringList& ids, int times, int status)
    {
        // The ids are joined into one pattern, such as (o0|o1), and occurrences are counted for
        // the pattern, not for each id. Two ids refused 4 times each therefore need the
        // occurrences 1 to 8.
        const QString pattern = u"/v1\\.0/me/messages/(%1)/move"_s.arg(ids.join(u'|'));
        for (int occurrence = 1; occurrence <= ids.size() * times; ++occurrence)
            views.app.graph.failRequest(pattern, occurrence, FakeGraphServer::error(status, u"Refused"_s, u"No."_s),
                                        "POST");
    }
    // The message ids the Graph batches carried, in order.
    [[nodiscard]] QStringList movedIds()
    {
        QStringList ids;
        // Counted from the right, section -1 of ".../messages/x0/move" is "move" and section -2 is
        // the message id "x0".
        for (const RecordedRequest& request : views.app.graph.batchRequests())
            ids.append(request.path.section(u'/', -2, -2));
        return ids;
    }

    // Declared first, so it is built before the members below, which take their parts from its
    // graph, and destroyed after them.
    TaskViewsRig views;
    // The accounts are copied out of temporary rigs, which are gone once these members are set.
    EmailAccount office = MailServiceRig().office365Account();
    EmailAccount gmail = MailServiceRig().gmailAccount();
    // Keeps a list of the waits asked of it, which a test can compare with the expected pauses
    // between retries.
    RecordingSleeper waits{views.app.clock};
    BulkOperationService bulk{{*state().mail(), *state().accounts(), *state().processing()},
                              {context().bulkOperationDatabaseService(), context().emailFetchService(),
                               context().refreshTokenPersistence(), context().authErrorTriage(), waits.sleeper(),
                               views.app.clock.clock()}};
    TaskSelectionModel selection{tasks()};
    // Takes the program's own dependencies and swaps one of them, the bulk service, for the one
    // above with its recorded waits. The initialiser is positional, so it has to follow the order
    // of the fields in Dependencies.
    TaskBulkActions actions{[this] {
        TaskBulkActions::Dependencies deps = TaskBulkActions::dependenciesOf(context());
        return TaskBulkActions::Dependencies{
            deps.tasks,       deps.mail, deps.accounts, deps.processing,       deps.preferences,
            deps.taskService, bulk,      deps.database, deps.recategorisation, deps.reassessment};
                            }(),
                            selection};
    // Both spies come after the actions they listen to and are in place before a test starts
    // anything, so they also record a run that ends within the call that started it.
    QSignalSpy finished{&actions, &TaskBulkActions::runFinished};
    QSignalSpy alerts{&actions, &TaskBulkActions::errorAlertRaised};
};

// The text for a selection without detected tasks; the argument is the count with its noun, such
// as "1 task" or "3 tasks".
QString plainDeleteMessage(const QString& tasks)
{
    return u"Are you sure you want to delete "_s + tasks + u"? This cannot be undone."_s;
}

// Gives "text/role" for each button in display order. The order matters because answerDeleteAlert
// takes a button by its index.
QStringList buttonTexts(const QVariantList& buttons)
{
    QStringList texts;
    for (const QVariant& button : buttons)
        texts.append(button.toMap().value(u"text"_s).toString() + u"/"_s + button.toMap().value(u"role"_s).toString());
    return texts;
}

} // namespace

// Each test builds its own BulkRig, so no store, mail or selection carries over from one to the
// next. A slot ending in _data supplies rows for the slot of the same name, which QtTest runs once
// per row.
class TestTaskBulkActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogTextsFollowTheSelection_data();
    void dialogTextsFollowTheSelection();
    void deleteLeavesTheBoardInOneChange();
    void aDeleteRunOutlivesTheTab();
    void deleteRacingASyncKeepsWhatTheSyncDid();
    void twoDeletesOfOneSelectionDeleteEachTaskOnce();
    void deleteLearnsOnlyFromDetectedTasks_data();
    void deleteLearnsOnlyFromDetectedTasks();
    void deleteFailuresAreSummed_data();
    void deleteFailuresAreSummed();
    void idsWithoutTasks_data();
    void idsWithoutTasks();
    void spamMovesOnlyTheTasksCopies();
    void spamOfEveryMessageLogsAndKeepsTheRenewedAccount();
    void spamWithoutAnyMessageFailsEveryTask();
    void spamNeedingSignInPromptsInsteadOfAnAlert();
    void spamFailuresOfferedForResumeShowNothing_data();
    void spamFailuresOfferedForResumeShowNothing();
    void spamOfManyMessagesWhileASyncLands();
    void countsAfterASpamRunEqualARecount();
    void spamWithARefusedDeleteKeepsTheOthers_data();
    void spamWithARefusedDeleteKeepsTheOthers();
    void recategoriseFollowsTheTasksCategory();
    void reassessQueuesTheMessagesAndClears_data();
    void reassessQueuesTheMessagesAndClears();
};

// The first three columns say how many ordinary tasks, detected tasks and ids without a task make
// up the selection; the others give the texts expected for it.
void TestTaskBulkActions::dialogTextsFollowTheSelection_data()
{
    QTest::addColumn<int>("plain");
    QTest::addColumn<int>("detected");
    QTest::addColumn<int>("stale");
    QTest::addColumn<QString>("deleteMessage");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("taskEmails");

    // The order fixes the indexes that deleteLearnsOnlyFromDetectedTasks uses: 0 deletes and
    // learns, 1 only deletes, and the last one cancels.
    const QStringList learnButtons{u"Delete & Learn (Teach AI)/destructive"_s, u"Delete Only/destructive"_s,
                                   u"Cancel/cancel"_s};
    QTest::addRow("3 plain") << 3 << 0 << 0 << plainDeleteMessage(u"3 tasks"_s)
                             << QStringList{u"Delete 3 Tasks/destructive"_s, u"Cancel/cancel"_s} << u"3 task emails"_s;
    QTest::addRow("1 plain") << 1 << 0 << 0 << plainDeleteMessage(u"1 task"_s)
                             << QStringList{u"Delete 1 Task/destructive"_s, u"Cancel/cancel"_s} << u"1 task email"_s;
    // The first number is the whole selection, 3 + 2 = 5, and the second counts the detected tasks
    // alone. The next row has one detected task, which changes "were" to "was".
    QTest::addRow("5, 2 detected")
        << 3 << 2 << 0 << u"Delete 5 tasks? 2 were AI-detected. Learning will help improve future action detection."_s
        << learnButtons << u"5 task emails"_s;
    QTest::addRow("2, 1 detected")
        << 1 << 1 << 0 << u"Delete 2 tasks? 1 was AI-detected. Learning will help improve future action detection."_s
        << learnButtons << u"2 task emails"_s;
    // The counts are those of the selection, gone tasks included.
    QTest::addRow("1 plain and a gone task")
        << 1 << 0 << 1 << plainDeleteMessage(u"2 tasks"_s)
        << QStringList{u"Delete 2 Tasks/destructive"_s, u"Cancel/cancel"_s} << u"2 task emails"_s;
}

void TestTaskBulkActions::dialogTextsFollowTheSelection()
{
    QFETCH(int, plain);
    QFETCH(int, detected);
    QFETCH(int, stale);
    QFETCH(QString, deleteMessage);
    QFETCH(QStringList, buttons);
    QFETCH(QString, taskEmails);
    BulkRig rig;
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, plain + detected, rig.office);
    rig.loadMail(emails);
    QList<EmailTask> chosen;
    // The first `plain` messages get ordinary tasks and the rest detected ones: with 3 and 2, the
    // indexes 3 and 4 are detected.
    for (int i = 0; i < emails.size(); ++i)
        chosen.append(rig.addTask(emails.at(i), i >= plain));
    QSignalSpy texts(&rig.actions, &TaskBulkActions::textsChanged);
    rig.select(chosen);
    QSet<QUuid> ids = rig.selection.selectedTaskIds();
    // Fresh ids that belong to no task, as if the tasks had gone while they were selected.
    for (int i = 0; i < stale; ++i)
        ids.insert(QUuid::createUuid());
    rig.selection.setSelectedTaskIds(ids);

    QVERIFY(!texts.isEmpty());
    const int size = plain + detected + stale;
    // The size counts the selected ids, while the detected count below needs the tasks themselves,
    // so ids without a task raise the first and not the second.
    QCOMPARE(rig.actions.selectionSize(), size);
    QCOMPARE(rig.actions.aiDetectedTaskCount(), detected);
    QCOMPARE(rig.actions.deleteMessage(), deleteMessage);
    QCOMPARE(buttonTexts(rig.actions.deleteButtons()), buttons);
    QCOMPARE(rig.actions.reassessMessage(),
             u"Re-assess "_s + taskEmails + u" with AI?\n\nThis runs in the background. You can continue working."_s);
    QCOMPARE(rig.actions.spamMessage(),
             u"Mark "_s + taskEmails + u" as spam? The emails will be moved to Junk and tasks will be deleted."_s);
    // Cancel, the last button, starts nothing.
    rig.actions.answerDeleteAlert(int(buttons.size()) - 1);
    // Cancel starts no run, so there is no signal to wait for and the state can be read at once.
    QCOMPARE(rig.tasks().tasks().size(), plain + detected);
    QCOMPARE(rig.actions.selectionSize(), size);
}

void TestTaskBulkActions::deleteLeavesTheBoardInOneChange()
{
    BulkRig rig;
    const QList<EmailTask> chosen = rig.addSelectedTasks(u"o"_s, 25);
    // An unselected task, to show that the run removes the chosen tasks and not the whole board.
    rig.addTask(BulkOperationRig::messages(u"k"_s, 1, rig.office).constFirst());
    rig.selection.setFocusedTaskId(chosen.constFirst().id);
    // Created after the setup, so the changes from adding the 26 tasks are not counted.
    QSignalSpy changes(&rig.tasks(), &TaskState::tasksChanged);
    LogCapture log;

    // Without detected tasks in the selection, button 0 is the plain delete.
    rig.actions.answerDeleteAlert(0);
    // This passes as well if the run ended within the call above. QSignalSpy::wait() would then
    // time out, because it needs a signal that comes after it starts.
    QTRY_COMPARE(rig.finished.size(), 1);

    // The 25 deletes reach the board as one change, so the views update once and not once per
    // task.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(rig.taskNames(), QStringList{u"k0"_s});
    QCOMPARE(rig.storedTaskNames(), QStringList{u"k0"_s});
    QVERIFY(rig.selection.selectedTaskIds().isEmpty());
    QVERIFY(!rig.selection.lastSelectedTaskId());
    QVERIFY(!rig.selection.rangeSelectionAnchor());
    // The run clears the selection, the last selected id and the range anchor, but leaves the
    // focused id alone, although its task is gone.
    QCOMPARE(rig.selection.focusedTaskId(), chosen.constFirst().id);
    QVERIFY(rig.alerts.isEmpty());
    QCOMPARE(log.messagesStartingWith(u"Deleted task: "_s, u"general"_s).size(), 25);
    QVERIFY(log.contains(u"ui"_s, u"Successfully completed delete for 25 task(s)"_s, LogLevel::info));
}

// The tab, its actions and its selection go while the store is at work.
void TestTaskBulkActions::aDeleteRunOutlivesTheTab()
{
    BulkRig rig;
    // A selection and actions of the test's own, since those of the rig are members and could not
    // be destroyed halfway through a run.
    auto selection = std::make_unique<TaskSelectionModel>(rig.tasks());
    auto actions = std::make_unique<TaskBulkActions>(TaskBulkActions::dependenciesOf(rig.context()), *selection);
    QSignalSpy finished(actions.get(), &TaskBulkActions::runFinished);
    QSet<QUuid> ids;
    for (const Email& email : BulkOperationRig::messages(u"o"_s, 15, rig.office))
        ids.insert(rig.addTask(email).id);
    selection->setSelectedTaskIds(ids);

    actions->performBulkDelete(false);
    // A store that answers before the run waits for it ends the run at once;
    // otherwise the run outlives the tab, and its end reaches no one.
    const qsizetype finishedWithTheTab = finished.size();
    // The actions go before the selection because they were built with a reference to it.
    actions.reset();
    selection.reset();

    // With the actions gone no end signal can be awaited, so the test watches the board, which the
    // run still has to update.
    QTRY_VERIFY(rig.tasks().tasks().isEmpty());
    QVERIFY(rig.context().taskDatabaseService().fetchAllTasks().isEmpty());
    QCOMPARE(finished.size(), finishedWithTheTab);
}

// A sync touches the board after the store has deleted a task and before
// the board has heard of it: the snapshot of the deleted task's message
// does not bring the task back, and the task the sync made stays.
void TestTaskBulkActions::deleteRacingASyncKeepsWhatTheSyncDid()
{
    BulkRig rig;
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 20, rig.office);
    const QList<EmailTask> chosen = rig.loadSelected(emails);

    // When this returns, the run has started and cannot yet have ended, since the store took no
    // write during the call.
    rig.startDeletes(1);
    QVERIFY(rig.storeLoses(chosen.constLast().id));
    // The board still lists all 20 tasks although the store has lost the last one. This is the gap
    // in which the sync below has to act, so nothing before it may give the event loop a turn.
    QCOMPARE(rig.tasks().tasks().size(), 20);
    Email renamed = emails.constLast();
    renamed.subject = u"Renamed"_s;
    // The task of this message is still on the board but no longer in the store, so a snapshot
    // that wrote its task back would leave a row that no run deletes.
    rig.context().taskService().snapshotEmailContext(renamed, rig.tasks());
    rig.addTask(BulkOperationRig::messages(u"n"_s, 1, rig.office).constFirst());
    QTRY_COMPARE(rig.finished.size(), 1);

    // The run has to take its own tasks off the board as it stands at the end. Putting back a list
    // computed from the state at the start would lose n0.
    QCOMPARE(rig.taskNames(), QStringList{u"n0"_s});
    QCOMPARE(rig.storedTaskNames(), QStringList{u"n0"_s});
    QVERIFY(rig.alerts.isEmpty());
}

// A second delete of the same selection, started while the first runs:
// each task is deleted once, by one of them, and the other counts it failed.
void TestTaskBulkActions::twoDeletesOfOneSelectionDeleteEachTaskOnce()
{
    BulkRig rig;
    rig.addSelectedTasks(u"o"_s, 12);
    LogCapture log;

    // Both runs have to begin with the same 12 selected ids. Had the first one ended within its
    // call, it would have cleared the selection and left the second nothing to delete.
    rig.startDeletes(2);
    QTRY_COMPARE(rig.finished.size(), 2);

    QVERIFY(rig.tasks().tasks().isEmpty());
    QVERIFY(rig.storedTaskNames().isEmpty());
    // Two runs over 12 tasks make 24 attempts: 12 delete a row and 12 find it gone. The split
    // between the runs may vary, so the test checks the sums.
    QCOMPARE(log.messagesStartingWith(u"Deleted task: "_s, u"general"_s).size(), 12);
    QCOMPARE(log.messagesStartingWith(u"Failed to delete task <private>: "_s, u"general"_s).size(), 12);
}

void TestTaskBulkActions::deleteLearnsOnlyFromDetectedTasks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("learned");

    // The subjects of the messages at the indexes 3 and 4, whose tasks the test marks as detected.
    QTest::addRow("Delete & Learn (Teach AI)") << 0 << QStringList{u"Message 3"_s, u"Message 4"_s};
    QTest::addRow("Delete Only") << 1 << QStringList();
}

void TestTaskBulkActions::deleteLearnsOnlyFromDetectedTasks()
{
    QFETCH(int, button);
    QFETCH(QStringList, learned);
    BulkRig rig;
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 5, rig.office);
    // The messages are loaded this time, because the examples to be learnt carry their subjects.
    rig.loadMail(emails);
    QList<EmailTask> chosen;
    // Indexes 0 to 2 become ordinary tasks, 3 and 4 detected ones.
    for (int i = 0; i < emails.size(); ++i)
        chosen.append(rig.addTask(emails.at(i), i >= 3));
    rig.select(chosen);

    rig.actions.answerDeleteAlert(button);
    QTRY_COMPARE(rig.finished.size(), 1);

    QVERIFY(rig.tasks().tasks().isEmpty());
    // The flag keeps the answer given in the alert: true after button 0, false after button 1.
    QCOMPARE(rig.actions.bulkDeleteLearnFromDismissal(), button == 0);
    const ActionLearning& learning = rig.state().preferences()->actionLearning();
    QStringList subjects;
    for (const ActionLearningExample& example : learning.negativeExamples)
        subjects.append(example.subject);
    // Sorted, so that the check does not depend on the order in which the run learnt the examples.
    subjects.sort();
    QCOMPARE(subjects, learned);
    QVERIFY(learning.positiveExamples.isEmpty());
}

void TestTaskBulkActions::deleteFailuresAreSummed_data()
{
    // The word in `refusal` picks how the store is made to refuse in the test below. `left` names
    // the tasks that stay, and its length is also the number of failures the log has to show.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QStringList>("left");

    const QString allFailed = u"Failed to delete all tasks. Check logs for details."_s;
    const QStringList all{u"o0"_s, u"o1"_s, u"o2"_s};
    // One refusal among three tasks leaves 3 - 1 = 2 deleted, and the refused one, o1, stays.
    QTest::addRow("one refused") << u"one"_s << u"2 of 3 tasks deleted successfully. 1 failed."_s
                                 << QStringList{u"o1"_s};
    QTest::addRow("all refused") << u"all"_s << allFailed << all;
    // The store's files are being replaced: nothing can be deleted.
    QTest::addRow("store closed") << u"closed"_s << allFailed << all;
}

void TestTaskBulkActions::deleteFailuresAreSummed()
{
    QFETCH(QString, refusal);
    QFETCH(QString, alert);
    QFETCH(QStringList, left);
    BulkRig rig;
    const QList<EmailTask> chosen = rig.addSelectedTasks(u"o"_s, 3);
    // "closed" starts a file replacement. The other two words set a trigger, with the condition 1
    // for any row or a match on the id of the second task, o1.
    if (refusal == u"closed")
        rig.context().databaseService().beginFileReplacement();
    else
        rig.views.refuseTaskRows(
            u"DELETE"_s, refusal == u"all"_s ? u"1"_s : u"OLD.id = '%1'"_s.arg(json::uuidText(chosen.at(1).id)));
    LogCapture log;

    rig.actions.performBulkDelete(false);
    QTRY_COMPARE(rig.finished.size(), 1);

    QCOMPARE(rig.alertTexts(), QStringList{alert});
    QCOMPARE(rig.taskNames(), left);
    // Ends the replacement started for the "closed" row, so that the stored tasks are read from an
    // open store.
    rig.context().databaseService().endFileReplacement();
    QCOMPARE(rig.storedTaskNames(), left);
    // One failure is logged for each task that stays: 1 for the first row and 3 for the other two.
    QCOMPARE(log.messagesStartingWith(u"Failed to delete task <private>: "_s, u"general"_s).size(), left.size());
    // Failed tasks do not stay selected; the selection is emptied even if nothing was deleted.
    QVERIFY(rig.selection.selectedTaskIds().isEmpty());
}

void TestTaskBulkActions::idsWithoutTasks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addRow("delete") << u"delete"_s;
    QTest::addRow("recategorise") << u"recategorise"_s;
    QTest::addRow("re-assess") << u"reassess"_s;
    QTest::addRow("spam") << u"spam"_s;
}

void TestTaskBulkActions::idsWithoutTasks()
{
    QFETCH(QString, action);
    BulkRig rig;
    const EmailTask kept = rig.addTask(BulkOperationRig::messages(u"o"_s, 1, rig.office).constFirst());
    // A complete task with a fresh id that no stored task has. The selection takes over just the
    // id, and the real task must come through untouched.
    EmailTask gone = kept;
    gone.id = QUuid::createUuid();
    rig.select({gone});
    LogCapture log;

    if (action == u"delete") {
        // A delete goes through with nothing to do: it ends as a success with 0 tasks and clears
        // the selection.
        rig.actions.performBulkDelete(false);
        QTRY_COMPARE(rig.finished.size(), 1);
        QVERIFY(rig.selection.selectedTaskIds().isEmpty());
        QVERIFY(!rig.selection.lastSelectedTaskId());
        QVERIFY(!rig.selection.rangeSelectionAnchor());
        QVERIFY(log.contains(u"ui"_s, u"Successfully completed delete for 0 task(s)"_s));
    } else {
        // The other three actions stop before a run begins: no end signal, and the selection stays
        // as it was.
        if (action == u"recategorise")
            rig.actions.bulkRecategorize(u"Work"_s);
        else if (action == u"reassess")
            rig.actions.bulkReassess();
        else
            rig.actions.bulkMarkAsSpam();
        // Gives a run that had been started by mistake a turn of the event loop to report, so the
        // empty spy below says more than it would right after the call.
        QCoreApplication::processEvents();
        QVERIFY(rig.finished.isEmpty());
        QCOMPARE(rig.selection.selectedTaskIds(), QSet<QUuid>{gone.id});
        QCOMPARE(rig.selection.lastSelectedTaskId(), gone.id);
        // Nothing was sent either: no Graph batch carries a message id.
        QVERIFY(rig.movedIds().isEmpty());
    }
    QCOMPARE(rig.taskNames(), QStringList{u"o0"_s});
    QVERIFY(rig.alerts.isEmpty());
}

// Four tasks: three of the Office 365 messages x0…x2 and one whose message
// is gone. The Gmail account holds a message with the id x0 as well.
void TestTaskBulkActions::spamMovesOnlyTheTasksCopies()
{
    BulkRig rig;
    const QList<Email> office = BulkOperationRig::messages(u"x"_s, 3, rig.office);
    const Email otherCopy = BulkOperationRig::messages(u"x"_s, 1, rig.gmail).constFirst();
    // Loaded first, the Gmail copy is what a match by id alone would find.
    rig.loadMail(QList{otherCopy} + office);
    // Fills the categorised cache with all four messages, including the Gmail copy, so the test
    // can see which entries the run takes out.
    for (const Email& email : rig.mail().emails())
        rig.mail().cacheCategorizedEmail(email);
    // These ids carry no account, so the one entry x0 stands for both copies of that message.
    rig.mail().setProcessedEmailIds({u"x0"_s, u"x1"_s, u"x2"_s});
    QList<EmailTask> chosen;
    for (const Email& email : office)
        chosen.append(rig.addTask(email));
    // This message is neither stored nor loaded, so its task is the one that cannot be marked as
    // spam.
    chosen.append(rig.addTask(BulkOperationRig::messages(u"gone"_s, 1, rig.office).constFirst()));
    rig.select(chosen);

    rig.actions.bulkMarkAsSpam();
    for (const Email& email : office)
        QVERIFY(rig.hidden(email));
    QVERIFY(!rig.hidden(otherCopy));
    // The run depends on the fake server's answer, which needs the event loop, so the end signal
    // is still to come and wait() can catch it.
    QVERIFY(rig.finished.wait());

    // Three tasks have a loaded message and gone0 has none, which makes 3 of 4 and 1 failed.
    QCOMPARE(rig.alertTexts(), QStringList{u"3 of 4 tasks marked as spam successfully. 1 failed."_s});
    QCOMPARE(rig.movedIds(), (QStringList{u"x0"_s, u"x1"_s, u"x2"_s}));
    // No request went to Gmail, although the id x0 exists there too.
    QVERIFY(rig.views.app.gmail.http().requests().isEmpty());
    QCOMPARE(rig.taskNames(), QStringList{u"gone0"_s});
    // The Gmail copy stays everywhere.
    QCOMPARE(rig.loadedKeys(), QStringList{u"x0@gmail"_s});
    QCOMPARE(rig.stored(rig.office), QSet<QString>());
    QCOMPARE(rig.stored(rig.gmail), QSet<QString>{u"x0"_s});
    QCOMPARE(rig.mail().categorizedEmails().keys(), QList{otherCopy.key()});
    // x0 has to stay because the Gmail message still uses it, while x1 and x2 belong to no message
    // any more.
    QCOMPARE(rig.mail().processedEmailIds(), QSet<QString>{u"x0"_s});
    // The moved copies stay hidden until the next manual sync.
    QCOMPARE(rig.mail().temporarilyExcludedEmailIds(),
             (QSet<EmailKey>{office.at(0).key(), office.at(1).key(), office.at(2).key()}));
    QVERIFY(rig.selection.selectedTaskIds().isEmpty());
    QVERIFY(!rig.selection.lastSelectedTaskId());
    // A spam run clears the selection and the last selected id but keeps the range anchor, whereas
    // a bulk delete clears all three.
    QVERIFY(rig.selection.rangeSelectionAnchor());
}

void TestTaskBulkActions::spamOfEveryMessageLogsAndKeepsTheRenewedAccount()
{
    BulkRig rig;
    const EmailAccount expired = MailServiceRig().expired(rig.office);
    // Lists the office account with an expired token, so the run has to get a new one before it
    // can move anything.
    rig.state().accounts()->setAccounts({expired, rig.gmail});
    // The renewal answers with a new access token and a new refresh token, so both have to be
    // taken over.
    rig.views.app.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 2, expired);
    rig.loadMail(emails);
    rig.select({rig.addTask(emails.at(0)), rig.addTask(emails.at(1))});
    LogCapture log;

    rig.actions.bulkMarkAsSpam();
    QVERIFY(rig.finished.wait());

    // A run without failures raises no alert; its count goes to the log instead.
    QVERIFY(rig.alerts.isEmpty());
    QVERIFY(log.contains(u"ui"_s, u"Marked 2 task emails as spam"_s, LogLevel::info));
    QVERIFY(rig.tasks().tasks().isEmpty());
    QVERIFY(rig.mail().emails().isEmpty());
    const EmailAccount listed = rig.state().accounts()->accounts().constFirst();
    // Both renewed tokens have to reach the listed account. If they stayed inside the run, the
    // next request would start from the expired ones again.
    QCOMPARE(listed.accessToken, u"access-2"_s);
    QCOMPARE(listed.refreshToken, u"refresh-2"_s);
}

void TestTaskBulkActions::spamWithoutAnyMessageFailsEveryTask()
{
    BulkRig rig;
    // Adds tasks without storing or loading their messages, so no task in the selection has one to
    // move.
    rig.addSelectedTasks(u"o"_s, 2);
    LogCapture log;

    rig.actions.bulkMarkAsSpam();

    // With nothing to send, the run ends within the call. The count is read directly, since
    // waiting for a further signal would time out.
    QCOMPARE(rig.finished.size(), 1);
    QCOMPARE(rig.alertTexts(), QStringList{u"Failed to mark as spam all tasks. Check logs for details."_s});
    QCOMPARE(log.messagesStartingWith(u"No email found for task: "_s, u"email"_s).size(), 2);
    QCOMPARE(rig.taskNames(), (QStringList{u"o0"_s, u"o1"_s}));
    QVERIFY(rig.selection.selectedTaskIds().isEmpty());
    // No operation is stored, so there is nothing that could be resumed later.
    QVERIFY(rig.context().bulkOperationDatabaseService().fetchAllOperations().isEmpty());
}

void TestTaskBulkActions::spamNeedingSignInPromptsInsteadOfAnAlert()
{
    BulkRig rig;
    // The occurrences 1 to 8 of the batch request answer 401, so a repeated batch is refused as
    // well. The dollar sign is escaped because the path is given as a regular expression.
    for (int occurrence = 1; occurrence <= 8; ++occurrence)
        rig.views.app.graph.failRequest(u"/v1\\.0/\\$batch"_s, occurrence,
                                        FakeGraphServer::error(401, u"InvalidAuthenticationToken"_s, u"Expired."_s),
                                        "POST");
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 2, rig.office);
    rig.loadMail(emails);
    rig.select({rig.addTask(emails.at(0)), rig.addTask(emails.at(1))});

    rig.actions.bulkMarkAsSpam();
    QVERIFY(rig.finished.wait());

    // Without a pending account the fallback is a blank one, so the comparison fails cleanly
    // instead of reading an empty optional.
    QCOMPARE(rig.state().processing()->pendingReauthAccount().value_or(EmailAccount()).id, rig.office.id);
    QVERIFY(rig.alerts.isEmpty());
    // The messages were hidden at the start and have to show again, as none of them was moved;
    // their tasks and rows stay too.
    QVERIFY(!rig.hidden(emails.at(0)));
    QVERIFY(!rig.hidden(emails.at(1)));
    QCOMPARE(rig.taskNames(), (QStringList{u"o0"_s, u"o1"_s}));
    QCOMPARE(rig.stored(rig.office).size(), 2);
    QVERIFY(rig.selection.selectedTaskIds().isEmpty());
}

void TestTaskBulkActions::spamFailuresOfferedForResumeShowNothing_data()
{
    // `refused` lists the messages whose moves fail at each attempt; the same names must be left
    // as tasks and as stored rows at the end.
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("alerts");

    // A run with successes stops partly failed and is offered for resume.
    QTest::addRow("one of two fails for good") << QStringList{u"o1"_s} << QStringList();
    // One without any is over: nothing speaks for its failures but the alert.
    QTest::addRow("both fail for good") << QStringList{u"o0"_s, u"o1"_s}
                                        << QStringList{u"Failed to mark as spam all tasks. Check logs for details."_s};
}

void TestTaskBulkActions::spamFailuresOfferedForResumeShowNothing()
{
    QFETCH(QStringList, refused);
    QFETCH(QStringList, alerts);
    BulkRig rig;
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 2, rig.office);
    rig.loadMail(emails);
    rig.select({rig.addTask(emails.at(0)), rig.addTask(emails.at(1))});
    // Refuses the moves for as many attempts as the service makes, so no retry can succeed.
    rig.refuseMoves(refused, BulkOperationService::attempts, 500);

    rig.actions.bulkMarkAsSpam();
    QVERIFY(rig.finished.wait());

    // Each pause is twice the one before it, and the list is the same for one or two refused
    // messages: they are retried together, not one after the other.
    QCOMPARE(rig.waits.waits(), (QList<std::chrono::milliseconds>{60s, 120s, 240s}));
    // A partly failed run leaves one operation to resume and raises no alert; a run that failed
    // entirely leaves none and raises one.
    QCOMPARE(rig.state().processing()->pendingBulkOperations().size(), alerts.isEmpty() ? 1 : 0);
    QCOMPARE(rig.alertTexts(), alerts);
    QCOMPARE(rig.taskNames(), refused);
    QCOMPARE(rig.stored(rig.office), QSet<QString>(refused.cbegin(), refused.cend()));
    for (const Email& email : emails)
        QCOMPARE(rig.hidden(email), !refused.contains(email.id));
    QVERIFY(!rig.state().processing()->pendingReauthAccount());
}

// A sync publishes the mail as it read it, the moved messages still among
// it, after the first batch's tasks left the store and the board and before
// its messages left the mail: the messages go all the same, what the sync
// brought stays, and the board and the mail each change once for each of the
// run's three batches of 20, as each is answered.
void TestTaskBulkActions::spamOfManyMessagesWhileASyncLands()
{
    BulkRig rig;
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 60, rig.office);
    // k0 is on the board and in the mail but not selected, and n0 arrives during the run; both
    // have to be there at the end.
    const Email kept = BulkOperationRig::messages(u"k"_s, 1, rig.office).constFirst();
    const Email synced = BulkOperationRig::messages(u"n"_s, 1, rig.office).constFirst();
    rig.loadMail({kept});
    rig.addTask(kept);
    rig.loadSelected(emails);
    // The list of 61 messages as it was before the run, kept so that the handler can publish it
    // again with the moved ones still in it.
    const EmailList beforeTheRun = rig.mail().emails();
    // Connected before the handler below, so it has already recorded the first change when the
    // handler clears it.
    QSignalSpy boardChanges(&rig.tasks(), &TaskState::tasksChanged);
    QSignalSpy mailChanges(&rig.mail(), &MailState::emailsChanged);
    QSignalSpy removals(&rig.mail(), &MailState::emailRemoved);
    bool landed = false;
    QStringList boardWhenTheSyncLanded;
    connect(&rig.tasks(), &TaskState::tasksChanged, this, [&] {
        // exchange returns the old value, so just the first change gets past this line. Without
        // it, addTask further down would change the tasks and call the handler again from within
        // itself.
        if (std::exchange(landed, true))
            return;
        // Taken first, before the handler adds a task of its own to the board.
        boardWhenTheSyncLanded = rig.taskNames();
        rig.context().databaseService().saveEmail(synced);
        rig.mail().setEmails(beforeTheRun.toList() + QList{synced});
        rig.addTask(synced);
        // Cleared last, so that neither the first batch's change of the board nor the handler's
        // own changes are counted.
        boardChanges.clear();
        mailChanges.clear();
    });
    LogCapture log;

    rig.actions.bulkMarkAsSpam();
    QVERIFY(rig.finished.wait());

    QStringList stillToMove;
    // The tasks after the first 20, o20 to o59, are still on the board when the first batch has
    // been dealt with.
    for (const Email& email : emails.mid(20))
        stillToMove.append(email.id);
    QCOMPARE(boardWhenTheSyncLanded, QStringList{u"k0"_s} + stillToMove);
    QStringList board = rig.taskNames();
    // Sorted, because the check is about which tasks are left and not about their order.
    board.sort();
    QCOMPARE(board, (QStringList{u"k0"_s, u"n0"_s}));
    QStringList stored = rig.storedTaskNames();
    stored.sort();
    QCOMPARE(stored, (QStringList{u"k0"_s, u"n0"_s}));
    QCOMPARE(rig.loadedKeys(), (QStringList{u"k0@office"_s, u"n0@office"_s}));
    QCOMPARE(rig.stored(rig.office), (QSet<QString>{u"k0"_s, u"n0"_s}));
    // Counting starts at the clear in the handler. By then the first batch had left the board but
    // not the mail, so 3 - 1 = 2 board changes and 3 mail changes remain.
    QCOMPARE(boardChanges.size(), 2);
    QCOMPARE(mailChanges.size(), 3);
    // The messages leave the mail batch by batch through emailsChanged, without a single
    // emailRemoved.
    QVERIFY(removals.isEmpty());
    QVERIFY(rig.alerts.isEmpty());
    QVERIFY(log.contains(u"ui"_s, u"Marked 60 task emails as spam"_s, LogLevel::info));
    QCOMPARE(log.messagesStartingWith(u"Deleted task: "_s, u"general"_s).size(), 60);
    QCOMPARE(log.messagesStartingWith(u"Deleted email: "_s, u"general"_s).size(), 60);
}

// The spam run takes its messages out of the counts rather than counting the
// mail again: whatever changed meanwhile (mail a sync brings, a message
// moved to another category, the categories edited), the counts and badges
// afterwards are those of a fresh count.
void TestTaskBulkActions::countsAfterASpamRunEqualARecount()
{
    BulkRig rig;
    // Receipts is missing here although some messages below carry it. The handler's edit later
    // brings it in and drops Newsletters, so messages of both have to be counted differently from
    // then on.
    rig.state().preferences()->setCategories(sampleCategories({u"Work"_s, u"Newsletters"_s, u"Other"_s}));
    // Deals out three categories and none in turn and marks each third message as read. Index 3,
    // for instance, has no category and is read, while index 4 starts over with Work and is
    // unread.
    const auto categorised = [](QList<Email> emails) {
        const QStringList names{u"Work"_s, u"Newsletters"_s, u"Receipts"_s, QString()};
        for (qsizetype i = 0; i < emails.size(); ++i) {
            const QString& name = names.at(i % names.size());
            emails[i].category = name.isEmpty() ? std::nullopt : std::optional(name);
            emails[i].isRead = i % 3 == 0;
        }
        return emails;
    };
    const QList<Email> kept = categorised(BulkOperationRig::messages(u"k"_s, 6, rig.office));
    const QList<Email> run = categorised(BulkOperationRig::messages(u"o"_s, 9, rig.office));
    rig.loadMail(kept);
    rig.addTask(kept.constFirst());
    rig.loadSelected(run);
    bool landed = false;
    connect(&rig.tasks(), &TaskState::tasksChanged, this, [&] {
        // Acts on the first change of the tasks alone, so the new messages are not inserted a
        // second time.
        if (std::exchange(landed, true))
            return;
        for (const Email& email : categorised(BulkOperationRig::messages(u"n"_s, 5, rig.office))) {
            rig.context().databaseService().saveEmail(email);
            // Adds the message to the mail on its own, in contrast to publishing a whole new list.
            rig.mail().insertEmail(email);
        }
        Email moved = kept.at(1);
        moved.category = u"Newsletters"_s;
        rig.mail().updateEmail(moved);
        rig.state().preferences()->setCategories(sampleCategories({u"Work"_s, u"Receipts"_s, u"Other"_s}));
    });

    rig.actions.bulkMarkAsSpam();
    QVERIFY(rig.finished.wait());

    // Makes sure the handler ran; otherwise the comparison would pass without any change during
    // the run.
    QVERIFY(landed);
    // The 6 kept messages and the 5 new ones; the 9 of the run are gone.
    QCOMPARE(rig.mail().emails().size(), 11);
    MailSelectorInputs now;
    now.accounts = rig.state().accounts()->accounts();
    now.emails = rig.mail().emails();
    now.categories = rig.state().preferences()->categories();
    now.tasks = rig.tasks().tasks();
    MailCounts recount;
    // A second MailCounts built from the final state, against which the counts kept up during the
    // run are compared.
    recount.reset(now);
    const MailCounts& counts = *rig.state().counts();
    QCOMPARE(counts.displayableCount(), recount.displayableCount());
    QCOMPARE(counts.otherBucketCount(), recount.otherBucketCount());
    QCOMPARE(counts.categoryCounts(), recount.categoryCounts());
    QCOMPARE(counts.unreadNewsletterCount(), recount.unreadNewsletterCount());
    QCOMPARE(counts.taskInboxCount(), recount.taskInboxCount());
    // A fixed number as well, since the two counts could agree with each other and both be wrong.
    QCOMPARE(counts.displayableCount(), 11);
}

void TestTaskBulkActions::spamWithARefusedDeleteKeepsTheOthers_data()
{
    // The table whose delete is refused, with the task names and message ids that have to stay
    // because of it.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("tasksLeft");
    QTest::addColumn<QSet<QString>>("rowsLeft");

    // The message is in spam all the same: only its task stays.
    QTest::addRow("task row") << u"TaskEntity"_s << QStringList{u"o1"_s} << QSet<QString>();
    // The next sync drops the row; the message leaves the mail now.
    QTest::addRow("message row") << u"EmailEntity"_s << QStringList() << QSet<QString>{u"o1"_s};
}

void TestTaskBulkActions::spamWithARefusedDeleteKeepsTheOthers()
{
    QFETCH(QString, table);
    QFETCH(QStringList, tasksLeft);
    QFETCH(QSet<QString>, rowsLeft);
    BulkRig rig;
    const QList<EmailTask> chosen = rig.loadSelected(BulkOperationRig::messages(u"o"_s, 3, rig.office));
    // Either way the second of the three, o1, is refused, by its task's id in one table and by the
    // message id in the other.
    const QString condition = table == u"TaskEntity"_s ? u"OLD.id = '%1'"_s.arg(json::uuidText(chosen.at(1).id))
                                                       : u"OLD.id = 'o1'"_s;
    // Written out here because the rig's refuseTaskRows covers the task table alone.
    rig.context().databaseService().persistentContainer().connection().execute(
        u"CREATE TRIGGER refuse BEFORE DELETE ON %1 WHEN %2 BEGIN SELECT RAISE(ABORT, 'refused'); END"_s.arg(
            table, condition));
    LogCapture log;

    rig.actions.bulkMarkAsSpam();
    QVERIFY(rig.finished.wait());

    QVERIFY(rig.alerts.isEmpty());
    // All 3 count as marked: the moves succeeded, and a row that could not be deleted afterwards
    // makes neither a failure nor an alert.
    QVERIFY(log.contains(u"ui"_s, u"Marked 3 task emails as spam"_s, LogLevel::info));
    QCOMPARE(rig.taskNames(), tasksLeft);
    QCOMPARE(rig.storedTaskNames(), tasksLeft);
    QVERIFY(rig.mail().emails().isEmpty());
    QCOMPARE(rig.stored(rig.office), rowsLeft);
    QCOMPARE(log.messagesStartingWith(u"Failed to delete task <private>: "_s, u"general"_s).size(), tasksLeft.size());
    // One line per row really deleted: 3 when the task row is refused, 3 - 1 = 2 when the message
    // row is.
    QCOMPARE(log.messagesStartingWith(u"Deleted email: "_s, u"general"_s).size(), 3 - rowsLeft.size());
}

// Tasks of messages in "Tasks" and in "News", moved to "Work".
void TestTaskBulkActions::recategoriseFollowsTheTasksCategory()
{
    BulkRig rig;
    QList<Email> emails = BulkOperationRig::messages(u"o"_s, 2, rig.office);
    emails[0].category = u"Tasks"_s;
    emails[1].category = u"News"_s;
    rig.loadMail(emails);
    QSignalSpy writtenBack(&rig.context().recategorisation(), &EmailRecategorisation::writeBackFinished);
    // Added before the other two, which is why it comes first in the list of names below.
    const EmailTask withoutMessage = rig.addTask(BulkOperationRig::messages(u"gone"_s, 1, rig.office).constFirst());
    rig.select({rig.addTask(emails.at(0)), rig.addTask(emails.at(1)), withoutMessage});

    rig.actions.bulkRecategorize(u"Work"_s);
    // The run ends within the call; the writes to the provider carry on after it and are awaited
    // at the end.
    QCOMPARE(rig.finished.size(), 1);

    // The task of o0 goes because its message leaves the "Tasks" category. That of o1 stays, as
    // its message was in "News", and the task without a message is passed over with no alert.
    QCOMPARE(rig.taskNames(), (QStringList{u"gone0"_s, u"o1"_s}));
    for (const Email& email : rig.mail().emails())
        QCOMPARE(email.category, u"Work"_s);
    QVERIFY(rig.selection.selectedTaskIds().isEmpty());
    QVERIFY(!rig.selection.lastSelectedTaskId());
    // As after a spam run, the range anchor stays while the selection and the last selected id are
    // cleared.
    QVERIFY(rig.selection.rangeSelectionAnchor());
    QVERIFY(rig.alerts.isEmpty());
    // The provider writes end before the rig goes.
    QTRY_COMPARE(writtenBack.size(), 2);
}

void TestTaskBulkActions::reassessQueuesTheMessagesAndClears_data()
{
    QTest::addColumn<bool>("alreadyQueued");
    QTest::addRow("new messages") << false;
    QTest::addRow("all queued already") << true;
}

void TestTaskBulkActions::reassessQueuesTheMessagesAndClears()
{
    QFETCH(bool, alreadyQueued);
    BulkRig rig;
    const QList<Email> emails = BulkOperationRig::messages(u"o"_s, 2, rig.office);
    rig.loadMail(emails);
    rig.select({rig.addTask(emails.at(0)), rig.addTask(emails.at(1))});
    const QSet<EmailKey> keys{emails.at(0).key(), emails.at(1).key()};
    if (alreadyQueued)
        rig.state().processing()->setEmailsBeingReassessed(keys);
    QSignalSpy ended(&rig.context().reassessment(), &BackgroundReassessment::runEnded);
    LogCapture log;

    rig.actions.bulkReassess();

    // The selection is cleared within the call in both rows, whether or not a run was started.
    QVERIFY(rig.selection.selectedTaskIds().isEmpty());
    QVERIFY(!rig.selection.lastSelectedTaskId());
    // The set is the same in both rows: new messages join it within the call, and those queued
    // before are still in it.
    QCOMPARE(rig.state().processing()->emailsBeingReassessed(), keys);
    QCOMPARE(log.contains(u"ui"_s, u"Started background AI reassessment for 2 task emails"_s), !alreadyQueued);
    // Lets the background run finish before the rig is destroyed. The other row starts none, so
    // waiting there would use up the 20 seconds and fail.
    if (!alreadyQueued)
        QVERIFY(ended.wait(20000));
}

QM_TEST_MAIN(TestTaskBulkActions)

} // namespace tst_taskbulkactions

#include "tst_taskbulkactions.moc"
