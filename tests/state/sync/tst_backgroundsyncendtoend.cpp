#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/FakeGmailHistory.h"
#include "state/BackgroundRig.h"

#include "platform/SettingsStore.h"
#include "services/mail/RateLimitRetry.h"
#include "services/sync/BackgroundSyncService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/BackgroundSyncEngine.h"
#include "state/tasks/TaskState.h"

namespace tst_backgroundsyncendtoend {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The real engine over the provider fakes, the store file and the state.
struct EngineRig
{
    EngineRig()
        : engine(BackgroundSyncConfig(),
                 BackgroundSyncService::Services{rig.provider.service, rig.provider.keys, rig.provider.http,
                                                 engineSettings, rig.network},
                 options())
        , taskAccess{[](const EmailKey&) { return std::optional<EmailTask>(); },
                     [this](const EmailKey& key) { rig.taskService.deleteTaskForEmail(key, *rig.state().tasks()); }}
        , adapter(engine, rig.db(), taskAccess, [this] { return rig.state().mail()->loadEmailsFromDatabase(true); })
    {
        rig.engineOverride = &adapter;
    }

    BackgroundSyncService::Options options()
    {
        BackgroundSyncService::Options options;
        options.clock = rig.provider.clock.clock();
        options.timeZone = QTimeZone::utc();
        options.healthCheckTimeout = std::chrono::milliseconds(500);
        options.machineRoot = rig.machine.root();
        return options;
    }

    void connect(const EmailAccount& account)
    {
        rig.state().accounts()->setAccounts({account});
        rig.db().setActiveAccountIds({account.id});
    }

    void addGmailMessage(const QString& id, int hoursAgo, quint64 historyId)
    {
        QJsonObject message = FakeGmailServer::message(
            id, MailServiceRig::start.addSecs(-3600 * hoursAgo).toMSecsSinceEpoch(), {u"INBOX"_s});
        message.insert(u"historyId"_s, QString::number(historyId));
        rig.provider.gmail.addMessage(message);
    }

    void incrementalPass() { waitForTask(rig.passes->performIncrementalSync(), std::chrono::seconds(60)); }

    BackgroundRig rig;
    FakeGmailHistory history{rig.provider.gmail};
    SettingsStore engineSettings;
    BackgroundSyncService engine;
    SyncTaskAccess taskAccess;
    BackgroundSyncEngine adapter;
};

} // namespace

class TestBackgroundSyncEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void incrementalPassBringsMailInAndCategorisesIt();
    void aRefusedSignInIsAskedForOnceAndShown();
    void aFailingAccountIsShownUntilItSyncs();
};

// One incremental pass from the engine's fetch to the written-back
// categories and the history import's first step.
void TestBackgroundSyncEndToEnd::incrementalPassBringsMailInAndCategorisesIt()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    BackgroundSyncService& engine = t.engine;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    for (int index = 1; index <= 2; ++index)
        t.addGmailMessage(u"g%1"_s.arg(index), index, 100 + index);

    t.incrementalPass();

    MailState& mail = *rig.state().mail();
    QCOMPARE(mail.emails().size(), 2);
    for (const QString& id : {u"g1"_s, u"g2"_s}) {
        QCOMPARE(rig.stored(id, account.id)->category, u"News"_s);
        QCOMPARE(rig.provider.gmail.http().requests("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id)).size(),
                 1);
    }
    ProcessingState& processing = *rig.state().processing();
    QCOMPARE(processing.backgroundSyncStatus(), QString());
    QCOMPARE(processing.backgroundSyncProgress(), std::nullopt);
    QCOMPARE(processing.lastSyncSkipInfo(), std::nullopt);
    QCOMPARE(processing.lastBackgroundSync(), rig.now());
    QVERIFY(rig.log.contains(u"general"_s, u"Background sync complete: refreshed UI with 2 new emails"_s));
    // The history import served the account once.
    QVERIFY(rig.state().preferences()->importProgress().contains(account.id));
    QCOMPARE(engine.ollamaBaseURL(), rig.ollama.baseURL());
}

// A Gmail sign-in refused by the provider and by the identity platform (the
// refresh token revoked): the background pass asks the user to sign in again
// once, not at every pass, and the account is marked for the status bar
// until it works again.
void TestBackgroundSyncEndToEnd::aRefusedSignInIsAskedForOnceAndShown()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    t.addGmailMessage(u"g1"_s, 1, 101);
    t.history.addRecord(101, {});
    ProcessingState& processing = *rig.state().processing();
    t.incrementalPass();
    QCOMPARE(rig.state().mail()->emails().size(), 1);
    QVERIFY(!processing.pendingReauthAccount());

    rig.provider.gmail.setAcceptedToken(u"access-9"_s);
    rig.provider.identity.setRefreshAnswer(FakeIdentityServer::oauthError("invalid_grant"));
    t.incrementalPass();

    QCOMPARE(processing.pendingReauthAccount().value_or(EmailAccount()).id, account.id);
    QCOMPARE(processing.accountsNeedingSignIn(), QSet<QUuid>{account.id});

    // The user dismisses the prompt; the next passes fail alike.
    processing.setPendingReauthAccount(std::nullopt);
    for (int pass = 0; pass < 2; ++pass) {
        rig.provider.clock.advance(300);
        t.incrementalPass();
    }
    QVERIFY(!processing.pendingReauthAccount());
    QCOMPARE(processing.accountsNeedingSignIn(), QSet<QUuid>{account.id});

    // Signed in again: the account works and is no longer marked.
    rig.provider.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-9"_s, std::nullopt, 3600)));
    rig.provider.clock.advance(300);
    t.incrementalPass();
    QVERIFY(processing.accountsNeedingSignIn().isEmpty());
    QVERIFY(!processing.pendingReauthAccount());
}

// Gmail failing for a pass with a server error: the account is marked for
// the status bar until a pass of it works, and no sign-in is asked for.
void TestBackgroundSyncEndToEnd::aFailingAccountIsShownUntilItSyncs()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    t.addGmailMessage(u"g1"_s, 1, 101);
    t.history.addRecord(101, {});
    ProcessingState& processing = *rig.state().processing();
    t.incrementalPass();
    QVERIFY(processing.accountsFailingSync().isEmpty());

    // The history and the date-window fallback's listing both fail, through
    // their retries.
    const FakeResponse failing{500, {}, "Backend Error"};
    rig.provider.gmail.failRequest(u"/gmail/v1/users/me/history"_s, 1, failing, "GET",
                                   1 + RateLimitRetry::batchMaxRetries);
    rig.provider.gmail.failRequest(u"/gmail/v1/users/me/messages"_s, 1, failing, "GET",
                                   1 + RateLimitRetry::batchMaxRetries);
    rig.provider.clock.advance(300);
    t.incrementalPass();
    QCOMPARE(processing.accountsFailingSync(), QSet<QUuid>{account.id});
    QVERIFY(processing.accountsNeedingSignIn().isEmpty());
    QVERIFY(!processing.pendingReauthAccount());

    rig.provider.clock.advance(300);
    t.incrementalPass();
    QVERIFY(processing.accountsFailingSync().isEmpty());
}

QM_TEST_MAIN(TestBackgroundSyncEndToEnd)

} // namespace tst_backgroundsyncendtoend
#include "tst_backgroundsyncendtoend.moc"
