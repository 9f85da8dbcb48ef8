#include "TestMain.h"
#include "WaitForTask.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"
#include "sync/SyncEngineRig.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime now = MailServiceRig::start;
const QString inboxDelta = u"/v1\\.0/me/mailFolders/inbox/messages/delta"_s;
const QString sentDelta = u"/v1\\.0/me/mailFolders/sentitems/messages/delta"_s;

QJsonObject graphMessage(const QString& id, const QDateTime& at)
{
    return FakeGraphServer::message(id, at.toString(Qt::ISODate));
}

QJsonObject gmailMessage(const QString& id, const QDateTime& at, const QString& historyId)
{
    QJsonObject message = FakeGmailServer::message(id, at.toMSecsSinceEpoch());
    message.insert(u"historyId"_s, historyId);
    return message;
}

QStringList storedIds(SyncEngineRig& rig, const EmailAccount& account)
{
    QStringList ids = test::ids(rig.db().fetchEmails(account.id, now.addYears(-1), now.addYears(1)));
    ids.sort();
    return ids;
}

Email storedEmail(SyncEngineRig& rig, const EmailAccount& account, const QString& id)
{
    for (const Email& email : rig.db().fetchEmails(account.id, now.addYears(-1), now.addYears(1))) {
        if (email.id == id)
            return email;
    }
    qFatal("no stored message %s", qPrintable(id));
}

// A stored message of `account` received at `at`.
Email store(SyncEngineRig& rig, const EmailAccount& account, const QString& id, const QDateTime& at,
            std::optional<bool> inInbox = true)
{
    Email email = StoreFixture::email(id, account.id, at);
    email.inInbox = inInbox;
    rig.db().saveEmail(email);
    return email;
}

// A task from before tasks kept their message's subject: it goes with its message.
void addUnretainedTask(SyncEngineRig& rig, const Email& email)
{
    EmailTask task = rig.tasks.addTask(email);
    task.emailSubject = std::nullopt;
    rig.tasks.taskStore.saveTask(task);
    QList<EmailTask> tasks = rig.tasks.tasks.tasks();
    for (EmailTask& held : tasks) {
        if (held.id == task.id)
            held = task;
    }
    rig.tasks.tasks.setTasks(tasks);
}

// Stores records for the accounts, `enabled` or not, as an earlier run left them.
void storeRecords(SyncEngineRig& rig, const QList<std::pair<EmailAccount, bool>>& accounts)
{
    QJsonObject table;
    for (const auto& [account, enabled] : accounts) {
        AccountSyncState state(json::uuidText(account.id));
        state.isEnabled = enabled;
        table.insert(state.accountId, state.toJson());
    }
    rig.settings.setData(SyncStateTable::settingsKey.toString(), QJsonDocument(table).toJson());
}

int inboxDeltaRequests(SyncEngineRig& rig)
{
    int count = 0;
    for (const RecordedRequest& request : rig.graphFeeds.requests()) {
        if (request.path.contains(u"/inbox/"_s))
            ++count;
    }
    return count;
}

// Inbox: w1 in the first full query, d1 after it; sent items: nothing, then s1.
void scriptOffice365Feeds(SyncEngineRig& rig)
{
    rig.addGraphInboxMessage(u"w1"_s, now.addSecs(-3600));
    rig.graphFeeds.addRound(u"me"_s, u"inbox"_s, {QJsonArray{graphMessage(u"w1"_s, now.addSecs(-3600))}});
    // A removal of a message never stored is no failure of the run.
    rig.graphFeeds.addRound(
        u"me"_s, u"inbox"_s,
        {QJsonArray{graphMessage(u"d1"_s, now.addSecs(60)), FakeGraphDeltaFeeds::removedItem(u"neverStored"_s)}});
    rig.graphFeeds.addRound(u"me"_s, u"sentitems"_s, {QJsonArray{}});
    rig.graphFeeds.addRound(u"me"_s, u"sentitems"_s, {QJsonArray{graphMessage(u"s1"_s, now.addSecs(90))}});
}

} // namespace

class TestSyncPasses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void office365WindowThenBootstrapThenFeed()
    {
        SyncEngineRig rig;
        scriptOffice365Feeds(rig);
        const EmailAccount account = rig.mail().expired(rig.mail().office365Account());

        const MultiAccountSyncResult first = rig.incremental({account});
        QCOMPARE(first.results.first(), (AccountSyncResult{json::uuidText(account.id), true, 1, {}, {}}));
        AccountSyncState state = *rig.state(account);
        QCOMPARE(state.lastIncrementalSync, now);
        QCOMPARE(state.office365DeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 1));
        QCOMPARE(state.office365SentItemsDeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"sentitems"_s, 1));
        QCOMPARE(storedIds(rig, account), QStringList{u"w1"_s});
        // The renewed token reached the keychain handler and the callback.
        QTRY_VERIFY(!rig.refreshedAccounts.isEmpty());
        QVERIFY(rig.refreshedAccounts.first().accessToken != u"access-1"_s);

        rig.mail().clock.advance(300);
        const MultiAccountSyncResult second = rig.incremental({account});
        QCOMPARE(second.results.first().emailsFetched, 2);
        QCOMPARE(storedIds(rig, account), (QStringList{u"d1"_s, u"s1"_s, u"w1"_s}));
        QVERIFY(storedEmail(rig, account, u"s1"_s).isSentByUser);
        state = *rig.state(account);
        QCOMPARE(state.office365DeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 2));
        QCOMPARE(state.office365SentItemsDeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"sentitems"_s, 2));
        QCOMPARE(state.lastIncrementalSync, now.addSecs(300));
    }

    void lostFeedPositionStartsAgain()
    {
        SyncEngineRig rig;
        scriptOffice365Feeds(rig);
        const EmailAccount account = rig.mail().office365Account();
        (void)rig.incremental({account});
        rig.mail().graph.failRequest(inboxDelta, 1, FakeGraphServer::error(410, u"SyncStateNotFound"_s, u"gone"_s));
        LogCapture log;

        const MultiAccountSyncResult result = rig.incremental({account});
        QVERIFY(result.results.first().success);
        QVERIFY(log.contains(
            u"general"_s, u"Delta token expired for %1, reset for fresh bootstrap"_s.arg(json::uuidText(account.id))));
        const AccountSyncState state = *rig.state(account);
        QCOMPARE(state.consecutiveDeltaErrors, 0);
        QVERIFY(state.deltaEnabled);
        // Bootstrapped again by the date-window run that followed.
        QCOMPARE(state.office365DeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 1));
        QCOMPARE(state.office365SentItemsDeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"sentitems"_s, 1));
    }

    void gmailWindowThenHistory()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().gmailAccount();
        rig.mail().gmail.addMessage(gmailMessage(u"g1"_s, now.addSecs(-3600), u"100"_s));

        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(rig.state(account)->gmailHistoryId, 100u);

        rig.mail().gmail.addMessage(gmailMessage(u"g2"_s, now.addSecs(-60), u"101"_s));
        rig.gmailHistory.addRecord(101, {FakeGmailHistory::added(u"g2"_s, {u"INBOX"_s})});
        const MultiAccountSyncResult second = rig.incremental({account});
        QCOMPARE(second.results.first().emailsFetched, 1);
        QCOMPARE(storedIds(rig, account), (QStringList{u"g1"_s, u"g2"_s}));
        QCOMPARE(rig.state(account)->gmailHistoryId, 101u);

        // The provider forgot our history id: start again from the newest message's.
        rig.mail().gmail.addMessage(gmailMessage(u"g3"_s, now.addSecs(-30), u"300"_s));
        rig.gmailHistory.setOldestHistoryId(250);
        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(rig.state(account)->gmailHistoryId, 300u);
        QCOMPARE(storedIds(rig, account), (QStringList{u"g1"_s, u"g2"_s, u"g3"_s}));
    }

    void threeFeedFailuresTurnTheFeedOff()
    {
        SyncEngineRig rig;
        scriptOffice365Feeds(rig);
        const EmailAccount account = rig.mail().office365Account();
        (void)rig.incremental({account});
        for (int run = 1; run <= 3; ++run) {
            rig.mail().graph.failRequest(inboxDelta, 1, FakeGraphServer::error(400, u"BadRequest"_s, u"no"_s));
            // Each failed feed run falls back to the date window in the same run.
            QVERIFY(rig.incremental({account}).results.first().success);
            QCOMPARE(rig.state(account)->consecutiveDeltaErrors, run);
            QCOMPARE(rig.state(account)->deltaEnabled, run < 3);
        }
        const int feedRequests = inboxDeltaRequests(rig);
        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(inboxDeltaRequests(rig), feedRequests);
    }

    void sentItemsExpiryClearsOnlyItsLink()
    {
        SyncEngineRig rig;
        scriptOffice365Feeds(rig);
        const EmailAccount account = rig.mail().office365Account();
        (void)rig.incremental({account});
        rig.mail().graph.failRequest(sentDelta, 1, FakeGraphServer::error(410, u"SyncStateNotFound"_s, u"gone"_s));

        const MultiAccountSyncResult result = rig.incremental({account});
        QCOMPARE(result.results.first().emailsFetched, 1);
        const AccountSyncState state = *rig.state(account);
        QCOMPARE(state.office365SentItemsDeltaLink, std::nullopt);
        QCOMPARE(state.office365DeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 2));
        QCOMPARE(storedIds(rig, account), (QStringList{u"d1"_s, u"w1"_s}));
    }

    void reconciliationDeletesOnlyTodaysInboxMailTheUserDidNotSend()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const EmailAccount other = rig.mail().gmailAccount();
        const QDateTime morning = now.addSecs(-4 * 3600);
        rig.addGraphInboxMessage(u"keep"_s, morning);
        rig.addGraphInboxMessage(u"new1"_s, morning.addSecs(60));
        store(rig, account, u"keep"_s, morning);
        store(rig, account, u"gone"_s, morning);
        store(rig, account, u"unset"_s, morning, std::nullopt);
        Email sent = StoreFixture::email(u"sent"_s, account.id, morning);
        sent.isSentByUser = true;
        rig.db().saveEmail(sent);
        store(rig, account, u"archived"_s, morning, false);
        store(rig, account, u"yesterday"_s, now.addDays(-1));
        const Email retained = store(rig, account, u"retained"_s, morning);
        const Email tasked = store(rig, account, u"tasked"_s, morning);
        rig.tasks.addTask(retained);
        addUnretainedTask(rig, tasked);
        // The same message id in another account is another message.
        addUnretainedTask(rig, StoreFixture::email(u"tasked"_s, other.id, morning));

        const MultiAccountReconciliationResult pass = waitForTask(
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()));

        QCOMPARE(pass.results.first(), (ReconciliationResult{json::uuidText(account.id), true, 1, 4, {}}));
        QCOMPARE(storedIds(rig, account),
                 (QStringList{u"archived"_s, u"keep"_s, u"new1"_s, u"sent"_s, u"yesterday"_s}));
        QList<EmailKey> taskKeys;
        for (const EmailTask& task : rig.tasks.tasks.tasks())
            taskKeys.append(task.emailKey());
        QCOMPARE(taskKeys.size(), 2);
        QVERIFY(taskKeys.contains(retained.key()));
        QVERIFY(taskKeys.contains((EmailKey{u"tasked"_s, other.id})));
        QCOMPARE(rig.tasks.storedTasks().size(), 2);
        QCOMPARE(rig.state(account)->lastFullSync, now);
    }

    void reconciliationDeletesNothingAtTheListingCap()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        rig.mail().graph.setPageSize(500);
        for (int i = 0; i < AccountReconciliation::maxListing + 1; ++i)
            rig.addGraphInboxMessage(u"m%1"_s.arg(i), now.addSecs(-i));
        store(rig, account, u"beyondTheCap"_s, now.addSecs(-4 * 3600));

        // Five thousand messages through the fake server and the store take
        // as long as the machine needs; the bound only catches a hang.
        const MultiAccountReconciliationResult pass = waitForTask(
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()),
            std::chrono::minutes(4));

        QCOMPARE(pass.results.first().deletedEmailsRemoved, 0);
        QVERIFY(storedIds(rig, account).contains(u"beyondTheCap"_s));
        QCOMPARE(rig.storedCount(account), AccountReconciliation::maxListing + 1);
    }

    void deepSyncKeepsWhatTheProgramAdded()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        Email enriched = StoreFixture::email(u"m1"_s, account.id, now.addDays(-5));
        enriched.category = u"Work"_s;
        enriched.customLabelIds = {QUuid::fromString(u"11111111-2222-3333-4444-555555555555"_s)};
        enriched.phishingRisk = PhishingRisk::high;
        enriched.phishingLLMReason = u"Look-alike domain"_s;
        rig.db().saveEmail(enriched);
        rig.addGraphInboxMessage(u"m1"_s, now.addDays(-5));
        rig.addGraphInboxMessage(u"m2"_s, now.addDays(-3));
        rig.addGraphInboxMessage(u"old"_s, now.addDays(-40));

        const MultiAccountSyncResult pass =
            waitForTask(rig.engine().triggerDeepSync({account}, LLMProviderType::gemini, rig.db(), 30));

        QCOMPARE(pass.results.first().emailsFetched, 2);
        QCOMPARE(storedIds(rig, account), (QStringList{u"m1"_s, u"m2"_s}));
        const Email refreshed = storedEmail(rig, account, u"m1"_s);
        QCOMPARE(refreshed.subject, u"Hello"_s);
        QCOMPARE(refreshed.category, enriched.category);
        QCOMPARE(refreshed.customLabelIds, enriched.customLabelIds);
        QCOMPARE(refreshed.phishingRisk, PhishingRisk::high);
        QCOMPARE(refreshed.phishingLLMReason, enriched.phishingLLMReason);
        QCOMPARE(rig.state(account)->lastDeepSync, now);
    }

    void purgeKeepsRetainedTasksAndOtherAccounts()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const EmailAccount other = rig.mail().gmailAccount();
        const Email old = store(rig, account, u"old"_s, now.addDays(-60));
        const Email retained = store(rig, account, u"retained"_s, now.addDays(-60));
        store(rig, account, u"recent"_s, now.addDays(-60));
        store(rig, account, u"outNoDate"_s, now.addDays(-60), false);
        const Email otherOld = store(rig, other, u"old"_s, now.addDays(-60));
        addUnretainedTask(rig, old);
        rig.tasks.addTask(retained);
        addUnretainedTask(rig, otherOld);
        rig.tasks.store.clock().set(now.addDays(-40));
        rig.db().updateInboxStatus(u"old"_s, account.id, false);
        rig.db().updateInboxStatus(u"retained"_s, account.id, false);
        rig.tasks.store.clock().set(now.addDays(-10));
        rig.db().updateInboxStatus(u"recent"_s, account.id, false);
        rig.tasks.store.clock().set(now);

        QCOMPARE(waitForTask(rig.engine().purgeOldArchivedEmails(rig.db(), rig.taskAccess())), 2);

        QCOMPARE(storedIds(rig, account), (QStringList{u"outNoDate"_s, u"recent"_s}));
        QCOMPARE(storedIds(rig, other), QStringList{u"old"_s});
        QList<EmailKey> taskKeys;
        for (const EmailTask& task : rig.tasks.tasks.tasks())
            taskKeys.append(task.emailKey());
        QCOMPARE(taskKeys.size(), 2);
        QVERIFY(taskKeys.contains(retained.key()));
        QVERIFY(taskKeys.contains(otherOld.key()));
        QCOMPARE(waitForTask(rig.engine().purgeOldArchivedEmails(rig.db(), rig.taskAccess())), 0);
    }

    void historicalCursorWalksAndHoldsOnFailure()
    {
        SyncEngineRig rig;
        BackgroundSyncConfig config;
        config.historicalWindowDays = 10;
        rig.rebuild(config);
        const EmailAccount account = rig.mail().office365Account();
        // A record for the cursor; the pass itself is blocked.
        rig.network.reportDisconnected();
        (void)rig.incremental({account});
        rig.network.reportConnected();
        store(rig, account, u"h1"_s, now.addDays(-25));
        rig.graphFolders.fileMessage(u"me"_s, u"h1"_s, u"archiveFolder"_s);
        store(rig, account, u"h2"_s, now.addDays(-15));
        rig.addGraphInboxMessage(u"h2"_s, now.addDays(-15));
        int reloads = 0;
        const BackgroundSyncService::ReloadEmails reload = [&reloads]() -> QCoro::Task<void> {
            ++reloads;
            return []() -> QCoro::Task<void> { co_return; }();
        };
        const auto check = [&] {
            return waitForTask(rig.engine().performHistoricalWindowStatusCheck({account}, rig.db(), reload, {}));
        };

        QCOMPARE(check().first(), (StatusReconciliationResult{json::uuidText(account.id), true, 1, 1, {}}));
        QCOMPARE(rig.state(account)->historicalStatusCheckCursor, now.addDays(-20));
        QCOMPARE(storedEmail(rig, account, u"h1"_s).inInbox, false);
        QCOMPARE(reloads, 1);

        rig.mail().graph.failRequest(u"/v1\\.0/\\$batch"_s, 1, FakeGraphServer::error(400, u"BadRequest"_s, u"no"_s),
                                     "POST");
        QVERIFY(!check().first().success);
        QCOMPARE(rig.state(account)->historicalStatusCheckCursor, now.addDays(-20));

        QCOMPARE(check().first(), (StatusReconciliationResult{json::uuidText(account.id), true, 1, 0, {}}));
        QCOMPARE(rig.state(account)->historicalStatusCheckCursor, now.addDays(-10));
        QCOMPARE(reloads, 1);
    }

    void crashBetweenStoringAndCheckpointLosesNothing()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        for (int i = 1; i <= 7; ++i)
            rig.addGraphInboxMessage(u"w%1"_s.arg(i), now.addSecs(-600 * i));
        rig.graphFeeds.addRound(u"me"_s, u"inbox"_s, {QJsonArray{}});
        QJsonArray later;
        for (int i = 1; i <= 4; ++i)
            later.append(graphMessage(u"d%1"_s.arg(i), now.addSecs(60 * i)));
        rig.graphFeeds.addRound(u"me"_s, u"inbox"_s, {later});
        const auto crashOnceWhenStored = [&rig, &account](qint64 rows) {
            auto crashed = std::make_shared<bool>(false);
            rig.beforeStateSave = [&rig, account, rows, crashed] {
                if (*crashed || rig.storedCount(account) < rows)
                    return;
                *crashed = true;
                throw std::runtime_error("the program ended here");
            };
        };

        // The date-window run dies after its saves, before its stamp.
        crashOnceWhenStored(7);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)rig.incremental({account}));
        QCOMPARE(rig.storedCount(account), 7);
        rig.rebuild();
        QCOMPARE(rig.state(account)->lastIncrementalSync, std::nullopt);
        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(rig.storedCount(account), 7);
        QCOMPARE(rig.state(account)->office365DeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 1));

        // The feed run dies after applying, before moving its position.
        crashOnceWhenStored(11);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)rig.incremental({account}));
        rig.rebuild();
        QCOMPARE(rig.state(account)->office365DeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 1));
        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(rig.storedCount(account), 11);
        QCOMPARE(rig.tasks.store.rowCount(), 11);
        QCOMPARE(rig.state(account)->office365DeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 2));
    }

    void lockedStoreKeepsTheCheckpoints()
    {
        SyncEngineRig rig(true);
        const EmailAccount account = rig.mail().office365Account();
        for (int i = 1; i <= 7; ++i)
            rig.addGraphInboxMessage(u"w%1"_s.arg(i), now.addSecs(-600 * i));
        rig.tasks.store.passwords().lock();

        const AccountSyncResult refused = rig.incremental({account}).results.first();
        QVERIFY(!refused.success);
        QVERIFY(refused.error.has_value());
        QCOMPARE(rig.storedCount(account), 0);
        AccountSyncState state = *rig.state(account);
        QCOMPARE(state.lastIncrementalSync, std::nullopt);
        QCOMPARE(state.office365DeltaLink, std::nullopt);
        QCOMPARE(state.consecutiveErrors, 1);

        waitForTask(rig.tasks.store.passwords().unlock());
        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(rig.storedCount(account), 7);
        state = *rig.state(account);
        QCOMPARE(state.lastIncrementalSync, now);
        QCOMPARE(state.consecutiveErrors, 0);
    }

    void gatesSkipInOrder()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        rig.ollama.enqueueTags(FakeResponse::json("{}", 500));
        rig.ollama.enqueueTags(FakeResponse::json("{}", 500));
        // The model server answers badly: every account is still visited.
        const MultiAccountSyncResult blocked =
            rig.incremental({account, rig.mail().gmailAccount()}, LLMProviderType::ollama);
        QCOMPARE(blocked.skippedCount(), 2);
        QCOMPARE(blocked.results.first().skippedReason, SkipReason::ollamaNotRunning);
        QVERIFY(rig.state(rig.mail().gmailAccount()).has_value());
        // The network comes first.
        rig.network.reportDisconnected();
        QCOMPARE(rig.incremental({account}, LLMProviderType::ollama).results.first().skippedReason,
                 SkipReason::noNetwork);
    }
    void statusChecksFollowTheSwitchesAndRecords()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const EmailAccount disabled = rig.mail().gmailAccount();
        storeRecords(rig, {{account, true}, {disabled, false}});
        BackgroundSyncConfig off;
        off.isEnabled = false;
        rig.rebuild(off);
        store(rig, account, u"left"_s, now.addDays(-1));
        store(rig, account, u"stays"_s, now.addDays(-2));
        rig.addGraphInboxMessage(u"stays"_s, now.addDays(-2));
        const BackgroundSyncService::ReloadEmails noReload;

        QVERIFY(waitForTask(rig.engine().performRecentEmailStatusCheck({account}, rig.db(), noReload)).isEmpty());
        // The reconciliation of statuses runs whatever the switch says, but
        // never for an account whose own sync is off.
        const auto results =
            waitForTask(rig.engine().performStatusReconciliation({account, disabled}, rig.db(), noReload));
        QCOMPARE(results, (QList<StatusReconciliationResult>{{json::uuidText(account.id), true, 2, 1, {}}}));
        QCOMPARE(storedEmail(rig, account, u"left"_s).inInbox, false);
        QCOMPARE(storedEmail(rig, account, u"stays"_s).inInbox, true);

        rig.rebuild();
        rig.network.reportDisconnected();
        QVERIFY(waitForTask(rig.engine().performRecentEmailStatusCheck({account}, rig.db(), noReload)).isEmpty());
        rig.network.reportConnected();
        QCOMPARE(waitForTask(rig.engine().performRecentEmailStatusCheck({account}, rig.db(), noReload)),
                 (QList<StatusReconciliationResult>{{json::uuidText(account.id), true, 1, 0, {}}}));
    }

    void deepSyncSkipsWithReasons()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const EmailAccount disabled = rig.mail().gmailAccount();
        storeRecords(rig, {{disabled, false}});
        rig.rebuild();
        rig.machine.addSupply(u"BAT0"_s, u"Battery"_s);
        rig.machine.setSupplyValue(u"BAT0"_s, u"status"_s, u"Discharging"_s);
        rig.machine.setSupplyValue(u"BAT0"_s, u"capacity"_s, u"5"_s);
        LogCapture log;

        const MultiAccountSyncResult pass =
            waitForTask(rig.engine().triggerDeepSync({disabled, account}, LLMProviderType::gemini, rig.db(), 30));

        QCOMPARE(pass.results.at(0).skippedReason, SkipReason::disabled);
        QCOMPARE(pass.results.at(1).skippedReason, SkipReason::batteryLow);
        QCOMPARE(pass.skippedCount(), 2);
        QCOMPARE(pass.failureCount(), 0);
        QCOMPARE(log.messagesStartingWith(u"Deep sync blocked for %1: "_s.arg(json::uuidText(account.id))).size(), 1);
        QVERIFY(rig.ollama.requests("GET", u"/api/tags"_s).isEmpty());
        QCOMPARE(rig.state(account), std::nullopt);
    }
};

QM_TEST_MAIN(TestSyncPasses)
#include "tst_syncpasses.moc"
