#include "TestMain.h"
#include "WaitForTask.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"
#include "sync/SyncEngineRig.h"

#include "core/EnumTable.h"
#include "services/store/PendingWriteBackStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <stdexcept>

namespace tst_syncpasses {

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

// Stores `state` as the account's only record, as an earlier run left it,
// and builds the engine again over it.
void storeRecord(SyncEngineRig& rig, const AccountSyncState& state)
{
    const QJsonObject table{{state.accountId, state.toJson()}};
    rig.settings.setData(SyncStateTable::settingsKey.toString(), QJsonDocument(table).toJson());
    rig.rebuild();
}

// One account's mailbox on the fakes, where mail arrives as it does at the
// provider: into the inbox and into the change feed the program reads next
// (the Graph inbox delta round, a Gmail history record).
struct Mailbox
{
    SyncEngineRig& rig;
    bool gmail;
    quint64 nextHistoryId = 101;

    [[nodiscard]] EmailAccount account() const
    {
        return gmail ? rig.mail().gmailAccount() : rig.mail().office365Account();
    }
    [[nodiscard]] ProviderScript& script() { return gmail ? rig.mail().gmail.script() : rig.mail().graph.script(); }
    [[nodiscard]] QString listingPath() const
    {
        return gmail ? FakeGmailServer::messagesPath.toString() : FakeGraphServer::inboxPathPattern.toString();
    }

    void arrive(const QString& id, const QDateTime& at)
    {
        if (gmail) {
            const quint64 historyId = nextHistoryId++;
            rig.mail().gmail.addMessage(gmailMessage(id, at, QString::number(historyId)));
            rig.gmailHistory.addRecord(historyId, {FakeGmailHistory::added(id, {u"INBOX"_s})});
        } else {
            rig.addGraphInboxMessage(id, at);
            rig.graphFeeds.addArrival(u"me"_s, u"inbox"_s, graphMessage(id, at));
        }
    }

    // Gmail: a message the user sent, in the sent mail only.
    void send(const QString& id, const QDateTime& at)
    {
        const quint64 historyId = nextHistoryId++;
        QJsonObject message = gmailMessage(id, at, QString::number(historyId));
        message.insert(u"labelIds"_s, QJsonArray{u"SENT"_s});
        rig.mail().gmail.addMessage(message);
        rig.gmailHistory.addRecord(historyId, {FakeGmailHistory::added(id, {u"SENT"_s})});
    }
};

// Runs the background `pass` ("date window" and "feed" are the incremental
// one) over `account`; true when it reports no result for the account.
QCoro::Task<bool> runWithoutResult(SyncEngineRig& rig, QString pass, EmailAccount account)
{
    if (pass == u"reconciliation") {
        QCoro::Task<MultiAccountReconciliationResult> reconciling = rig.engine().triggerFullReconciliation(
            {account}, LLMProviderType::gemini, rig.db(), rig.taskAccess());
        const MultiAccountReconciliationResult done = co_await reconciling;
        co_return done.results.isEmpty();
    }
    QCoro::Task<MultiAccountSyncResult> syncing =
        pass == u"deep sync"
            ? rig.engine().triggerDeepSync({account}, LLMProviderType::gemini, rig.db(), 30)
            : rig.engine().triggerIncrementalSync({account}, LLMProviderType::gemini, rig.db());
    const MultiAccountSyncResult done = co_await syncing;
    co_return done.results.isEmpty();
}

// One row for each provider, in the column "gmail".
void addProviderRows()
{
    QTest::addColumn<bool>("gmail");
    QTest::addRow("Office 365") << false;
    QTest::addRow("Gmail") << true;
}

// Stands for a transfer that stalls until it times out.
constexpr int stalled = 0;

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
        rig.mail().gmail.addMessage(gmailMessage(u"g1"_s, now.addSecs(-3600), u"90"_s));
        rig.gmailHistory.setCurrentHistoryId(100);

        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(rig.state(account)->gmailHistoryId, 100u);

        rig.mail().gmail.addMessage(gmailMessage(u"g2"_s, now.addSecs(-60), u"101"_s));
        rig.gmailHistory.addRecord(101, {FakeGmailHistory::added(u"g2"_s, {u"INBOX"_s})});
        const MultiAccountSyncResult second = rig.incremental({account});
        QCOMPARE(second.results.first().emailsFetched, 1);
        QCOMPARE(storedIds(rig, account), (QStringList{u"g1"_s, u"g2"_s}));
        QCOMPARE(rig.state(account)->gmailHistoryId, 101u);

        // The provider forgot our history id. The newest message's own id
        // lies below what the mailbox still keeps: the feed starts again from
        // the mailbox's current id, and the next pass reads it without 404.
        rig.mail().gmail.addMessage(gmailMessage(u"g3"_s, now.addSecs(-30), u"120"_s));
        rig.gmailHistory.setOldestHistoryId(250);
        rig.gmailHistory.setCurrentHistoryId(300);
        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(rig.state(account)->gmailHistoryId, 300u);
        QCOMPARE(storedIds(rig, account), (QStringList{u"g1"_s, u"g2"_s, u"g3"_s}));

        rig.mail().gmail.addMessage(gmailMessage(u"g4"_s, now.addSecs(-10), u"301"_s));
        rig.gmailHistory.addRecord(301, {FakeGmailHistory::added(u"g4"_s, {u"INBOX"_s})});
        const LogCapture log;
        QCOMPARE(rig.incremental({account}).results.first().emailsFetched, 1);
        QCOMPARE(rig.gmailHistory.requests().last().query.queryItemValue(u"startHistoryId"_s), u"300"_s);
        QVERIFY(log.messagesStartingWith(u"Delta token expired"_s).isEmpty());
        QCOMPARE(rig.state(account)->gmailHistoryId, 301u);
    }

    void mailArrivingDuringTheWindowComesWithTheFeed_data() { addProviderRows(); }

    void mailArrivingDuringTheWindowComesWithTheFeed()
    {
        QFETCH(bool, gmail);
        SyncEngineRig rig;
        Mailbox mailbox{rig, gmail};
        const EmailAccount account = mailbox.account();
        rig.gmailHistory.setCurrentHistoryId(100);
        mailbox.arrive(u"w1"_s, now.addSecs(-3600));
        // While the window is listed the clock moves on and a message
        // arrives in time to be listed ...
        mailbox.script().whenRequested("GET", mailbox.listingPath(), [&rig, &mailbox] {
            rig.mail().clock.advance(60);
            mailbox.arrive(u"listed"_s, rig.mail().clock.now().addSecs(-1));
        });
        // ... and another once the listed mail is stored: too late for the
        // listing, so only the feed can bring it.
        auto arrived = std::make_shared<bool>(false);
        rig.beforeStateSave = [&rig, &mailbox, account, arrived] {
            if (*arrived || rig.storedCount(account) < 2)
                return;
            *arrived = true;
            mailbox.arrive(u"late"_s, rig.mail().clock.now());
        };

        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(storedIds(rig, account), (QStringList{u"listed"_s, u"w1"_s}));
        // The stamp is the time the window was listed up to, read before
        // the listing, not the time the run ended.
        QCOMPARE(rig.state(account)->lastIncrementalSync, now);

        const AccountSyncResult feed = rig.incremental({account}).results.first();
        QCOMPARE(feed.emailsFetched, 1);
        QCOMPARE(storedIds(rig, account), (QStringList{u"late"_s, u"listed"_s, u"w1"_s}));
        QCOMPARE(rig.storedCount(account), 3);
    }

    void recordsReachTheFileAsThePassesLeftThem()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"preferences.json"_s);
        QHash<QString, AccountSyncState> held;
        {
            SyncEngineRig rig(false, std::chrono::seconds(60), path);
            Mailbox mailbox{rig, false};
            const EmailAccount account = mailbox.account();
            mailbox.arrive(u"w1"_s, now.addSecs(-3600));
            // The clock moves and mail arrives while the window is listed
            // and while the records are being saved.
            mailbox.script().whenRequested("GET", mailbox.listingPath(), [&rig, &mailbox] {
                rig.mail().clock.advance(60);
                mailbox.arrive(u"listed"_s, rig.mail().clock.now().addSecs(-1));
            });
            int saves = 0;
            rig.beforeStateSave = [&rig, &mailbox, &saves] {
                rig.mail().clock.advance(7);
                if (++saves == 3)
                    mailbox.arrive(u"late"_s, rig.mail().clock.now());
            };
            QVERIFY(rig.incremental({account}).results.first().success);
            rig.mail().clock.advance(300);
            QVERIFY(rig.incremental({account}).results.first().success);
            QCOMPARE(storedIds(rig, account), (QStringList{u"late"_s, u"listed"_s, u"w1"_s}));
            held = rig.engine().syncStates().states();
            QVERIFY(held.value(json::uuidText(account.id)).office365DeltaLink);
            // Closed with the last writes most likely still under way.
        }
        SettingsStore reopened(path);
        QVERIFY(reopened.loadError().isEmpty());
        QCOMPARE(SyncStateTable(reopened).states(), held);
    }

    void reconciliationTakesTheFeedPositionBeforeListing()
    {
        SyncEngineRig rig;
        Mailbox mailbox{rig, true};
        const EmailAccount account = mailbox.account();
        rig.gmailHistory.setCurrentHistoryId(100);
        AccountSyncState windowed(json::uuidText(account.id));
        windowed.lastIncrementalSync = now.addSecs(-1800);
        storeRecord(rig, windowed);
        mailbox.arrive(u"r1"_s, now.addSecs(-600));
        // A message arrives once the listing is answered, while its mail is read.
        mailbox.script().whenRequested("GET", FakeGmailServer::messagePathPattern.toString(),
                                       [&rig, &mailbox] { mailbox.arrive(u"late"_s, rig.mail().clock.now()); });

        const MultiAccountReconciliationResult pass = waitForTask(
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()));
        QVERIFY(pass.results.first().success);
        QCOMPARE(storedIds(rig, account), QStringList{u"r1"_s});

        QCOMPARE(rig.incremental({account}).results.first().emailsFetched, 1);
        QCOMPARE(storedIds(rig, account), (QStringList{u"late"_s, u"r1"_s}));
    }

    void feedSkipsAnUpdateTheStoreRefuses()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        rig.addGraphInboxMessage(u"w1"_s, now.addSecs(-3600));
        rig.graphFeeds.addRound(u"me"_s, u"inbox"_s, {QJsonArray{graphMessage(u"w1"_s, now.addSecs(-3600))}});
        rig.graphFeeds.addRound(
            u"me"_s, u"inbox"_s,
            {QJsonArray{graphMessage(u"w1"_s, now.addSecs(-3600)), graphMessage(u"d1"_s, now.addSecs(60))}});
        QVERIFY(rig.incremental({account}).results.first().success);
        rig.tasks.store.refuseMessage(u"w1"_s);
        rig.mail().clock.advance(300);

        QCOMPARE(rig.incremental({account}).results.first(),
                 (AccountSyncResult{json::uuidText(account.id), true, 1, {}, {}}));
        const AccountSyncState state = *rig.state(account);
        QCOMPARE(state.office365DeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 2));
        QCOMPARE(state.lastIncrementalSync, now.addSecs(300));
        QCOMPARE(state.consecutiveErrors, 0);
        QCOMPARE(storedIds(rig, account), (QStringList{u"d1"_s, u"w1"_s}));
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

    // A refused sign-in fails every request of the account alike: it says
    // nothing about the feed, which must still be there once the user has
    // signed in again.
    void refusedSignInLeavesTheFeedOn()
    {
        SyncEngineRig rig;
        scriptOffice365Feeds(rig);
        const EmailAccount account = rig.mail().office365Account();
        (void)rig.incremental({account});
        rig.mail().graph.setAcceptedToken(u"issued-elsewhere"_s);
        rig.mail().identity.setRefreshAnswer(FakeIdentityServer::oauthError("invalid_grant"));
        for (int run = 1; run <= 4; ++run)
            QVERIFY(!rig.incremental({account}).results.first().success);
        QCOMPARE(rig.state(account)->consecutiveDeltaErrors, 0);
        QVERIFY(rig.state(account)->deltaEnabled);
    }

    // A feed that meets a failing or busy server, a rate limit or a
    // time-out waits it out and asks again, and never counts it against
    // itself; only an answer that says the position is of no use does, and
    // three of those in a row turn the feed off. Mail, sent mail included,
    // waits for neither.
    void feedOutlivesPassingFailures_data()
    {
        QTest::addColumn<bool>("gmail");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("times");
        QTest::addColumn<QList<int>>("waits");
        QTest::addColumn<bool>("feedOn");
        QTest::addColumn<int>("errors");

        QTest::addRow("Gmail, 503 once") << true << 503 << QByteArray() << 1 << QList{1} << true << 0;
        QTest::addRow("Gmail, 503 throughout") << true << 503 << QByteArray() << 4 << QList{1, 2, 4} << true << 0;
        QTest::addRow("Gmail, 429 with Retry-After") << true << 429 << QByteArray("7") << 1 << QList{7} << true << 0;
        QTest::addRow("Gmail, time-out") << true << stalled << QByteArray() << 1 << QList{1} << true << 0;
        // The history id is no longer kept: the feed starts again at once.
        QTest::addRow("Gmail, 404") << true << 404 << QByteArray() << 1 << QList<int>() << true << 0;
        QTest::addRow("Gmail, 400") << true << 400 << QByteArray() << 1 << QList<int>() << false << 3;
        QTest::addRow("Gmail, page that is no JSON") << true << 200 << QByteArray() << 1 << QList<int>() << false << 3;
        QTest::addRow("Office 365, 503 throughout") << false << 503 << QByteArray() << 4 << QList{1, 2, 4} << true << 0;
        QTest::addRow("Office 365, 429") << false << 429 << QByteArray() << 1 << QList{1} << true << 0;
        QTest::addRow("Office 365, time-out") << false << stalled << QByteArray() << 1 << QList{1} << true << 0;
        QTest::addRow("Office 365, 410") << false << 410 << QByteArray() << 1 << QList<int>() << true << 0;
    }

    void feedOutlivesPassingFailures()
    {
        QFETCH(bool, gmail);
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, times);
        QFETCH(QList<int>, waits);
        QFETCH(bool, feedOn);
        QFETCH(int, errors);
        // A request that makes no progress for this long times out.
        const std::chrono::seconds timeout(3);
        SyncEngineRig rig(false, status == stalled ? timeout : std::chrono::seconds(60));
        Mailbox mailbox{rig, gmail};
        const EmailAccount account = mailbox.account();
        rig.gmailHistory.setCurrentHistoryId(100);
        QVERIFY(rig.incremental({account}).results.first().success);

        FakeResponse fault = status == 200 ? FakeResponse::text("no page") : FakeResponse::json("{}", status);
        if (status == stalled) {
            fault = FakeResponse::json("{}", 503);
            fault.delay = timeout + std::chrono::seconds(2);
        }
        if (!retryAfter.isEmpty())
            fault.headers.append({"Retry-After", retryAfter});
        const QString feedPath = gmail ? FakeGmailHistory::historyPath.toString() : inboxDelta;
        QStringList arrived;
        for (int run = 1; run <= 3; ++run) {
            const QString received = u"m%1"_s.arg(run);
            mailbox.arrive(received, rig.mail().clock.now());
            arrived.append(received);
            if (gmail) {
                mailbox.send(u"s%1"_s.arg(run), rig.mail().clock.now());
                arrived.append(u"s%1"_s.arg(run));
            }
            rig.mail().clock.advance(300);
            if (gmail)
                rig.mail().gmail.failRequest(feedPath, 1, fault, "GET", times);
            else
                rig.mail().graph.failRequest(feedPath, 1, fault, "GET", times);

            QVERIFY(rig.incremental({account}).results.first().success);
            if (run == 1) {
                QList<int> waited;
                for (const std::chrono::milliseconds wait : rig.mail().sleeper.waits())
                    waited.append(int(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
                QCOMPARE(waited, waits);
            }
        }

        const AccountSyncState state = *rig.state(account);
        QCOMPARE(state.deltaEnabled, feedOn);
        QCOMPARE(state.consecutiveDeltaErrors, errors);
        QVERIFY(state.gmailHistoryId || state.office365DeltaLink);
        arrived.sort();
        QCOMPARE(storedIds(rig, account), arrived);
        for (const QString& id : arrived)
            QCOMPARE(storedEmail(rig, account, id).inInbox, std::optional(id.startsWith(u'm')));
    }

    void feedComesBackAfterAQuietPeriod_data()
    {
        QTest::addColumn<int>("hoursOff");
        QTest::addColumn<bool>("failsAgain");
        QTest::addColumn<bool>("retried");
        QTest::addColumn<bool>("feedOn");
        // -1: a record from before the time was kept.
        QTest::addRow("off for an hour") << 1 << false << false << false;
        QTest::addRow("off for a day") << 24 << false << true << true;
        QTest::addRow("off in an older record") << -1 << false << true << true;
        QTest::addRow("off for a day, failing again") << 24 << true << true << false;
    }

    void feedComesBackAfterAQuietPeriod()
    {
        QFETCH(int, hoursOff);
        QFETCH(bool, failsAgain);
        QFETCH(bool, retried);
        QFETCH(bool, feedOn);
        SyncEngineRig rig;
        scriptOffice365Feeds(rig);
        const EmailAccount account = rig.mail().office365Account();
        AccountSyncState off(json::uuidText(account.id));
        off.lastIncrementalSync = now.addSecs(-300);
        off.office365DeltaLink = rig.graphFeeds.deltaLink(u"me"_s, u"inbox"_s, 1);
        off.office365SentItemsDeltaLink = rig.graphFeeds.deltaLink(u"me"_s, u"sentitems"_s, 1);
        off.deltaEnabled = false;
        off.consecutiveDeltaErrors = AccountSyncState::maxDeltaErrors;
        if (hoursOff >= 0)
            off.deltaDisabledDate = now.addSecs(-3600 * hoursOff);
        storeRecord(rig, off);
        if (failsAgain)
            rig.mail().graph.failRequest(inboxDelta, 1, FakeGraphServer::error(400, u"BadRequest"_s, u"no"_s));
        const LogCapture log;

        QVERIFY(rig.incremental({account}).results.first().success);

        const AccountSyncState state = *rig.state(account);
        QCOMPARE(inboxDeltaRequests(rig), retried ? 1 : 0);
        QCOMPARE(log.contains(u"general"_s, u"Delta sync re-enabled for account %1 after a quiet period"_s.arg(
                                                json::uuidText(account.id))),
                 retried);
        QCOMPARE(state.deltaEnabled, feedOn);
        // The date window never brings sent items; the feed does.
        QCOMPARE(storedIds(rig, account).contains(u"s1"_s), feedOn);
        QCOMPARE(state.consecutiveDeltaErrors, feedOn ? 0 : AccountSyncState::maxDeltaErrors + int(failsAgain));
        // A feed that fails again rests for another period from now.
        std::optional<QDateTime> offSince = failsAgain ? std::optional(now) : off.deltaDisabledDate;
        if (feedOn)
            offSince.reset();
        QCOMPARE(state.deltaDisabledDate, offSince);
    }

    void windowsOverlapAcrossMidnight()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const QDateTime midnight(QDate(2025, 3, 11), QTime(0, 0), QTimeZone::utc());
        AccountSyncState windowed(json::uuidText(account.id));
        windowed.deltaEnabled = false;
        windowed.deltaDisabledDate = midnight;
        windowed.lastIncrementalSync = midnight.addSecs(120);
        storeRecord(rig, windowed);
        rig.mail().clock.set(midnight.addSecs(420));
        // Received a minute before midnight, listed by the provider only
        // after the last window was.
        rig.addGraphInboxMessage(u"lagging"_s, midnight.addSecs(-60));

        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(storedIds(rig, account), QStringList{u"lagging"_s});
        QCOMPARE(rig.state(account)->lastIncrementalSync, midnight.addSecs(420));
    }

    void sentItemsLinkWaitsForItsMessages()
    {
        SyncEngineRig rig(true);
        scriptOffice365Feeds(rig);
        const EmailAccount account = rig.mail().office365Account();
        (void)rig.incremental({account});
        const QString sentPath = u"/v1.0/me/mailFolders/sentitems/messages/delta"_s;
        FakeHttpServer& graph = rig.mail().graph.http();
        const qsizetype asked = graph.requests("GET", sentPath).size();
        graph.hold("GET", sentPath);
        QCoro::Task<MultiAccountSyncResult> pass =
            rig.engine().triggerIncrementalSync({account}, LLMProviderType::gemini, rig.db());
        // The store fails while the sent items are on their way.
        QTRY_COMPARE(graph.requests("GET", sentPath).size(), asked + 1);
        rig.tasks.store.passwords().lock();
        graph.release("GET", sentPath);

        QVERIFY(!waitForTask(std::move(pass)).results.first().success);
        QCOMPARE(rig.state(account)->office365SentItemsDeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"sentitems"_s, 1));

        waitForTask(rig.tasks.store.passwords().unlock());
        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(storedIds(rig, account), (QStringList{u"d1"_s, u"s1"_s, u"w1"_s}));
        QCOMPARE(rig.state(account)->office365SentItemsDeltaLink, rig.graphFeeds.deltaLink(u"me"_s, u"sentitems"_s, 2));
    }

    void bootstrapKeepsWhatAnotherPassWroteMeanwhile()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().gmailAccount();
        rig.mail().gmail.addMessage(gmailMessage(u"g1"_s, now.addSecs(-3600), u"100"_s));
        rig.gmailHistory.setCurrentHistoryId(100);
        FakeHttpServer& gmail = rig.mail().gmail.http();
        gmail.hold("GET", FakeGmailHistory::profilePath.toString());
        QCoro::Task<MultiAccountSyncResult> pass =
            rig.engine().triggerIncrementalSync({account}, LLMProviderType::gemini, rig.db());
        QTRY_COMPARE(rig.gmailHistory.profileRequests().size(), 1);

        // Another pass writes the record while the bootstrap waits.
        const MultiAccountSyncResult deep =
            waitForTask(rig.engine().triggerDeepSync({account}, LLMProviderType::gemini, rig.db(), 30));
        QVERIFY(deep.results.first().success);
        gmail.release("GET", FakeGmailHistory::profilePath.toString());

        QVERIFY(waitForTask(std::move(pass)).results.first().success);
        const AccountSyncState state = *rig.state(account);
        QCOMPARE(state.lastDeepSync, now);
        QCOMPARE(state.gmailHistoryId, 100u);
        QCOMPARE(state.lastIncrementalSync, now);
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

    void positionsWaitForMailFromBeforeToday_data() { addProviderRows(); }

    // A reconciliation lists today only. After midnight, mail from just
    // before it that no window has stored yet (the last one ran the day
    // before, as after a restore) must not fall behind a feed position it
    // takes: the next date window brings that mail and takes the position.
    void positionsWaitForMailFromBeforeToday()
    {
        QFETCH(bool, gmail);
        SyncEngineRig rig;
        Mailbox mailbox{rig, gmail};
        const EmailAccount account = mailbox.account();
        rig.gmailHistory.setCurrentHistoryId(100);
        const QDateTime midnight(now.date().addDays(1), QTime(0, 0), QTimeZone::utc());
        AccountSyncState restored(json::uuidText(account.id));
        restored.lastIncrementalSync = midnight.addSecs(-3600);
        storeRecord(rig, restored);
        mailbox.arrive(u"late"_s, midnight.addSecs(-45));
        rig.mail().clock.set(midnight.addSecs(300));

        const MultiAccountReconciliationResult pass = waitForTask(
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()));
        QVERIFY(pass.results.first().success);
        QCOMPARE(storedIds(rig, account), QStringList());
        QVERIFY(!rig.state(account)->gmailHistoryId && !rig.state(account)->office365DeltaLink);

        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(storedIds(rig, account), QStringList{u"late"_s});
        QVERIFY(rig.state(account)->gmailHistoryId || rig.state(account)->office365DeltaLink);
    }

    void restoredStoreGetsBackTheMailSinceItWasTaken_data() { addProviderRows(); }

    // The store goes back to a backup two days old while the feed positions
    // have moved on: the mail that came since is brought again, whatever
    // pass runs first.
    void restoredStoreGetsBackTheMailSinceItWasTaken()
    {
        QFETCH(bool, gmail);
        SyncEngineRig rig;
        Mailbox mailbox{rig, gmail};
        const EmailAccount account = mailbox.account();
        rig.gmailHistory.setCurrentHistoryId(100);
        mailbox.arrive(u"kept"_s, now.addSecs(-3600));
        QVERIFY(rig.incremental({account}).results.first().success);
        const QDateTime taken = now.addSecs(60);
        rig.mail().clock.set(now.addSecs(600));
        mailbox.arrive(u"since"_s, now.addSecs(540));
        QVERIFY(rig.incremental({account}).results.first().success);
        QCOMPARE(storedIds(rig, account), (QStringList{u"kept"_s, u"since"_s}));

        rig.mail().clock.set(now.addDays(2));
        rig.db().deleteEmail(u"since"_s, storedEmail(rig, account, u"since"_s).providerAccountId);
        rig.engine().storeRestored(taken);
        const MultiAccountReconciliationResult pass = waitForTask(
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()));
        QVERIFY(pass.results.first().success);
        QVERIFY(rig.incremental({account}).results.first().success);

        QCOMPARE(storedIds(rig, account), (QStringList{u"kept"_s, u"since"_s}));
    }

    void reconciliationDeletesNothingAtTheListingCap()
    {
        SyncEngineRig rig;
        // A small cap, so that the run takes the same few moments on any machine.
        rig.reconciliationListingCap = 12;
        rig.rebuild();
        const EmailAccount account = rig.mail().office365Account();
        for (int i = 0; i < rig.reconciliationListingCap + 1; ++i)
            rig.addGraphInboxMessage(u"m%1"_s.arg(i), now.addSecs(-i));
        store(rig, account, u"beyondTheCap"_s, now.addSecs(-4 * 3600));

        const MultiAccountReconciliationResult pass = waitForTask(
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()));

        QCOMPARE(pass.results.first().deletedEmailsRemoved, 0);
        QVERIFY(storedIds(rig, account).contains(u"beyondTheCap"_s));
        QCOMPARE(rig.storedCount(account), rig.reconciliationListingCap + 1);
    }

    void passesLeaveOutAMessageTooLargeToDownload_data()
    {
        QTest::addColumn<EmailProvider>("provider");
        QTest::addRow("Office 365") << EmailProvider::office365;
        QTest::addRow("Gmail") << EmailProvider::gmail;
    }

    void passesLeaveOutAMessageTooLargeToDownload()
    {
        QFETCH(EmailProvider, provider);
        SyncEngineRig rig;
        const bool gmail = provider == EmailProvider::gmail;
        const EmailAccount account = gmail ? rig.mail().gmailAccount() : rig.mail().office365Account();
        const QDateTime morning = now.addSecs(-4 * 3600);
        const auto arrive = [&](const QString& id, const QDateTime& at, bool oversized) {
            if (gmail)
                rig.mail().gmail.addMessage(oversized ? FakeGmailServer::oversizedMessage(id, at.toMSecsSinceEpoch())
                                                      : gmailMessage(id, at, u"90"_s));
            else
                rig.mail().graph.addInboxMessage(
                    u"me"_s,
                    oversized ? FakeGraphServer::oversizedMessage(id, at.toString(Qt::ISODate)) : graphMessage(id, at));
        };
        arrive(u"small1"_s, morning, false);
        arrive(u"huge"_s, morning.addSecs(60), true);
        arrive(u"small2"_s, morning.addSecs(120), false);
        rig.gmailHistory.setCurrentHistoryId(100);
        // A copy the store already holds, read before it grew: it is still
        // in the mailbox, so no pass deletes it.
        store(rig, account, u"huge"_s, morning.addSecs(60));
        const QStringList all{u"huge"_s, u"small1"_s, u"small2"_s};
        const LogCapture log;

        const MultiAccountSyncResult window = rig.incremental({account});

        QVERIFY(window.results.first().success);
        QCOMPARE(window.results.first().emailsFetched, 2);
        QCOMPARE(window.totalEmailsLeftOut(), 1);
        QCOMPARE(log.messagesStartingWith(u"Incremental sync left out 1 email that could not be downloaded"_s).size(),
                 1);
        QCOMPARE(storedIds(rig, account), all);

        const MultiAccountReconciliationResult reconciled = waitForTask(
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()));
        QCOMPARE(reconciled.results.first(), (ReconciliationResult{json::uuidText(account.id), true, 0, 0, {}, 1}));
        QCOMPARE(storedIds(rig, account), all);
    }

    void laterPassesDoNotAskForItAgain_data()
    {
        QTest::addColumn<EmailProvider>("provider");
        QTest::addRow("Office 365") << EmailProvider::office365;
        QTest::addRow("Gmail") << EmailProvider::gmail;
    }

    // Once left out, a message too large to download is not asked for again
    // while it is unchanged: neither by the next incremental pass nor by a
    // reconciliation. An Office 365 feed that cannot be read past it is set
    // aside, and the date windows step over it.
    void laterPassesDoNotAskForItAgain()
    {
        QFETCH(EmailProvider, provider);
        SyncEngineRig rig;
        const bool gmail = provider == EmailProvider::gmail;
        const EmailAccount account = gmail ? rig.mail().gmailAccount() : rig.mail().office365Account();
        const QDateTime morning = now.addSecs(-4 * 3600);
        if (gmail) {
            rig.mail().gmail.addMessage(gmailMessage(u"small"_s, morning, u"90"_s));
            QJsonObject huge = FakeGmailServer::oversizedMessage(u"huge"_s, morning.addSecs(60).toMSecsSinceEpoch());
            huge.insert(u"historyId"_s, u"91"_s);
            rig.mail().gmail.addMessage(huge);
            rig.gmailHistory.setCurrentHistoryId(100);
        } else {
            const QJsonObject small = graphMessage(u"small"_s, morning);
            QJsonObject huge = FakeGraphServer::oversizedMessage(u"huge"_s, morning.addSecs(60).toString(Qt::ISODate));
            huge.insert(u"changeKey"_s, u"CQAAABYAAAC"_s);
            rig.mail().graph.addInboxMessage(u"me"_s, small);
            rig.mail().graph.addInboxMessage(u"me"_s, huge);
            rig.graphFeeds.addRound(u"me"_s, u"inbox"_s, {QJsonArray{small, huge}});
        }
        // Every request whose answer carried it.
        const auto asked = [&] {
            return gmail ? rig.mail().gmail.fullReads(u"huge"_s)
                         : rig.mail().graph.bodiesSent(u"huge"_s) + rig.graphFeeds.requests().size();
        };

        const MultiAccountSyncResult first = rig.incremental({account});
        QCOMPARE(first.totalEmailsLeftOut(), 1);
        QCOMPARE(storedIds(rig, account), QStringList{u"small"_s});
        const qsizetype once = asked();
        QVERIFY(once > 0);

        rig.mail().clock.advance(300);
        const MultiAccountSyncResult second = rig.incremental({account});
        QVERIFY(second.results.first().success);
        const MultiAccountReconciliationResult reconciled = waitForTask(
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()));
        QCOMPARE(reconciled.results.first().emailsLeftOut, 1);
        QCOMPARE(asked(), once);
        QCOMPARE(rig.mail().service.undownloadableMessages().count({account.id}), 1);
    }

    void reconciliationKeepsMailStoredWhileItListed()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const QDateTime morning = now.addSecs(-4 * 3600);
        rig.addGraphInboxMessage(u"listed"_s, morning);
        store(rig, account, u"listed"_s, morning);
        addUnretainedTask(rig, store(rig, account, u"gone"_s, morning));
        const Email touched = store(rig, account, u"touched"_s, morning);
        const QString listing = u"/v1.0/me/mailFolders/inbox/messages"_s;
        rig.mail().graph.http().hold("GET", listing);

        QCoro::Task<MultiAccountReconciliationResult> running =
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess());
        QTRY_COMPARE_WITH_TIMEOUT(rig.mail().graph.inboxRequests().size(), 1, 20000);
        // Meanwhile the change feed stores a message that arrived after the
        // listing was taken, and finds a stored one changed in the inbox.
        const Email arrived = store(rig, account, u"arrived"_s, now.addSecs(-60));
        addUnretainedTask(rig, arrived);
        rig.db().updateReadState({touched.key()}, true);
        rig.mail().graph.http().release("GET", listing);
        const MultiAccountReconciliationResult pass = waitForTask(std::move(running));

        QCOMPARE(storedIds(rig, account), (QStringList{u"arrived"_s, u"listed"_s, u"touched"_s}));
        QCOMPARE(pass.results.first(), (ReconciliationResult{json::uuidText(account.id), true, 0, 1, {}}));
        QCOMPARE(rig.tasks.tasks.tasks().size(), 1);
        QCOMPARE(rig.tasks.tasks.tasks().first().emailKey(), arrived.key());
        QCOMPARE(rig.tasks.storedTasks().size(), 1);
    }

    void refusedMessageIsSkippedFailingStoreFailsThePass_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("storeFails");
        for (const char* pass : {"date window", "reconciliation", "deep sync"}) {
            QTest::addRow("%s, one message refused", pass) << QString::fromLatin1(pass) << false;
            QTest::addRow("%s, store locked", pass) << QString::fromLatin1(pass) << true;
        }
    }

    void refusedMessageIsSkippedFailingStoreFailsThePass()
    {
        QFETCH(QString, pass);
        QFETCH(bool, storeFails);
        SyncEngineRig rig(true);
        const EmailAccount account = rig.mail().office365Account();
        const QString key = json::uuidText(account.id);
        if (pass == u"reconciliation") {
            // The last window ran this morning: today's listing covers what came since.
            AccountSyncState windowed(key);
            windowed.lastIncrementalSync = now.addSecs(-7200);
            storeRecord(rig, windowed);
        }
        for (int i = 1; i <= 7; ++i)
            rig.addGraphInboxMessage(u"w%1"_s.arg(i), now.addSecs(-600 * i));
        if (storeFails)
            rig.tasks.store.passwords().lock();
        else
            rig.tasks.store.refuseMessage(u"w4"_s);

        bool success = false;
        std::optional<QDateTime> AccountSyncState::*stamp = &AccountSyncState::lastDeepSync;
        if (pass == u"date window") {
            success = rig.incremental({account}).results.first().success;
            stamp = &AccountSyncState::lastIncrementalSync;
        } else if (pass == u"reconciliation") {
            success = waitForTask(rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(),
                                                                         rig.taskAccess()))
                          .results.first()
                          .success;
            stamp = &AccountSyncState::lastFullSync;
        } else {
            success = waitForTask(rig.engine().triggerDeepSync({account}, LLMProviderType::gemini, rig.db(), 30))
                          .results.first()
                          .success;
        }

        const AccountSyncState state = rig.state(account).value_or(AccountSyncState(key));
        QCOMPARE(success, !storeFails);
        QCOMPARE(state.*stamp, storeFails ? std::nullopt : std::optional(now));
        QCOMPARE(state.consecutiveErrors, storeFails && pass == u"date window" ? 1 : 0);
        // A feed position taken after unstored mail would start beyond it.
        QCOMPARE(state.office365DeltaLink.has_value(), !storeFails && pass != u"deep sync");
        if (storeFails) {
            QCOMPARE(rig.storedCount(account), 0);
        } else {
            QCOMPARE(storedIds(rig, account), (QStringList{u"w1"_s, u"w2"_s, u"w3"_s, u"w5"_s, u"w6"_s, u"w7"_s}));
        }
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

    void storedCategoriesAgreeWithTheMailbox_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("onMailbox");
        QTest::addColumn<bool>("ourWritePending");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QString>("recorded");
        for (const char* pass : {"reconciliation", "deep sync", "date window"}) {
            const QString name = QString::fromLatin1(pass);
            QTest::addRow("%s, no category of ours on the mailbox", pass)
                << name << u"Work finance"_s << QStringList{u"Blue"_s} << false << u"Work finance"_s
                << u"Work: Finance"_s;
            QTest::addRow("%s, the category without the labels", pass)
                << name << u"Work finance"_s << QStringList{u"Quillmarsh-Work"_s} << false << u"Work finance"_s
                << u"Work: Finance"_s;
            QTest::addRow("%s, both on the mailbox", pass)
                << name << u"Work finance"_s << QStringList{u"Quillmarsh-Work"_s, u"QM-Finance"_s} << false
                << u"Work finance"_s << QString();
            QTest::addRow("%s, another of the user's categories chosen elsewhere", pass)
                << name << u"Work finance"_s << QStringList{u"Blue"_s, u"Quillmarsh-News"_s} << false << u"News"_s
                << QString();
            QTest::addRow("%s, chosen elsewhere with a label", pass)
                << name << u"Work"_s << QStringList{u"Quillmarsh-News"_s, u"QM-Finance"_s} << false << u"News finance"_s
                << QString();
            QTest::addRow("%s, chosen elsewhere for an uncategorised message", pass)
                << name << QString() << QStringList{u"Quillmarsh-News"_s} << false << u"News"_s << QString();
            QTest::addRow("%s, chosen elsewhere while our newer write is pending", pass)
                << name << u"Work finance"_s << QStringList{u"Quillmarsh-News"_s} << true << u"Work finance"_s
                << u"Work: Finance"_s;
            QTest::addRow("%s, a prefixed name that is none of the user's", pass)
                << name << u"Work finance"_s << QStringList{u"Quillmarsh-Renamed"_s, u"QM-Finance"_s} << false
                << u"Work finance"_s << u"Work: Finance"_s;
            QTest::addRow("%s, nothing stored", pass)
                << name << QString() << QStringList() << false << QString() << QString();
        }
    }

    // A restored store, a write-back lost before it was recorded, or another
    // client replacing our category leaves the store and the mailbox apart:
    // the passes that list the mailbox compare what it carries, not only
    // which messages it holds. A category of the user's chosen elsewhere is
    // taken into the store; anything else of ours missing is recorded for
    // the next pass to write back.
    void storedCategoriesAgreeWithTheMailbox()
    {
        QFETCH(QString, pass);
        QFETCH(QString, stored);
        QFETCH(QStringList, onMailbox);
        QFETCH(bool, ourWritePending);
        QFETCH(QString, storedAfter);
        QFETCH(QString, recorded);
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const QDateTime morning = now.addSecs(-4 * 3600);
        const auto decision = [](const QString& text) {
            const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
            PendingWriteBackStore::Decision decided;
            decided.category = words.value(0);
            if (words.size() > 1)
                decided.secondaryLabels = {SecondaryLabel::finance};
            return decided;
        };
        Email email = StoreFixture::email(u"m1"_s, account.id, morning);
        if (!stored.isEmpty()) {
            email.category = decision(stored).category;
            email.secondaryLabels = decision(stored).secondaryLabels;
        }
        rig.db().saveEmail(email);
        if (ourWritePending)
            (void)PendingWriteBackStore(rig.db()).record(email.key(), *email.category, email.secondaryLabels);
        QJsonObject message = graphMessage(u"m1"_s, morning);
        message.insert(u"categories"_s, QJsonArray::fromStringList(onMailbox));
        rig.mail().graph.addInboxMessage(u"me"_s, message);

        if (pass == u"reconciliation")
            (void)waitForTask(
                rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess()));
        else if (pass == u"deep sync")
            (void)waitForTask(rig.engine().triggerDeepSync({account}, LLMProviderType::gemini, rig.db(), 30));
        else
            (void)rig.incremental({account});

        const Email after = storedEmail(rig, account, u"m1"_s);
        QCOMPARE(after.category.value_or(QString()), decision(storedAfter).category);
        QCOMPARE(after.secondaryLabels, decision(storedAfter).secondaryLabels);
        QStringList pending;
        for (const PendingWriteBackStore::Entry& entry : PendingWriteBackStore(rig.db()).pending(account.id)) {
            QStringList labels;
            for (const SecondaryLabel label : entry.secondaryLabels)
                labels.append(enumToString(label));
            pending.append(entry.category + u": "_s + labels.join(u", "));
        }
        QCOMPARE(pending, recorded.isEmpty() ? QStringList() : QStringList{recorded});
    }

    // The user recategorises a message while the reconciliation lists the
    // mailbox, and the write-back reaches the mailbox before the listing
    // ends: the listing shows the older category, which must not undo the
    // newer decision.
    void aDecisionMadeDuringTheListingStands()
    {
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const QDateTime morning = now.addSecs(-4 * 3600);
        Email email = StoreFixture::email(u"m1"_s, account.id, morning);
        email.category = u"Work"_s;
        rig.db().saveEmail(email);
        QJsonObject message = graphMessage(u"m1"_s, morning);
        message.insert(u"categories"_s, QJsonArray{u"Quillmarsh-News"_s});
        rig.mail().graph.addInboxMessage(u"me"_s, message);
        const QString listing = u"/v1.0/me/mailFolders/inbox/messages"_s;
        rig.mail().graph.http().hold("GET", listing);

        QCoro::Task<MultiAccountReconciliationResult> reconciling =
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess());
        QTRY_COMPARE_WITH_TIMEOUT(rig.mail().graph.inboxRequests().size(), 1, 20000);
        email.category = u"Bills"_s;
        QVERIFY(rig.db().updateCategory(email));
        rig.mail().graph.http().release("GET", listing);
        (void)waitForTask(std::move(reconciling));

        QCOMPARE(storedEmail(rig, account, u"m1"_s).category, u"Bills"_s);
    }

    void aWriteThatLandsDuringTheListingIsNeitherUndoneNorMadeAgain_data()
    {
        // The categories the message carries when the listing reads it.
        QTest::addColumn<QStringList>("listedWith");
        QTest::addRow("listed without the category") << QStringList{u"Blue"_s};
        QTest::addRow("listed with the category it had before") << QStringList{u"Quillmarsh-News"_s};
    }

    // The user moves a message from News to Work. The reconciliation reads
    // the message before the write reaches the mailbox and settles after it
    // did: its copy is older than the write, so the store keeps Work and
    // nothing is recorded to be written again.
    void aWriteThatLandsDuringTheListingIsNeitherUndoneNorMadeAgain()
    {
        QFETCH(QStringList, listedWith);
        SyncEngineRig rig;
        const EmailAccount account = rig.mail().office365Account();
        const QDateTime morning = now.addSecs(-4 * 3600);
        Email email = StoreFixture::email(u"m1"_s, account.id, morning);
        email.category = u"Work"_s;
        rig.db().saveEmail(email);
        const qint64 revision = PendingWriteBackStore(rig.db()).record(email.key(), u"Work"_s, {});
        // m1 on the first page, m2 on the second.
        for (const auto& [id, at] : {std::pair(u"m1"_s, morning), std::pair(u"m2"_s, morning.addSecs(-60))}) {
            QJsonObject message = graphMessage(id, at);
            message.insert(u"categories"_s, QJsonArray::fromStringList(listedWith));
            rig.mail().graph.addInboxMessage(u"me"_s, message);
        }
        rig.mail().graph.setPageSize(1);
        const QString listing = u"/v1.0/me/mailFolders/inbox/messages"_s;
        rig.mail().graph.http().hold("GET", listing);
        rig.mail().graph.http().releaseOne("GET", listing);

        QCoro::Task<MultiAccountReconciliationResult> reconciling =
            rig.engine().triggerFullReconciliation({account}, LLMProviderType::gemini, rig.db(), rig.taskAccess());
        QTRY_COMPARE_WITH_TIMEOUT(rig.mail().graph.inboxRequests().size(), 2, 20000);
        QVERIFY(rig.mail().graph.setMessageCategories(u"me"_s, u"m1"_s, {u"Quillmarsh-Work"_s}));
        QVERIFY(PendingWriteBackStore(rig.db()).remove(revision));
        rig.mail().graph.http().release("GET", listing);
        (void)waitForTask(std::move(reconciling));

        QCOMPARE(storedEmail(rig, account, u"m1"_s).category, u"Work"_s);
        QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());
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

    // A pass under way when the program ends has failed nothing: the
    // account's record counts no error, no failure is logged, and the next
    // pass runs as if nothing had happened.
    void endedPassRecordsNoFailure_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("gmail");
        for (const char* pass : {"date window", "feed", "reconciliation", "deep sync"}) {
            QTest::addRow("%s, Office 365", pass) << QString::fromLatin1(pass) << false;
            QTest::addRow("%s, Gmail", pass) << QString::fromLatin1(pass) << true;
        }
    }

    void endedPassRecordsNoFailure()
    {
        QFETCH(QString, pass);
        QFETCH(bool, gmail);
        SyncEngineRig rig;
        Mailbox mailbox{rig, gmail};
        const EmailAccount account = mailbox.account();
        rig.gmailHistory.setCurrentHistoryId(100);
        if (pass == u"feed")
            QVERIFY(rig.incremental({account}).results.first().success);
        mailbox.arrive(u"m1"_s, rig.mail().clock.now());
        const AccountSyncState before = rig.state(account).value_or(AccountSyncState(json::uuidText(account.id)));
        const QString listing = gmail ? FakeGmailServer::messagesPath.toString()
                                      : u"/v1.0/me/mailFolders/inbox/messages"_s;
        const QString feed = gmail ? FakeGmailHistory::historyPath.toString() : listing + u"/delta"_s;
        const QString held = pass == u"feed" ? feed : listing;
        FakeHttpServer& server = gmail ? rig.mail().gmail.http() : rig.mail().graph.http();
        server.hold("GET", held);
        LogCapture log;

        QCoro::Task<bool> running = runWithoutResult(rig, pass, account);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests("GET", held).size(), 1, 20000);
        PendingWork::finishAll();
        QVERIFY2(waitForTask(std::move(running)), "the ended pass reports a result for the account");

        QCOMPARE(log.failures().join(u" / "_s), QString());
        const QString name = pass == u"reconciliation" ? u"Full reconciliation"_s
                             : pass == u"deep sync"    ? u"Deep sync"_s
                                                       : u"Incremental sync"_s;
        QCOMPARE(log.messagesStartingWith(name + u" stopped after 0 of 1 accounts"_s).size(), 1);
        const AccountSyncState after = rig.state(account).value_or(AccountSyncState(json::uuidText(account.id)));
        QCOMPARE(after.consecutiveErrors, before.consecutiveErrors);
        QCOMPARE(after.lastError, before.lastError);
        QCOMPARE(after.consecutiveDeltaErrors, before.consecutiveDeltaErrors);
        QCOMPARE(after.deltaEnabled, before.deltaEnabled);

        server.release("GET", held);
        QVERIFY(rig.incremental({account}).results.first().success);
        QVERIFY(storedIds(rig, account).contains(u"m1"_s));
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

} // namespace tst_syncpasses
#include "tst_syncpasses.moc"
