/*
 * Runs the task service on a rig that holds tasks twice, in an in-memory list and in a store, and
 * compares the two after its calls. A change the store refuses must leave the list as it was,
 * while an email snapshot stays in memory even then. Messages are told apart by id and account
 * together, so the same id is often used under two accounts. Completing a task starts work that
 * runs later from the event loop. Tests on completion therefore change data after the call, then
 * let the started jobs run, and only then look at rows, requests and log lines.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"
#include "tasks/TaskServiceRig.h"

#include "core/JsonCoding.h"
#include "services/auth/AuthenticationError.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

namespace tst_taskservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The two accounts let one message id stand for two different messages. Helpers fall back on
// accountA, and keysOf() shows an account other than this one as "B".
const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);

// Sets a category because createTask() copies it into the task's sourceCategory, which a test
// reads back as "Work".
Email message(const QString& id, const QUuid& account = accountA)
{
    Email email = StoreFixture::email(id, account);
    email.category = u"Work"_s;
    return email;
}

// Gives the id as a quoted SQL literal, to be pasted into a trigger condition such as OLD.id =
// '...'.
QString sqlText(const QUuid& id)
{
    return u"'"_s + json::uuidText(id) + u"'"_s;
}

// Turns tasks into short texts in list order, so one comparison covers message, account and
// position: m1 under accountA reads "m1/A".
QStringList keysOf(const QList<EmailTask>& tasks)
{
    QStringList keys;
    for (const EmailTask& task : tasks)
        keys << task.emailId + u'/' + (task.providerAccountId == accountA ? u"A"_s : u"B"_s);
    return keys;
}

// Lets every job started so far take its next step: zero-time timers fire in
// the order they were started.
void runStartedJobs()
{
    // The flag is set by a timer started after those of the waiting jobs, so once it is true they
    // have had their turn. A job that needs several turns gets just one of them per call.
    bool reached = false;
    QTimer::singleShot(0, [&reached] { reached = true; });
    QTRY_VERIFY(reached);
}

// Keeps the lines about archiving and drops the rest of the log. Their order is preserved, because
// the row without a network expects the failure line before the skipped line.
QStringList archiveLines(const LogCapture& logs)
{
    QStringList lines;
    for (const QString& line : logs.messages()) {
        if (line.startsWith(u"Archived email for completed task") || line.startsWith(u"Failed to archive email")
            || line.startsWith(u"Task archive skipped"))
            lines.append(line);
    }
    return lines;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without the ending. Each test builds its own rig, so no stored task,
// setting or trigger carries over to the next.
class TestTaskService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createTaskStoresThenAppendsOncePerMessage();
    void changesReachTheStoreAndMemoryAlike();
    void refusedStoreWriteLeavesTheTasksAsTheyWere_data();
    void refusedStoreWriteLeavesTheTasksAsTheyWere();
    void createTaskManuallyKeepsItsExampleWhenTheStoreRefuses();
    void deletingTeachesOnlyForProposedTasks_data();
    void deletingTeachesOnlyForProposedTasks();
    void deleteTaskForEmailRemovesOnlyThatMessagesTasks();
    void snapshotFollowsTheMessagesKey_data();
    void snapshotFollowsTheMessagesKey();
    void completeTaskTwiceLabelsAndSavesOnce();
    void completedLabelTouchesOnlyTheLabels_data();
    void completedLabelTouchesOnlyTheLabels();
    void archiveOutcomes_data();
    void archiveOutcomes();
};

void TestTaskService::createTaskStoresThenAppendsOncePerMessage()
{
    TaskServiceRig rig;
    LogCapture logs;

    // The two flags are "made by hand" and "found by AI", in that order, as the expected log lines
    // show.
    const EmailTask first = rig.service.createTask(message(u"m1"_s), false, true, u"Reply to Ann"_s, rig.tasks);
    const EmailTask again = rig.service.createTask(message(u"m1"_s), true, false, std::nullopt, rig.tasks);
    // The same id under another account is a message of its own.
    const EmailTask other = rig.service.createTask(message(u"m1"_s, accountB), true, false, std::nullopt, rig.tasks);

    // The second call passed other flags and no summary, yet it gets the first task back
    // unchanged: an existing task wins over the new arguments.
    QCOMPARE(again.toJson(), first.toJson());
    QVERIFY(other.id != first.id);
    QCOMPARE(keysOf(rig.tasks.tasks()), QStringList({u"m1/A"_s, u"m1/B"_s}));
    QCOMPARE(rig.storedTasks(), rig.tasksInMemory());
    QCOMPARE(first.stage, TaskStage::inbox);
    QCOMPARE(first.sourceCategory, std::optional(u"Work"_s));
    QCOMPARE(first.actionSummary, std::optional(u"Reply to Ann"_s));
    QCOMPARE(first.emailSubject, std::optional(u"Subject of m1"_s));
    QVERIFY(first.isAIDetected && !first.isManuallyCreated);
    // Three calls give three lines, and the middle one reports the existing task. Message ids and
    // summaries are logged as <private>, whereas a missing summary is logged as "none".
    QCOMPARE(logs.messages().filter(QRegularExpression(u"^(Created task|Task already)"_s)),
             QStringList({
                 u"Created task for email: <private> (manual: false, AI: true, summary: <private>)"_s,
                 u"Task already exists for email: <private>"_s,
                 u"Created task for email: <private> (manual: true, AI: false, summary: none)"_s,
             }));
}

void TestTaskService::changesReachTheStoreAndMemoryAlike()
{
    TaskServiceRig rig;
    const QUuid id = rig.addTask(message(u"m1"_s)).id;
    // Taken before the clock moves, so the due date is a fixed moment and doesn't shift with the
    // steps below.
    const QDateTime due = rig.store.clock().now().addDays(2);
    LogCapture logs;

    // Each step moves the clock by a minute first, so every change has its own time: the sixth one
    // happens 360 seconds after the start. Comparing inside the step shows a split between memory
    // and store at the change that caused it, before a later write can cover it up.
    const auto step = [&rig](const auto& change) {
        rig.store.clock().advance(60);
        change();
        QCOMPARE(rig.tasksInMemory(), rig.storedTasks());
    };
    step([&] { rig.service.moveTask(id, TaskStage::waiting, u"Ann"_s, u"ann@example.com"_s, rig.tasks); });
    step([&] { rig.service.moveTask(id, TaskStage::next, std::nullopt, std::nullopt, rig.tasks); });
    step([&] { rig.service.updatePriority(id, TaskPriority::urgent, rig.tasks); });
    step([&] { rig.service.updateDueDate(id, due, rig.tasks); });
    step([&] { rig.service.updateActionSummary(id, u"Call Ann"_s, rig.tasks); });
    // Clearing the due date comes after setting it, so the empty value checked below shows that a
    // missing date is written and not ignored.
    step([&] { rig.service.updateDueDate(id, std::nullopt, rig.tasks); });

    const EmailTask task = rig.tasks.tasks().first();
    QCOMPARE(task.stage, TaskStage::next);
    // Leaving the waiting stage clears the start date of the wait but keeps the address of the
    // person waited for.
    QCOMPARE(task.waitingForEmail, std::optional(u"ann@example.com"_s));
    QVERIFY(!task.waitingStartDate);
    QCOMPARE(task.priority, TaskPriority::urgent);
    QCOMPARE(task.actionSummary, std::optional(u"Call Ann"_s));
    QVERIFY(!task.dueDate);
    // The last step only cleared the due date, so this also shows that removing a value counts as
    // a modification.
    QCOMPARE(task.modifiedDate, rig.store.clock().now());
    const QString idText = json::uuidText(id);
    QCOMPARE(logs.messages().filter(u"Moved task"_s), QStringList({u"Moved task %1 to stage: waiting"_s.arg(idText),
                                                                   u"Moved task %1 to stage: next"_s.arg(idText)}));
    // The log shows a priority by its number, which is 4 for urgent.
    QVERIFY(logs.contains(u"general"_s, u"Updated task priority: %1 -> 4"_s.arg(idText)));
}

void TestTaskService::refusedStoreWriteLeavesTheTasksAsTheyWere_data()
{
    // The operation picks the service call to make, and the event names the kind of SQL write that
    // call needs and the rig will refuse.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("event");

    QTest::addRow("create") << u"create"_s << u"INSERT"_s;
    QTest::addRow("move") << u"move"_s << u"UPDATE"_s;
    QTest::addRow("complete") << u"complete"_s << u"UPDATE"_s;
    QTest::addRow("priority") << u"priority"_s << u"UPDATE"_s;
    QTest::addRow("due date") << u"dueDate"_s << u"UPDATE"_s;
    QTest::addRow("action summary") << u"actionSummary"_s << u"UPDATE"_s;
    QTest::addRow("delete") << u"delete"_s << u"DELETE"_s;
    QTest::addRow("delete for the message") << u"deleteForEmail"_s << u"DELETE"_s;
}

void TestTaskService::refusedStoreWriteLeavesTheTasksAsTheyWere()
{
    QFETCH(QString, operation);
    QFETCH(QString, event);
    TaskServiceRig rig;
    // With a connected account and a loaded message, completing the task has all it needs to label
    // and archive. The checks at the end would otherwise hold for lack of anything to act on.
    const EmailAccount account = rig.providers.office365Account();
    rig.accounts.setAccounts({account});
    const Email email = message(u"m1"_s, account.id);
    rig.mail.setEmails({email});
    const EmailTask task = rig.addTask(email);
    // The refusal is set up after the first task is stored, so that write still succeeds. An
    // insert is refused by the email id "new", since its row has no earlier state; updates and
    // deletes are matched by the id of the existing row.
    rig.refuseTaskRows(event, event == u"INSERT" ? u"NEW.emailId = 'new'"_s : u"OLD.id = "_s + sqlText(task.id));
    const QList<QJsonObject> before = rig.tasksInMemory();
    // Watching starts after the first task was added, so its signal isn't counted and the expected
    // number is zero.
    QSignalSpy changed(&rig.tasks, &TaskState::tasksChanged);

    // The exception is kept for the check below instead of ending the test, so the state left
    // behind can be examined.
    const auto error = captureError<std::exception>([&] {
        if (operation == u"create")
            rig.service.createTask(message(u"new"_s), false, true, std::nullopt, rig.tasks);
        else if (operation == u"move")
            rig.service.moveTask(task.id, TaskStage::someday, std::nullopt, std::nullopt, rig.tasks);
        else if (operation == u"complete")
            rig.service.completeTask(task.id, true, rig.tasks, rig.mail, rig.accounts, rig.processing);
        else if (operation == u"priority")
            rig.service.updatePriority(task.id, TaskPriority::high, rig.tasks);
        else if (operation == u"dueDate")
            rig.service.updateDueDate(task.id, rig.store.clock().now(), rig.tasks);
        else if (operation == u"actionSummary")
            rig.service.updateActionSummary(task.id, u"Other"_s, rig.tasks);
        else if (operation == u"delete")
            rig.service.deleteTask(task.id, false, rig.tasks, rig.preferences, rig.mail.emails());
        else
            rig.service.deleteTaskForEmail(email.key(), rig.tasks);
    });

    QVERIFY(error);
    QCOMPARE(rig.tasksInMemory(), before);
    QCOMPARE(rig.storedTasks(), before);
    QCOMPARE(changed.count(), 0);
    // Labelling and archiving could be started as later jobs. Giving them their turn first makes
    // the two checks below mean that nothing was started, not merely that nothing has happened
    // yet.
    runStartedJobs();
    QCOMPARE(rig.mail.emails(), QList<Email>({email}));
    QVERIFY(rig.providers.graph.http().requests().isEmpty());
}

void TestTaskService::createTaskManuallyKeepsItsExampleWhenTheStoreRefuses()
{
    TaskServiceRig rig;
    // The condition "1" holds for every row, so no task at all can be inserted.
    rig.refuseTaskRows(u"INSERT"_s, u"1"_s);

    QVERIFY(captureError<std::exception>(
        [&] { rig.service.createTaskManually(message(u"m1"_s), rig.tasks, rig.preferences); }));

    QVERIFY(rig.tasks.tasks().isEmpty());
    // The example is kept although the task is not: what the user taught doesn't depend on the
    // task being stored.
    const ActionLearning learning = rig.preferences.actionLearning();
    QCOMPARE(learning.positiveExamples.size(), 1);
    QCOMPARE(learning.positiveExamples.first().subject, u"Subject of m1"_s);
    // A second Preferences object on the same settings, keys and encryption sees only what was
    // written out, so equality proves the example was saved and not just held in memory.
    Preferences reread(rig.settings, rig.providers.keys, rig.store.encryption(), rig.quota, rig.providers.http,
                       rig.endpoints, rig.store.clock().clock());
    reread.readStoredSettings();
    QCOMPARE(reread.actionLearning(), learning);
}

void TestTaskService::deletingTeachesOnlyForProposedTasks_data()
{
    // A negative example needs all three conditions at once: the task was proposed by AI, its
    // message is loaded and the user dismissed it. Each later row turns off one of them and
    // expects 0.
    QTest::addColumn<bool>("isAIDetected");
    QTest::addColumn<bool>("messageLoaded");
    QTest::addColumn<bool>("learn");
    QTest::addColumn<int>("negativeExamples");

    QTest::addRow("proposed, loaded, learning") << true << true << true << 1;
    QTest::addRow("proposed, loaded, not learning") << true << true << false << 0;
    QTest::addRow("proposed, message gone") << true << false << true << 0;
    QTest::addRow("made by the user") << false << true << true << 0;
}

void TestTaskService::deletingTeachesOnlyForProposedTasks()
{
    QFETCH(bool, isAIDetected);
    QFETCH(bool, messageLoaded);
    QFETCH(bool, learn);
    TaskServiceRig rig;
    const Email email = message(u"m1"_s);
    const EmailTask task = rig.addTask(email, isAIDetected);
    // The service takes the message's content from this list. With an empty list the task can
    // still be deleted, but there is nothing to learn from.
    const QList<Email> loaded = messageLoaded ? QList<Email>{email} : QList<Email>{};
    LogCapture logs;

    if (learn)
        rig.service.dismissAsNotTask(task.id, rig.tasks, rig.preferences, loaded);
    else
        rig.service.deleteTask(task.id, false, rig.tasks, rig.preferences, loaded);

    QVERIFY(rig.tasks.tasks().isEmpty());
    QVERIFY(rig.storedTasks().isEmpty());
    // QTEST compares with the column of that name and needs the same type, hence the cast of the
    // size to int.
    QTEST(int(rig.preferences.actionLearning().negativeExamples.size()), "negativeExamples");
    QVERIFY(logs.contains(u"general"_s, u"Deleted task: %1"_s.arg(json::uuidText(task.id))));
    // This line follows the call and not the result: it is expected for each dismissal, including
    // the rows where no example is added.
    const QString dismissed = u"Dismissed task as 'not a task' with learning: %1"_s.arg(json::uuidText(task.id));
    QCOMPARE(logs.contains(u"general"_s, dismissed), learn);
}

void TestTaskService::deleteTaskForEmailRemovesOnlyThatMessagesTasks()
{
    TaskServiceRig rig;
    rig.addTask(message(u"m1"_s));
    rig.addTask(message(u"m1"_s, accountB));
    rig.addTask(message(u"m2"_s));
    // In memory only: the store has no task for it.
    rig.tasks.appendTask(EmailTask::create(message(u"m3"_s), rig.store.clock().clock()));
    LogCapture logs;

    // Removes one of three stored tasks. The task for m1 under accountB and the one for m2 share
    // only half of the key each, so both must stay.
    rig.service.deleteTaskForEmail({u"m1"_s, accountA}, rig.tasks);
    rig.service.deleteTaskForEmail({u"m3"_s, accountA}, rig.tasks);

    // m3 is still listed after its delete call: as the store had no row to remove, the task in
    // memory is left alone.
    QCOMPARE(keysOf(rig.tasks.tasks()), QStringList({u"m1/B"_s, u"m2/A"_s, u"m3/A"_s}));
    QCOMPARE(logs.messages().filter(u"Deleted task for email"_s).size(), 2); // the store's line and ours, once
    // Loading again replaces the list with the store's rows, which drops m3. The result is sorted
    // because the order of loading is not what is tested here.
    rig.tasks.loadTasksFromDatabase();
    QStringList reloaded = keysOf(rig.tasks.tasks());
    reloaded.sort();
    QCOMPARE(reloaded, QStringList({u"m1/B"_s, u"m2/A"_s}));
}

void TestTaskService::snapshotFollowsTheMessagesKey_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addRow("stored") << false;
    QTest::addRow("store refuses") << true;
}

void TestTaskService::snapshotFollowsTheMessagesKey()
{
    QFETCH(bool, refused);
    TaskServiceRig rig;
    // Two tasks share the id m1. Only the one under accountB may take the snapshot, so the other
    // serves as the control.
    const EmailTask mine = rig.addTask(message(u"m1"_s, accountB));
    const EmailTask otherAccounts = rig.addTask(message(u"m1"_s));
    // Set up after both tasks are stored; from here on each update of a task row fails.
    if (refused)
        rig.refuseTaskRows(u"UPDATE"_s, u"1"_s);
    Email archived = message(u"m1"_s, accountB);
    archived.subject = u"Renamed"_s;
    archived.from = {u"Ann"_s, u"ann@example.com"_s};
    LogCapture logs;

    rig.service.snapshotEmailContext(archived, rig.tasks);

    // These values are expected in both rows. Unlike the user's own changes, a snapshot is kept in
    // memory when the store refuses it, and the call doesn't throw.
    const EmailTask snapshot = rig.tasks.tasks().at(rig.tasks.indexOf(mine.id));
    QCOMPARE(snapshot.emailSubject, std::optional(u"Renamed"_s));
    QCOMPARE(snapshot.emailSenderName, std::optional(u"Ann"_s));
    QCOMPARE(snapshot.emailSenderAddress, std::optional(u"ann@example.com"_s));
    QCOMPARE(snapshot.modifiedDate, mine.modifiedDate);
    QCOMPARE(rig.tasks.tasks().at(rig.tasks.indexOf(otherAccounts.id)).toJson(), otherAccounts.toJson());
    // A refused write leaves the old snapshot in the store, so the two sides must then differ, and
    // the failure shows up as exactly one log line.
    QCOMPARE(rig.storedTasks() == rig.tasksInMemory(), !refused);
    QCOMPARE(logs.messagesStartingWith(u"Failed to persist task snapshot for email <private>: "_s, u"general"_s).size(),
             refused ? 1 : 0);
}

void TestTaskService::completeTaskTwiceLabelsAndSavesOnce()
{
    TaskServiceRig rig;
    const Email email = message(u"m1"_s);
    rig.store.db().saveEmail(email);
    rig.mail.setEmails({message(u"other"_s), email});
    const EmailTask task = rig.addTask(email);
    // The table and its triggers are made after the message was saved, so that first insert isn't
    // counted.
    rig.store.exec(u"CREATE TABLE writes (n INTEGER)"_s);
    // Both places marked %1 take the same event name, giving for example count_INSERT with AFTER
    // INSERT. Two triggers are needed because either kind of write would count as a save.
    const QString counter =
        u"CREATE TRIGGER count_%1 AFTER %1 ON EmailEntity BEGIN INSERT INTO writes VALUES (1); END"_s;
    for (const QString& event : {u"INSERT"_s, u"UPDATE"_s})
        rig.store.exec(counter.arg(event));

    rig.service.completeTask(task.id, false, rig.tasks, rig.mail, rig.accounts, rig.processing);
    // The list changes before the save runs: the save finds its message by key.
    rig.mail.setEmails({email, message(u"other"_s)});
    // The list set just above holds the message without its label, so the label is put back before
    // the second completion, which then finds nothing left to add.
    Email relabelled = email;
    relabelled.secondaryLabels = {SecondaryLabel::completedTask};
    rig.mail.updateEmail(relabelled);
    rig.service.completeTask(task.id, false, rig.tasks, rig.mail, rig.accounts, rig.processing);
    runStartedJobs();

    // Two completions, one write: the first starts the save and the second adds none.
    QCOMPARE(rig.store.scalar(u"SELECT count(*) FROM writes"_s), u"1"_s);
    const QList<Email> stored = waitForTask(rig.store.db().fetchAllEmails());
    // The message "other" was only ever in memory, so a second row would mean that the save wrote
    // more than its own message.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().secondaryLabels, QList<SecondaryLabel>({SecondaryLabel::completedTask}));
    QCOMPARE(rig.tasks.tasks().first().stage, TaskStage::done);
    QCOMPARE(rig.storedTasks(), rig.tasksInMemory());
}

void TestTaskService::completedLabelTouchesOnlyTheLabels_data()
{
    // What happens to the stored row between the completion and its save.
    QTest::addColumn<QString>("meanwhile");
    // The state of the row afterwards as text: read state, place and label, joined by commas, or
    // "no row" when it is gone.
    QTest::addColumn<QString>("row");
    QTest::addRow("nothing") << u"nothing"_s << u"unread, in the inbox, labelled"_s;
    QTest::addRow("read and archived elsewhere") << u"read and archived"_s << u"read, archived, labelled"_s;
    QTest::addRow("deleted") << u"deleted"_s << u"no row"_s;
}

// The loaded copy is older than the row it came from: writing it whole
// would bring back what changed since, or a row deleted since.
void TestTaskService::completedLabelTouchesOnlyTheLabels()
{
    QFETCH(QString, meanwhile);
    TaskServiceRig rig;
    DatabaseService& store = rig.store.db();
    Email email = message(u"m1"_s);
    email.inInbox = true;
    store.saveEmail(email);
    rig.mail.setEmails({email});
    const EmailTask task = rig.addTask(email);

    rig.service.completeTask(task.id, false, rig.tasks, rig.mail, rig.accounts, rig.processing);
    // These changes go straight to the store, so the copy in rig.mail stays unread and in the
    // inbox. They come after the completion and before its save runs, which is the gap this test
    // is about.
    if (meanwhile == u"read and archived") {
        store.updateReadState({email.key()}, true);
        store.updateInboxStatus(email.id, email.providerAccountId, false);
    } else if (meanwhile == u"deleted") {
        store.deleteEmail(email.id, email.providerAccountId);
    }
    runStartedJobs();

    const QList<Email> rows = waitForTask(store.fetchAllEmails());
    QString row = u"no row"_s;
    if (!rows.isEmpty()) {
        const Email& stored = rows.constFirst();
        // "archived" needs both the cleared inbox flag and an archive time. The label counts only
        // if it is the sole one.
        row = QStringList{stored.isRead ? u"read"_s : u"unread"_s,
                          stored.inInbox == false && stored.archivedAt ? u"archived"_s : u"in the inbox"_s,
                          stored.secondaryLabels == QList{SecondaryLabel::completedTask} ? u"labelled"_s : u"-"_s}
                  .join(u", "_s);
    }
    QTEST(row, "row");
}

void TestTaskService::archiveOutcomes_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<bool>("tokenLapsed");
    QTest::addColumn<bool>("networkUp");
    // The provider's answer to the archive request; 0 for its usual one.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("reauthentication");
    // The access token the account holds afterwards.
    QTest::addColumn<QString>("accessToken");

    const QString archived = u"Archived email for completed task: <private>"_s;
    const QString failed = u"Failed to archive email: "_s;
    using Code = AuthenticationError::Code;
    // The count covers requests to the mail providers alone, so renewing the token doesn't add to
    // the 1. The new token "access-2" stays with the account.
    QTest::addRow("Graph, token renewed on the way") << EmailProvider::office365 << true << true << 0 << true
                                                     << QStringList{archived} << 1 << false << u"access-2"_s;
    QTest::addRow("Gmail") << EmailProvider::gmail << false << true << 0 << true << QStringList{archived} << 1 << false
                           << u"access-1"_s;
    // The lapsed token has to be renewed first, and that already fails. So no archive request goes
    // out, the old token stays, and two lines are logged.
    QTest::addRow("no network") << EmailProvider::office365 << true << false << 0 << true
                                << QStringList{failed + AuthenticationError::description(Code::networkUnavailable),
                                               u"Task archive skipped: no network connection"_s}
                                << 0 << false << u"access-1"_s;
    // Refused also after the one renewal, whose tokens the account keeps.
    QTest::addRow("refused sign-in") << EmailProvider::gmail << false << true << 401 << true
                                     << QStringList{failed + AuthenticationError::description(Code::tokenExpired)} << 2
                                     << true << u"access-2"_s;
    QTest::addRow("server error")
        << EmailProvider::office365 << false << true << 503 << true
        << QStringList{failed + u"Office 365 is having problems at the moment. Try again in a few minutes."_s} << 1
        << false << u"access-1"_s;
    // Without its account there is nobody to archive for: no request, no log line and no call to
    // sign in again.
    QTest::addRow("account not connected")
        << EmailProvider::gmail << false << true << 0 << false << QStringList() << 0 << false << u"access-1"_s;
}

void TestTaskService::archiveOutcomes()
{
    QFETCH(EmailProvider, provider);
    QFETCH(bool, tokenLapsed);
    QFETCH(bool, networkUp);
    QFETCH(int, status);
    QFETCH(bool, connected);
    QFETCH(QStringList, lines);
    QFETCH(int, requests);
    QFETCH(bool, reauthentication);
    TaskServiceRig rig(networkUp ? std::nullopt : std::optional(unreachable()));
    const bool gmail = provider == EmailProvider::gmail;
    EmailAccount account = gmail ? rig.providers.gmailAccount() : rig.providers.office365Account();
    if (tokenLapsed)
        account = rig.providers.expired(account);
    // The renewed token differs from the first one, so the token an account ends up with tells
    // whether a renewal took place.
    rig.providers.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    if (status != 0) {
        // A refused sign-in is tried again after a renewal, so it must fail twice or the second
        // try would succeed. With 401 that makes two requests; 503 is not retried and fails once.
        const int times = ProviderHttp::isRefusal(status) ? 2 : 1;
        if (gmail)
            rig.providers.gmail.failRequest(u".*/modify"_s, 1, FakeResponse::json("{}", status), "POST", times);
        else
            rig.providers.graph.failRequest(u".*/move"_s, 1, FakeResponse::json("{}", status), "POST", times);
    }
    // Stands first in the list under another id, so the service has to find the task's account by
    // id and not by position. In the row without a connection it is the only account.
    EmailAccount bystander = rig.providers.office365Account();
    bystander.id = accountB;
    rig.accounts.setAccounts(connected ? QList<EmailAccount>{bystander, account} : QList<EmailAccount>{bystander});
    const Email email = message(u"m1"_s, account.id);
    rig.mail.setEmails({email});
    const EmailTask task = rig.addTask(email);
    LogCapture logs;

    rig.service.completeTask(task.id, true, rig.tasks, rig.mail, rig.accounts, rig.processing);

    // Without expected lines, waiting for them would end at once and prove nothing. The jobs get
    // their turn instead, and the comparison below then shows that the log stayed quiet.
    if (lines.isEmpty())
        runStartedJobs();
    else
        QTRY_COMPARE(archiveLines(logs), lines);
    QCOMPARE(archiveLines(logs), lines);
    QCOMPARE(requestLines(rig.providers.gmail).size() + requestLines(rig.providers.graph).size(), requests);
    QCOMPARE(rig.processing.pendingReauthAccount().has_value(), reauthentication);
    if (reauthentication)
        QCOMPARE(rig.processing.pendingReauthAccount()->id, account.id);
    // A negative index means the account is not in the list; its token is then not compared, as
    // there is no entry to read it from.
    const qsizetype index = rig.accounts.indexOf(account.id);
    QCOMPARE(index >= 0, connected);
    if (connected)
        QTEST(rig.accounts.accounts().at(index).accessToken.value_or(QString()), "accessToken");
    // The task is done and labelled whatever became of the archive.
    QCOMPARE(rig.tasks.tasks().first().stage, TaskStage::done);
    QVERIFY(rig.mail.emails().first().secondaryLabels.contains(SecondaryLabel::completedTask));
}

QM_TEST_MAIN(TestTaskService)

} // namespace tst_taskservice
#include "tst_taskservice.moc"
