/*
 * Runs one incremental background sync through the real engine against fake providers and checks
 * its effects at both ends. Two Gmail messages go in; the pass has to load them into the mail
 * state, store them with a category and send that category back to the provider. The adapter links
 * the engine to the program: it gets the database, the access to tasks and a callback that reloads
 * the mail. It has to be in place, and the account known to both state and database, before the
 * pass starts.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/FakeGmailHistory.h"
#include "state/BackgroundRig.h"

#include "platform/SettingsStore.h"
#include "services/sync/BackgroundSyncService.h"
#include "state/AccountsState.h"
#include "state/BackgroundSyncEngine.h"
#include "state/MailState.h"
#include "state/Preferences.h"
#include "state/ProcessingState.h"
#include "state/TaskState.h"

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

class TestBackgroundSyncEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void incrementalPassBringsMailInAndCategorisesIt();
};

// The real engine over the provider fakes, the store file and the state: one
// incremental pass from the engine's fetch to the written-back categories
// and the history import's first step.
void TestBackgroundSyncEndToEnd::incrementalPassBringsMailInAndCategorisesIt()
{
    BackgroundRig rig;
    FakeGmailHistory history{rig.provider.gmail};
    // The engine gets settings of its own, apart from those of the program's state.
    SettingsStore engineSettings;
    BackgroundSyncService::Options options;
    options.clock = rig.provider.clock.clock();
    options.timeZone = QTimeZone::utc();
    // A short limit, so that a health check without an answer cannot hold up the test for long.
    options.healthCheckTimeout = std::chrono::milliseconds(500);
    options.machineRoot = rig.machine.root();
    BackgroundSyncService engine(BackgroundSyncConfig(),
                                 BackgroundSyncService::Services{rig.provider.service, rig.provider.keys,
                                                                 rig.provider.http, engineSettings, rig.network},
                                 options);
    TaskState& tasks = *rig.state().tasks();
    // The lookup always answers that a message has no task. Deletion goes through the task
    // service, which is given the state's task list as well.
    SyncTaskAccess taskAccess{[](const EmailKey&) { return std::optional<EmailTask>(); },
                              [&](const EmailKey& key) { rig.taskService.deleteTaskForEmail(key, tasks); }};
    MailState& mail = *rig.state().mail();
    // The callback captures the mail state by reference and runs during the pass, so the rig must
    // outlive the adapter. Being declared first, it does.
    BackgroundSyncEngine adapter(engine, rig.db(), taskAccess, [&mail] { return mail.loadEmailsFromDatabase(true); });
    // The rig holds only a pointer to the adapter, which is a local here; the pass must be over
    // before the adapter goes.
    rig.engineOverride = &adapter;
    const EmailAccount account = rig.provider.gmailAccount();
    rig.state().accounts()->setAccounts({account});
    rig.db().setActiveAccountIds({account.id});
    for (int index = 1; index <= 2; ++index) {
        // The messages are dated one and two hours before the rig's start and get the history ids
        // 101 and 102, so both ids and dates differ.
        QJsonObject message = FakeGmailServer::message(
            u"g%1"_s.arg(index), MailServiceRig::start.addSecs(-3600 * index).toMSecsSinceEpoch(), {u"INBOX"_s});
        message.insert(u"historyId"_s, QString::number(100 + index));
        rig.provider.gmail.addMessage(message);
    }

    waitForTask(rig.passes->performIncrementalSync(), std::chrono::seconds(60));

    QCOMPARE(mail.emails().size(), 2);
    for (const QString& id : {u"g1"_s, u"g2"_s}) {
        QCOMPARE(rig.stored(id, account.id)->category, u"News"_s);
        // Exactly one change request for each message: none would mean that the category never
        // reached the provider, two that it was sent twice.
        QCOMPARE(rig.provider.gmail.http().requests("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id)).size(),
                 1);
    }
    ProcessingState& processing = *rig.state().processing();
    // Status and progress have to be cleared once the pass ends, or the display would go on
    // showing a sync that is over.
    QCOMPARE(processing.backgroundSyncStatus(), QString());
    QCOMPARE(processing.backgroundSyncProgress(), std::nullopt);
    QCOMPARE(processing.lastSyncSkipInfo(), std::nullopt);
    QCOMPARE(processing.lastBackgroundSync(), rig.now());
    QVERIFY(rig.log.contains(u"general"_s, u"Background sync complete: refreshed UI with 2 new emails"_s));
    // The history import served the account once.
    QVERIFY(rig.state().preferences()->importProgress().contains(account.id));
    QCOMPARE(engine.ollamaBaseURL(), rig.ollama.baseURL());
}

QM_TEST_MAIN(TestBackgroundSyncEndToEnd)
#include "tst_backgroundsyncendtoend.moc"
