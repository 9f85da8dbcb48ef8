/*
 * Checks the wiring that joins the background sync engine to the application: which configuration
 * the engine starts with, what a restored store changes at the next start, where refreshed tokens
 * go and how undownloadable messages are counted. A test builds its own TestAppContext, plants
 * settings or accounts, and then calls the wiring. The order matters, because the engine does not
 * exist until startBackgroundSync() and takes its configuration from the settings at that moment.
 * Outcomes are read from the engine, the bytes of the settings file, the application state and
 * captured log lines.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "log/LogCapture.h"
#include "state/AccountsRig.h"
#include "WaitForTask.h"

#include "platform/SettingsStore.h"
#include "services/sync/BackgroundSyncService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/sync/BackgroundSyncWiring.h"

#include <QFile>
#include <QJsonDocument>

namespace tst_backgroundsyncwiring {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The entry the wiring reads at start-up and writes on an update, so a test can plant a
// configuration here or look at a saved one.
const QString key = BackgroundSyncConfig::settingsKey.toString();

QByteArray encoded(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Reads the file as it is on disk, so that equal results before and after a call show that the
// call saved nothing different. A file that cannot be opened gives an empty array, and two such
// reads compare equal.
QByteArray fileBytes(const SettingsStore& settings)
{
    QFile file(settings.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fields not set here keep their defaults, so comparing an engine's configuration with custom()
// also covers the fields a stored copy must carry over unchanged.
BackgroundSyncConfig custom(bool enabled)
{
    BackgroundSyncConfig config;
    config.incrementalIntervalSeconds = 600;
    config.minBatteryPercent = 35;
    config.isEnabled = enabled;
    return config;
}

} // namespace

class TestBackgroundSyncWiring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithTheStoredOrDefaultConfiguration_data();
    void startsWithTheStoredOrDefaultConfiguration();
    void configurationSavedBeforeStartUpReachesNoEngine();
    void aRestoredStoreIsReconciledAtTheNextStart_data();
    void aRestoredStoreIsReconciledAtTheNextStart();
    void refreshedTokensReachTheListedAccount_data();
    void refreshedTokensReachTheListedAccount();
    void aBackgroundPassCountsWhatItCouldNotDownload_data();
    void aBackgroundPassCountsWhatItCouldNotDownload();
};

void TestBackgroundSyncWiring::startsWithTheStoredOrDefaultConfiguration_data()
{
    // The prefix tells the test how to plant the value: "bytes:" goes through setData(), "text:"
    // through setString(), and an empty string plants nothing.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<BackgroundSyncConfig>("expected");
    // The two damaged variants start from a valid configuration and break one field. The rows
    // expect the complete default back, so decoding is all or nothing: the intact interval of 600
    // is not kept beside a damaged field.
    QJsonObject missingKey = custom(true).toJson();
    missingKey.remove(u"historicalWindowDays"_s);
    QJsonObject wrongType = custom(true).toJson();
    wrongType.insert(u"minBatteryPercent"_s, u"35"_s);
    QTest::addRow("nothing stored") << QString() << BackgroundSyncConfig();
    QTest::addRow("not JSON") << u"bytes:{not json"_s << BackgroundSyncConfig();
    QTest::addRow("a key missing") << u"bytes:"_s + QString::fromUtf8(encoded(missingKey)) << BackgroundSyncConfig();
    QTest::addRow("a value of the wrong type")
        << u"bytes:"_s + QString::fromUtf8(encoded(wrongType)) << BackgroundSyncConfig();
    // The JSON is the same as in the valid row below. What differs is the kind of settings entry,
    // and text does not count as a stored configuration.
    QTest::addRow("text instead of bytes")
        << u"text:"_s + QString::fromUtf8(encoded(custom(true).toJson())) << BackgroundSyncConfig();
    QTest::addRow("stored and on") << u"bytes:"_s + QString::fromUtf8(encoded(custom(true).toJson())) << custom(true);
    QTest::addRow("stored and off") << u"bytes:"_s + QString::fromUtf8(encoded(custom(false).toJson()))
                                    << custom(false);
}

void TestBackgroundSyncWiring::startsWithTheStoredOrDefaultConfiguration()
{
    QFETCH(QString, stored);
    QFETCH(BackgroundSyncConfig, expected);
    TestAppContext app;
    SettingsStore& settings = app.context().settings();
    // The numbers below are the prefix lengths: mid(6) turns "bytes:{not json" into "{not json",
    // and mid(5) does the same for "text:".
    if (stored.startsWith(u"bytes:"))
        settings.setData(key, stored.mid(6).toUtf8());
    else if (stored.startsWith(u"text:"))
        settings.setString(key, stored.mid(5));
    // Taken after planting, so the later comparison shows that start-up leaves the file alone and
    // does not write the default over an unreadable entry.
    const QByteArray before = fileBytes(settings);
    LogCapture log;
    BackgroundSyncWiring& wiring = app.context().backgroundSync();
    // Asking for the wiring creates no engine; that is left to startBackgroundSync().
    QCOMPARE(app.context().backgroundSyncService(), nullptr);

    wiring.startBackgroundSync();
    // The second call must change nothing. The log counts below would be 2 if it built or started
    // another engine.
    wiring.startBackgroundSync();

    BackgroundSyncService* engine = app.context().backgroundSyncService();
    QVERIFY(engine);
    QCOMPARE(engine->config(), expected);
    // A switched-off configuration still yields an engine, which just is not running. That lets it
    // be switched on later without a new start-up.
    QCOMPARE(engine->isRunning(), expected.isEnabled);
    QCOMPARE(fileBytes(settings), before);
    QCOMPARE(log.messagesStartingWith(u"Initializing background sync service"_s).size(), 1);
    QCOMPARE(log.messagesStartingWith(u"Background sync service started with callbacks wired"_s).size(), 1);
    // The timers find the passes behind them, also once a switched-off
    // engine is switched on.
    if (!expected.isEnabled) {
        // A new configuration never starts timers that were not running.
        wiring.updateBackgroundSyncConfig(custom(true));
        QVERIFY(!engine->isRunning());
        // The update above replaced the configuration but left the engine idle, so it has to be
        // started by hand before a timer can fire.
        engine->start();
    }
    // The pass comes from a timer, so the check has to keep the event loop turning. The context
    // lists no accounts, which is why the pass ends with this message.
    QTRY_VERIFY(log.contains(u"general"_s, u"No active accounts for incremental sync"_s));
}

void TestBackgroundSyncWiring::configurationSavedBeforeStartUpReachesNoEngine()
{
    TestAppContext app;
    LogCapture log;
    app.context().backgroundSync().updateBackgroundSyncConfig(custom(false));
    // An entry that was not written would reach the decoder as an empty array, and the comparison
    // with custom(false) would expose it.
    QCOMPARE(BackgroundSyncConfig::decodeOrDefault(app.context().settings().data(key).value_or(QByteArray())),
             custom(false));
    // Saving a configuration must not bring the engine up as a side effect.
    QCOMPARE(app.context().backgroundSyncService(), nullptr);
    QVERIFY(log.contains(u"general"_s, u"Background sync config updated"_s));
    // Start-up then takes the saved configuration.
    app.context().backgroundSync().startBackgroundSync();
    QCOMPARE(app.context().backgroundSyncService()->config(), custom(false));
}

void TestBackgroundSyncWiring::aRestoredStoreIsReconciledAtTheNextStart_data()
{
    QTest::addColumn<bool>("restored");
    QTest::addRow("after a restore") << true;
    QTest::addRow("any other start") << false;
}

// A restored store is older than the mailboxes: the start after a restore
// reconciles at once, even with the timers switched off, and only that start;
// the feeds, past mail the store no longer holds, start again from a window
// before the moment the store was taken.
void TestBackgroundSyncWiring::aRestoredStoreIsReconciledAtTheNextStart()
{
    QFETCH(bool, restored);
    TestAppContext app;
    SettingsStore& settings = app.context().settings();
    // With the timers off, a reconciliation seen in the log can come only from the restore.
    settings.setData(key, encoded(custom(false).toJson()));
    AccountSyncState synced(u"A"_s);
    synced.gmailHistoryId = 42;
    synced.lastIncrementalSync = TestAppContext::start;
    // The table is stored as one JSON object keyed by account id, here with the single account A.
    settings.setData(SyncStateTable::settingsKey.toString(), encoded(QJsonObject{{u"A"_s, synced.toJson()}}));
    // Three days before the context's start time. The window reaches back one more day, so the
    // restored row expects the last sync to move to four days before the start.
    const QDateTime taken = TestAppContext::start.addDays(-3);
    BackgroundSyncWiring& wiring = app.context().backgroundSync();
    // This has to come before startBackgroundSync(), which is where a restore is acted on.
    if (restored)
        wiring.storeRestored(taken);
    // Capturing begins after storeRestored(), so the lines checked below belong to the start
    // itself.
    LogCapture log;

    wiring.startBackgroundSync();

    // The pass begins before the start returns.
    QCOMPARE(log.contains(u"general"_s, u"Reconciling every account after a restore"_s), restored);
    // No account is listed, so the reconciliation ends here, which is enough to show that it was
    // begun.
    QCOMPARE(log.contains(u"general"_s, u"No active accounts for full reconciliation"_s), restored);
    // The mark is already gone when the start returns, so a further start would not reconcile
    // again.
    QVERIFY(!settings.contains(BackgroundSyncWiring::reconcileAfterRestoreKey.toString()));
    const AccountSyncState after = *app.context().backgroundSyncService()->syncStates().find(u"A"_s);
    // A restore drops the history position 42 altogether, whereas an ordinary start leaves both
    // values as they were stored.
    QCOMPARE(after.gmailHistoryId, restored ? std::nullopt : synced.gmailHistoryId);
    QCOMPARE(after.lastIncrementalSync, restored ? taken.addDays(-1) : synced.lastIncrementalSync);
}

void TestBackgroundSyncWiring::refreshedTokensReachTheListedAccount_data()
{
    QTest::addColumn<bool>("listed");
    // An empty optional stands for a refresh that brought no new refresh token. The account must
    // then keep the one it had, "refresh-A".
    QTest::addColumn<std::optional<QString>>("newRefreshToken");
    QTest::addColumn<std::optional<QString>>("expectedRefreshToken");
    QTest::addRow("with a refresh token") << true << std::optional(u"refresh-new"_s) << std::optional(u"refresh-new"_s);
    QTest::addRow("without a refresh token") << true << std::optional<QString>() << std::optional(u"refresh-A"_s);
    QTest::addRow("account removed meanwhile") << false << std::optional(u"refresh-new"_s) << std::optional<QString>();
}

void TestBackgroundSyncWiring::refreshedTokensReachTheListedAccount()
{
    QFETCH(bool, listed);
    QFETCH(std::optional<QString>, newRefreshToken);
    QFETCH(std::optional<QString>, expectedRefreshToken);
    TestAppContext app;
    AccountsState& accounts = *app.context().appState().accounts();
    const EmailAccount account = AccountsRig::account(u"A"_s);
    const EmailAccount other = AccountsRig::account(u"B"_s);
    // The other account comes first, so first() is the one that must stay untouched and last() the
    // one that receives the tokens.
    accounts.setAccounts(listed ? QList<EmailAccount>{other, account} : QList<EmailAccount>{other});
    // Propagation changes the accounts in memory. These two snapshots show that it rewrites
    // neither the settings file nor the list of keychain items.
    const QByteArray settingsBefore = fileBytes(app.context().settings());
    const QStringList keychainBefore = app.keychain().itemAccounts();
    EmailAccount refreshed = account;
    // A changed name comes along on purpose: the expected account below is built from the old one,
    // so copying the whole refreshed account would fail the comparison.
    refreshed.displayName = u"Renamed"_s;
    refreshed.accessToken = u"access-new"_s;
    refreshed.tokenExpiry = TestAppContext::start.addSecs(7200);
    refreshed.refreshToken = newRefreshToken;
    LogCapture log;

    app.context().backgroundSync().propagateRefreshedTokens(refreshed);

    QCOMPARE(accounts.accounts().first(), other);
    // An account removed in the meantime must not come back through its refreshed tokens, and
    // nothing is logged for it.
    QCOMPARE(accounts.accounts().size(), listed ? 2 : 1);
    if (listed) {
        EmailAccount expected = account;
        expected.accessToken = u"access-new"_s;
        expected.tokenExpiry = refreshed.tokenExpiry;
        expected.refreshToken = expectedRefreshToken;
        QCOMPARE(accounts.accounts().last(), expected);
    }
    QCOMPARE(log.messagesStartingWith(u"Propagated refreshed tokens"_s).size(), listed ? 1 : 0);
    QCOMPARE(fileBytes(app.context().settings()), settingsBefore);
    QCOMPARE(app.keychain().itemAccounts(), keychainBefore);
}

void TestBackgroundSyncWiring::aBackgroundPassCountsWhatItCouldNotDownload_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addRow("Gmail") << EmailProvider::gmail;
    QTest::addRow("Office 365") << EmailProvider::office365;
}

// A message too large to download that a background pass left out is
// counted where a manual sync's is, for as long as its account is connected.
void TestBackgroundSyncWiring::aBackgroundPassCountsWhatItCouldNotDownload()
{
    QFETCH(EmailProvider, provider);
    TestAppContext app;
    AccountsState& accounts = *app.context().appState().accounts();
    const EmailAccount account = AccountsRig::account(u"C"_s, provider);
    accounts.setAccounts({account});
    const QDateTime received = TestAppContext::start.addSecs(-1800);
    if (provider == EmailProvider::gmail) {
        QJsonObject huge = FakeGmailServer::oversizedMessage(u"huge"_s, received.toMSecsSinceEpoch());
        huge.insert(u"historyId"_s, u"41"_s);
        app.gmail.addMessage(huge);
    } else {
        QJsonObject huge = FakeGraphServer::oversizedMessage(u"huge"_s, received.toString(Qt::ISODate));
        huge.insert(u"changeKey"_s, u"CQAAABYAAAC"_s);
        app.graph.addInboxMessage(u"me"_s, huge);
    }
    // Whatever the load of the machine the test runs on, the pass runs.
    BackgroundSyncConfig config = custom(false);
    config.minBatteryPercent = 0;
    config.maxCpuPercent = 1000;
    config.maxMemoryPercent = 1000;
    // Stored before the start, since a configuration is picked up there.
    app.context().settings().setData(key, encoded(config.toJson()));
    app.context().backgroundSync().startBackgroundSync();
    const ProcessingState& processing = *app.context().appState().processing();
    QCOMPARE(processing.undownloadableEmailCount(), 0);

    // A deep sync can be asked for directly although the engine's timers are not running.
    const MultiAccountSyncResult pass = waitForTask(app.context().backgroundSyncService()->triggerDeepSync(
        {account}, LLMProviderType::gemini, app.context().databaseService(), 7));

    QCOMPARE(pass.totalEmailsLeftOut(), 1);
    QCOMPARE(processing.undownloadableEmailsText(), u"1 email could not be downloaded"_s);
    accounts.setAccounts({});
    QCOMPARE(processing.undownloadableEmailCount(), 0);
}

QM_TEST_MAIN(TestBackgroundSyncWiring)

} // namespace tst_backgroundsyncwiring
#include "tst_backgroundsyncwiring.moc"
