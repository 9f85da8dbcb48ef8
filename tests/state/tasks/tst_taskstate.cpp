/*
 * Checks the task list's reloading, single changes, filters and one-time migration of mail in the
 * Tasks category. Each test gets a new store fixture, and the task store, the settings and the
 * state under test are built on top of it, with the fixture's clock shared by the task store and
 * the state. Tests drive the state, then compare its list, the signals counted by spies, the
 * captured log and the rows in the store. The migration's flag lives in the settings object, so a
 * second run within one test sees what the first one left.
 */
#include "TestMain.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "models/Email.h"
#include "platform/SettingsStore.h"
#include "services/store/TaskDatabaseService.h"
#include "state/tasks/TaskState.h"

#include <QSignalSpy>

namespace tst_taskstate {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);

// A null category leaves the fixture's own category on the message, while an empty but non-null
// string would overwrite it. That is what lets the uncategorised case pass QString().
Email mailIn(const QString& category, const QString& id, const QUuid& account = accountA)
{
    Email email = test::StoreFixture::email(id, account);
    if (!category.isNull())
        email.category = category;
    return email;
}

// The fixed clock puts the wanted date into the new task, so tests can control the order in which
// tasks are read back. The account is accountA unless the caller changes it afterwards.
EmailTask storedTask(const QString& emailId, const QDateTime& modified)
{
    EmailTask task = EmailTask::create({emailId, accountA}, Clock::fixed(modified));
    task.emailSubject = u"Subject of "_s + emailId;
    return task;
}

// Writes each task as message id and account, such as "t1/A", keeping the list's order. An account
// other than accountA shows as B, so the helper only suits tests that use these two.
QStringList keysOf(const QList<EmailTask>& tasks)
{
    QStringList keys;
    for (const EmailTask& task : tasks)
        keys << task.emailId + u'/' + (task.providerAccountId == accountA ? u"A"_s : u"B"_s);
    return keys;
}

// What the migration itself logged, without the store's own lines.
QStringList migrationLines(const test::LogCapture& logs)
{
    // The search is case-sensitive, so the first letter is left out to match both "Migrating 4
    // existing" and "Running task system migration".
    return logs.messages().filter(u"igrat"_s);
}

} // namespace

class TestTaskState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void reloadReplacesTheListInOneReset();
    void failedReloadKeepsTheList();
    void singleChangesNameTheTaskAndItsMessage();
    void filtersAreNeverStored();

    void migrationTurnsTasksMailIntoTasks();
    void migratedTaskSnapshotsTheSender_data();
    void migratedTaskSnapshotsTheSender();
    void migrationRunsOncePerInstallation();
    void migrationGoesOnPastAMessageItCannotStore();
    void migrationWithNothingToMigrateStillCompletes();

private:
    // A missing flag reads as not done, so a fresh installation gives false.
    [[nodiscard]] bool migrationDone() const
    {
        return m_settings->boolValue(u"hasCompletedTaskSystemMigration"_s).value_or(false);
    }

    // The order matters: the later members are built from the earlier ones, so the state comes
    // last and is the first to go.
    std::unique_ptr<test::StoreFixture> m_store;
    std::unique_ptr<TaskDatabaseService> m_taskStore;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<TaskState> m_state;
};

void TestTaskState::init()
{
    // The store comes first because its database and clock go into the objects below. Sharing the
    // clock lets the migration test expect exact created and modified dates.
    m_store = std::make_unique<test::StoreFixture>();
    m_taskStore = std::make_unique<TaskDatabaseService>(m_store->db(), m_store->clock().clock());
    m_settings = std::make_unique<SettingsStore>();
    m_state = std::make_unique<TaskState>(*m_taskStore, *m_settings, m_store->clock().clock());
}

void TestTaskState::cleanup()
{
    // Taken down in reverse order of creation, so nothing outlives an object it was built on.
    m_state.reset();
    m_settings.reset();
    m_taskStore.reset();
    m_store.reset();
}

void TestTaskState::reloadReplacesTheListInOneReset()
{
    const QDateTime now = m_store->clock().now();
    m_taskStore->saveTask(storedTask(u"old"_s, now.addDays(-3)));
    m_taskStore->saveTask(storedTask(u"new"_s, now.addDays(-1)));
    m_taskStore->saveTask(storedTask(u"mid"_s, now.addDays(-2)));
    // This task is in memory only. It has to vanish, which shows that the reload replaces the list
    // and does not merge into it.
    m_state->setTasks({storedTask(u"stale"_s, now)});

    // The spies start after setTasks, so they count the reload's signals alone.
    QSignalSpy reset(m_state.get(), &TaskState::tasksReset);
    QSignalSpy changed(m_state.get(), &TaskState::tasksChanged);
    QSignalSpy inserted(m_state.get(), &TaskState::taskInserted);
    test::LogCapture logs;
    m_state->loadTasksFromDatabase();

    // The most recently modified task comes first: the rows were saved as old, new, mid, but are
    // one, two and three days old in the order new, mid, old.
    QCOMPARE(keysOf(m_state->tasks()), QStringList({u"new/A"_s, u"mid/A"_s, u"old/A"_s}));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(logs.messages(), QStringList({u"Loading tasks from database"_s, u"✅ Loaded 3 tasks from database"_s}));
}

void TestTaskState::failedReloadKeepsTheList()
{
    const EmailTask kept = storedTask(u"kept"_s, m_store->clock().now());
    m_state->setTasks({kept});
    // Without its table the read fails, which is a different case from an empty table: that one
    // would load as a list of no tasks.
    m_store->exec(u"DROP TABLE TaskEntity"_s);

    QSignalSpy changed(m_state.get(), &TaskState::tasksChanged);
    test::LogCapture logs;
    m_state->loadTasksFromDatabase();

    // On a failed read the old list stays and no change is signalled; the failure shows only in
    // the log.
    QCOMPARE(m_state->tasks(), QList<EmailTask>({kept}));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(logs.messagesStartingWith(u"Failed to load tasks from database: "_s, u"general"_s).size(), 1);
}

void TestTaskState::singleChangesNameTheTaskAndItsMessage()
{
    const QDateTime now = m_store->clock().now();
    const EmailTask first = storedTask(u"m1"_s, now);
    // The second task has the same message id but another account, so the signals must carry the
    // whole key to tell the two apart.
    EmailTask second = storedTask(u"m1"_s, now);
    second.providerAccountId = accountB;
    m_state->setTasks({first});

    QSignalSpy inserted(m_state.get(), &TaskState::taskInserted);
    QSignalSpy updated(m_state.get(), &TaskState::taskUpdated);
    QSignalSpy removed(m_state.get(), &TaskState::taskRemoved);
    QSignalSpy changed(m_state.get(), &TaskState::tasksChanged);
    QSignalSpy reset(m_state.get(), &TaskState::tasksReset);

    m_state->appendTask(second);
    QCOMPARE(inserted.count(), 1);
    // One task was already in the list, so the appended one lands at position 1. The signal
    // carries the position, the task's id and the message key, in that order.
    QCOMPARE(inserted.at(0).at(0).toInt(), 1);
    QCOMPARE(inserted.at(0).at(1).value<QUuid>(), second.id);
    QCOMPARE(inserted.at(0).at(2).value<EmailKey>(), (EmailKey{u"m1"_s, accountB}));

    EmailTask moved = second;
    moved.stage = TaskStage::next;
    QVERIFY(m_state->updateTask(moved));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toInt(), 1);
    QCOMPARE(m_state->tasks().at(1).stage, TaskStage::next);

    QVERIFY(m_state->removeTask(first.id));
    QCOMPARE(removed.count(), 1);
    // The position is the one the task had before it was removed. The second task moves from 1 to
    // 0.
    QCOMPARE(removed.at(0).at(0).toInt(), 0);
    QCOMPARE(removed.at(0).at(1).value<QUuid>(), first.id);
    QCOMPARE(removed.at(0).at(2).value<EmailKey>(), (EmailKey{u"m1"_s, accountA}));

    // Changing a task that is gone returns false and emits nothing, so the total stays at three:
    // one append, one update and one removal.
    QVERIFY(!m_state->removeTask(first.id));
    QVERIFY(!m_state->updateTask(first));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(reset.count(), 0);
    QVERIFY(m_state->hasTaskFor({u"m1"_s, accountB}));
    QVERIFY(!m_state->hasTaskFor({u"m1"_s, accountA}));
}

void TestTaskState::filtersAreNeverStored()
{
    QSignalSpy stage(m_state.get(), &TaskState::selectedTaskStageChanged);
    m_state->setSelectedTaskStage(TaskStage::waiting);
    // Setting the same stage again emits no signal, hence the count of 1 below.
    m_state->setSelectedTaskStage(TaskStage::waiting);
    m_state->setTaskAccountFilter(accountA);
    m_state->setHistoryAccountFilter(accountB);
    m_state->setTasksWithPendingReplies({QUuid::createUuid()});

    QCOMPARE(stage.count(), 1);
    QCOMPARE(m_settings->keys(), QStringList());
}

void TestTaskState::migrationTurnsTasksMailIntoTasks()
{
    const QDateTime now = m_store->clock().now();
    EmailTask existing = storedTask(u"has-task"_s, now.addDays(-1));
    // This task is both saved and loaded, as it would be after a normal start, so the migration
    // can recognise its message as already served.
    m_taskStore->saveTask(existing);
    m_state->setTasks({existing});

    const QList<Email> emails{
        mailIn(u"Tasks"_s, u"t1"_s),
        mailIn(u"Work"_s, u"work"_s),
        mailIn(u"tasks"_s, u"lower-case"_s),
        mailIn(QString(), u"uncategorised"_s),
        mailIn(u"Tasks"_s, u"has-task"_s),
        mailIn(u"Tasks"_s, u"t1"_s, accountB), // same id, other account: a message of its own
        mailIn(u"Tasks"_s, u"t1"_s),           // listed twice: one task
    };
    QSignalSpy inserted(m_state.get(), &TaskState::taskInserted);
    test::LogCapture logs;
    m_state->migrateExistingTaskEmails(emails);

    // The existing task keeps its place and the new ones follow in the order of the mail. "tasks"
    // in lower case does not match the category here.
    QCOMPARE(keysOf(m_state->tasks()), QStringList({u"has-task/A"_s, u"t1/A"_s, u"t1/B"_s}));
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(keysOf(m_taskStore->fetchAllTasks()).size(), 3);
    QVERIFY(migrationDone());
    // The count of 4 is of messages in the category: t1, has-task, t1 of the other account and the
    // repeated t1. It includes the two that needed no new task, so it differs from the two
    // insertions above.
    QCOMPARE(migrationLines(logs), QStringList({
                                       u"Running task system migration for existing Tasks emails"_s,
                                       u"Migrating 4 existing Tasks emails to task system"_s,
                                       u"✅ Migrated 4 Tasks emails to task system"_s,
                                       u"Task system migration completed"_s,
                                   }));

    const EmailTask task = m_state->tasks().at(1);
    QCOMPARE(task.sourceCategory, std::optional(u"Tasks"_s));
    QCOMPARE(task.stage, TaskStage::inbox);
    QCOMPARE(task.priority, TaskPriority::none);
    QCOMPARE(task.createdDate, now);
    QCOMPARE(task.modifiedDate, now);
    QVERIFY(!task.isManuallyCreated && !task.isAIDetected && !task.actionSummary && !task.replyDetected);
    QCOMPARE(task.emailSubject, std::optional(u"Subject of t1"_s));
    QCOMPARE(task.emailSenderAddress, std::optional(u"sender@example.com"_s));
    // The existing task was modified a day earlier, so a migrated one is read back first.
    // Comparing the JSON checks the stored fields together.
    QCOMPARE(m_taskStore->fetchAllTasks().first().toJson(), task.toJson());
}

// An absent name falls back to the address, but a name that is present and empty does not: it
// gives no sender name. With neither name nor address there is nothing to fall back to.
void TestTaskState::migratedTaskSnapshotsTheSender_data()
{
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<std::optional<QString>>("senderName");

    QTest::addRow("named") << std::optional(u"Ann"_s) << u"ann@example.com"_s << std::optional(u"Ann"_s);
    QTest::addRow("empty name") << std::optional(QString()) << u"ann@example.com"_s << std::optional<QString>();
    QTest::addRow("no name") << std::optional<QString>() << u"ann@example.com"_s << std::optional(u"ann@example.com"_s);
    QTest::addRow("nothing") << std::optional<QString>() << QString() << std::optional<QString>();
}

void TestTaskState::migratedTaskSnapshotsTheSender()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, address);
    QFETCH(std::optional<QString>, senderName);

    Email email = mailIn(u"Tasks"_s, u"t1"_s);
    email.from = {name, address};
    m_state->migrateExistingTaskEmails({email});

    QCOMPARE(m_state->tasks().size(), 1);
    QCOMPARE(m_state->tasks().first().emailSenderName, senderName);
    // The address is stored as a present value even when it is empty, unlike the name.
    QCOMPARE(m_state->tasks().first().emailSenderAddress, std::optional(address));
}

void TestTaskState::migrationRunsOncePerInstallation()
{
    m_state->migrateExistingTaskEmails({mailIn(u"Tasks"_s, u"first"_s)});
    QVERIFY(migrationDone());

    // Capturing starts after the first run, so an empty result means that the second call logged
    // nothing about a migration.
    test::LogCapture logs;
    m_state->migrateExistingTaskEmails({mailIn(u"Tasks"_s, u"second"_s)});
    QCOMPARE(keysOf(m_state->tasks()), QStringList({u"first/A"_s}));
    QCOMPARE(migrationLines(logs), QStringList());
}

void TestTaskState::migrationGoesOnPastAMessageItCannotStore()
{
    // The trigger aborts the insert for one message id only, so a single save fails while the
    // table keeps working for the next one.
    m_store->exec(u"CREATE TRIGGER refuse BEFORE INSERT ON TaskEntity WHEN NEW.emailId = 'refused' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);

    test::LogCapture logs;
    m_state->migrateExistingTaskEmails({mailIn(u"Tasks"_s, u"refused"_s), mailIn(u"Tasks"_s, u"stored"_s)});

    // The refused message must be missing from the list in memory too, or the list would show a
    // task that is gone after the next reload.
    QCOMPARE(keysOf(m_state->tasks()), QStringList({u"stored/A"_s}));
    QCOMPARE(keysOf(m_taskStore->fetchAllTasks()), QStringList({u"stored/A"_s}));
    QCOMPARE(logs.messagesStartingWith(u"Failed to migrate task for email "_s, u"general"_s).size(), 1);
    // Both messages are counted although one failed, and the flag is set all the same, so a later
    // call does not try the refused one again.
    QVERIFY(logs.contains(u"general"_s, u"✅ Migrated 2 Tasks emails to task system"_s));
    QVERIFY(migrationDone());
}

void TestTaskState::migrationWithNothingToMigrateStillCompletes()
{
    test::LogCapture logs;
    // Mail outside the category still completes the migration, so mail that enters Tasks later is
    // not picked up by it.
    m_state->migrateExistingTaskEmails({mailIn(u"Work"_s, u"w1"_s)});

    QVERIFY(m_state->tasks().isEmpty());
    QVERIFY(logs.contains(u"general"_s, u"No existing Tasks emails to migrate"_s));
    QVERIFY(logs.contains(u"general"_s, u"Task system migration completed"_s));
    QVERIFY(migrationDone());
}

QM_TEST_MAIN(TestTaskState)

} // namespace tst_taskstate
#include "tst_taskstate.moc"
