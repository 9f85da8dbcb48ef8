/*
 * Drives the background sync engine through a SyncEngineRig, whose sleeper holds each wait until a
 * test releases it, so intervals of hours pass at once. Counting callbacks show which of the three
 * sync loops ran, and the list of pending waits shows what each loop does next. Other tests cover
 * the Ollama availability check against a local fake server, the saving of refreshed tokens, and
 * the syncing state while two passes overlap.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "sync/SyncEngineRig.h"

namespace tst_backgroundsyncservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Waits = QList<std::chrono::milliseconds>;

struct CallbackCounts
{
    int incremental = 0;
    int full = 0;
    int deep = 0;
};

// A coroutine that finishes without suspending, so a callback returning it never holds up its
// loop.
QCoro::Task<void> done()
{
    co_return;
}

void countCallbacks(BackgroundSyncService& engine, CallbackCounts& counts)
{
    // The counter goes up before the task is returned, so it counts runs that have begun. It is
    // captured by reference and must outlive every run.
    engine.setOnIncrementalSync([&counts] {
        ++counts.incremental;
        return done();
    });
    engine.setOnFullReconciliation([&counts] {
        ++counts.full;
        return done();
    });
    engine.setOnDeepSync([&counts] {
        ++counts.deep;
        return done();
    });
}

} // namespace

class TestBackgroundSyncService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void incrementalRunsAtOnceOthersAfterAnInterval()
    {
        SyncEngineRig rig;
        CallbackCounts counts;
        countCallbacks(rig.engine(), counts);
        LogCapture log;

        rig.engine().start();
        // No waiting is needed here: the first incremental pass begins inside start() itself. The
        // other two loops sleep for their interval first.
        QCOMPARE(counts.incremental, 1);
        QCOMPARE(counts.full, 0);
        QCOMPARE(rig.sleeper.pending(), (Waits{300s, 3600s, 86400s}));

        rig.engine().start();
        QVERIFY(log.contains(u"general"_s, u"Background sync already running"_s));
        // A second start() must not add loops, or there would be six waits instead of three.
        QCOMPARE(rig.sleeper.pending().size(), 3);

        // Waits are picked by length, which works because the three intervals differ. The loop
        // resumes through the event loop, hence the QTRY checks.
        QVERIFY(rig.sleeper.release(3600s));
        QTRY_COMPARE(counts.full, 1);
        QCOMPARE(counts.incremental, 1);
        QVERIFY(rig.sleeper.release(300s));
        QTRY_COMPARE(counts.incremental, 2);
        QVERIFY(rig.sleeper.release(86400s));
        QTRY_COMPARE(counts.deep, 1);
        // Each loop sleeps again after its run and so joins the end of the list. Releasing 3600,
        // 300 and 86400 in turn leaves them in that same order.
        QCOMPARE(rig.sleeper.pending(), (Waits{3600s, 300s, 86400s}));

        rig.engine().stop();
        QVERIFY(rig.sleeper.pending().isEmpty());
        // Gives the event loop a chance to run, so a loop that survived stop() would show up in
        // the count.
        QTest::qWait(10);
        QCOMPARE(counts.incremental, 2);
    }

    void intervals_data()
    {
        QTest::addColumn<int>("incremental");
        QTest::addColumn<int>("full");
        QTest::addColumn<Waits>("waits");
        QTest::addRow("defaults") << 300 << 3600 << Waits{300s, 3600s, 86400s};
        // The incremental interval is limited to 1800 seconds; the full one may be longer.
        QTest::addRow("incremental capped") << 3600 << 3600 << Waits{1800s, 3600s, 86400s};
        QTest::addRow("short but allowed") << 120 << 60 << Waits{120s, 60s, 86400s};
        // Anything under 60 seconds is raised to 60, zero included.
        QTest::addRow("below a minute") << 30 << 0 << Waits{60s, 60s, 86400s};
    }

    void intervals()
    {
        QFETCH(int, incremental);
        QFETCH(int, full);
        QFETCH(Waits, waits);
        SyncEngineRig rig;
        BackgroundSyncConfig config;
        config.incrementalIntervalSeconds = incremental;
        config.fullReconciliationIntervalSeconds = full;
        rig.rebuild(config);
        LogCapture log;
        rig.engine().start();
        QCOMPARE(rig.sleeper.pending(), waits);
        // The message is expected just when an interval falls below a minute. Cutting 3600 down to
        // 1800 does not log it.
        QCOMPARE(log.messagesStartingWith(u"Background sync interval of"_s).isEmpty(), incremental >= 60 && full >= 60);
    }

    void updateConfigRestartsOrDisables()
    {
        SyncEngineRig rig;
        CallbackCounts counts;
        countCallbacks(rig.engine(), counts);
        BackgroundSyncConfig stopped;
        stopped.incrementalIntervalSeconds = 600;
        // Changing the configuration of a stopped engine must not start it.
        rig.engine().updateConfig(stopped);
        QCOMPARE(counts.incremental, 0);
        QVERIFY(!rig.engine().isRunning());

        rig.engine().start();
        QCOMPARE(counts.incremental, 1);
        BackgroundSyncConfig faster;
        faster.incrementalIntervalSeconds = 120;
        faster.deepSyncIntervalSeconds = 7200;
        rig.engine().updateConfig(faster);
        // A running engine is restarted: the incremental pass runs at once again, and the waits of
        // the old loops are gone. The full interval was not set, so it keeps its default of 3600.
        QCOMPARE(counts.incremental, 2);
        QCOMPARE(rig.sleeper.pending(), (Waits{120s, 3600s, 7200s}));

        BackgroundSyncConfig off = faster;
        off.isEnabled = false;
        rig.engine().updateConfig(off);
        QVERIFY(!rig.engine().isRunning());
        QVERIFY(rig.sleeper.pending().isEmpty());
        LogCapture log;
        // While the configuration is disabled, start() only logs, so the count stays at 2.
        rig.engine().start();
        QVERIFY(log.contains(u"general"_s, u"Background sync disabled in config"_s));
        QCOMPARE(counts.incremental, 2);
    }

    void healthCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::chrono::milliseconds>("delay");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("available");
        // An empty address stands for the fake server's own. Only status 200 means available; 204
        // does not, though it is a success code.
        QTest::addRow("200") << 200 << 0ms << QString() << true;
        QTest::addRow("204") << 204 << 0ms << QString() << false;
        QTest::addRow("404") << 404 << 0ms << QString() << false;
        // The answer would be 200, but it comes after three seconds, later than the check is
        // willing to wait.
        QTest::addRow("stalled") << 200 << 3000ms << QString() << false;
        QTest::addRow("closed port") << 200 << 0ms << u"http://127.0.0.1:1"_s << false;
        // The space in the host name makes the URL invalid, and the check must report that as
        // unavailable.
        QTest::addRow("not an address") << 200 << 0ms << u"http://exa mple:11434"_s << false;
    }

    void healthCheck()
    {
        QFETCH(int, status);
        QFETCH(std::chrono::milliseconds, delay);
        QFETCH(QString, address);
        QFETCH(bool, available);
        SyncEngineRig rig;
        FakeResponse answer = FakeResponse::json(R"({"models":[]})", status);
        answer.delay = delay;
        rig.ollama.enqueueTags(answer);
        // Surrounding blanks and slashes are not part of the address.
        rig.engine().setOllamaBaseURL(u"  "_s + (address.isEmpty() ? rig.ollama.baseURL() : address) + u"//\n"_s);
        QCOMPARE(waitForTask(rig.engine().checkOllamaAvailable()), available);
        // One request at exactly this path shows that the added slashes were removed and nothing
        // was retried. Rows with their own address never reach the fake server.
        if (address.isEmpty())
            QCOMPARE(rig.ollama.requests("GET", u"/api/tags"_s).size(), 1);
    }

    void tokenHandlerSavesAndReports()
    {
        SyncEngineRig rig;
        LogCapture log;
        const AccountUpdate handler = rig.engine().makeTokenPersistenceClosure(u"Delta sync"_s);
        EmailAccount account = rig.mail().office365Account();
        account.refreshToken = std::nullopt;
        // Without a refresh token there is nothing to save, so this call must neither report an
        // account nor log.
        handler(account);
        account.refreshToken = u"refresh-2"_s;
        handler(account);
        QTRY_COMPARE(rig.refreshedAccounts.size(), 1);
        QCOMPARE(rig.refreshedAccounts.first().refreshToken, u"refresh-2"_s);
        QTRY_VERIFY(log.contains(u"authentication"_s, u"<private>: persisted refresh token for ada@contoso.example"_s));
        QCOMPARE(log.messagesStartingWith(u"<private>: "_s, u"authentication"_s).size(), 1);
    }

    void overlappingPassesKeepIsSyncing()
    {
        SyncEngineRig rig;
        // With no network the account is skipped, so the pass needs no mail server.
        rig.network.reportDisconnected();
        const Sleeper held = rig.sleeper.sleeper();
        // Keeps the incremental pass open: its progress call sleeps on the rig's sleeper until the
        // test releases the wait. The length serves only to pick that wait.
        const BackgroundSyncService::ProgressHandler progress = [held](int, int, QString) { return held.sleep(1ms); };
        QCoro::Task<MultiAccountSyncResult> incremental = rig.engine().triggerIncrementalSync(
            {rig.mail().office365Account()}, LLMProviderType::gemini, rig.db(), progress);
        QVERIFY(rig.engine().isSyncing());

        const MultiAccountSyncResult deep =
            waitForTask(rig.engine().triggerDeepSync({}, LLMProviderType::gemini, rig.db(), 30));
        QVERIFY(deep.results.isEmpty());
        // The deep pass has no accounts and ends first. The engine must still count as syncing, so
        // a flag cleared by whichever pass ends first would fail here.
        QVERIFY(rig.engine().isSyncing());

        QVERIFY(rig.sleeper.release(1ms));
        const MultiAccountSyncResult result = waitForTask(std::move(incremental));
        QCOMPARE(result.skippedCount(), 1);
        QCOMPARE(result.results.first().skippedReason, SkipReason::noNetwork);
        QVERIFY(!rig.engine().isSyncing());
    }
};

QM_TEST_MAIN(TestBackgroundSyncService)

} // namespace tst_backgroundsyncservice
#include "tst_backgroundsyncservice.moc"
