/*
 * Covers the records background sync keeps between runs: the config, the state of each account and
 * the table that saves those states, plus the retry delay and the counts of one pass. Where a test
 * has a _data function, Qt runs it once per row, and QFETCH reads the row by column name. Instants
 * are built from the fixed `now` and passed into the records, so a limit can be tested one second
 * to either side. The table tests work through a SettingsStore and a LogCapture, because a failed
 * load or write is reported by a log line rather than an exception.
 */
#include "TestMain.h"
#include "helpers/FileSizeLimit.h"
#include "log/LogCapture.h"

#include "core/JsonDecodeError.h"
#include "platform/SettingsStore.h"
#include "services/sync/AccountSyncState.h"
#include "services/sync/BackgroundSyncConfig.h"
#include "services/sync/BackgroundSyncErrorHandler.h"
#include "services/sync/MultiAccountSyncResult.h"
#include "services/sync/SyncStateTable.h"

#include <QJsonDocument>
#include <QTemporaryDir>

namespace tst_syncrecords {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A whole second, so a date taken from it survives an encoding that drops milliseconds. The state
// round trip relies on this.
const QDateTime now{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};

} // namespace

class TestSyncRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void configRoundTripsAllThirteenKeys()
    {
        // decodeOrDefault answers bad input with a default config. The last comparison can tell a
        // real decode from that fallback only while this config differs from a default one, so
        // keep some fields changed.
        BackgroundSyncConfig config;
        config.incrementalIntervalSeconds = 120;
        config.maxCpuPercent = 55.5;
        config.isEnabled = false;
        const QJsonObject json = config.toJson();
        // Pins the number of keys: a field added to toJson fails here until the count is raised
        // with it.
        QCOMPARE(json.size(), 13);
        QVERIFY(json.value(u"maxCpuPercent"_s).isDouble());
        QVERIFY(json.value(u"isEnabled"_s).isBool());
        QCOMPARE(BackgroundSyncConfig::fromJson(json), config);
        QCOMPARE(BackgroundSyncConfig::decodeOrDefault(QJsonDocument(json).toJson()), config);
    }

    // The JSON rows with one bad key all start from a config whose interval is 120. A decoder that
    // replaced just the bad key would hand back that 120 and differ from a default config, so the
    // rows show that one bad key discards all the others too.
    void configFallsBackToDefaultsAsAWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        BackgroundSyncConfig changed;
        changed.incrementalIntervalSeconds = 120;
        QJsonObject missing = changed.toJson();
        missing.remove(u"historicalWindowDays"_s);
        QJsonObject mistyped = changed.toJson();
        mistyped.insert(u"isEnabled"_s, u"yes"_s);
        QJsonObject fraction = changed.toJson();
        // 20.5 is a valid JSON number, so this row passes only if the decoder insists on a whole
        // number instead of rounding or truncating to 20.
        fraction.insert(u"minBatteryPercent"_s, 20.5);
        QTest::addRow("absent") << QByteArray();
        QTest::addRow("not JSON") << QByteArray("{nope");
        QTest::addRow("one key missing") << QJsonDocument(missing).toJson();
        QTest::addRow("a flag as text") << QJsonDocument(mistyped).toJson();
        QTest::addRow("a fractional count") << QJsonDocument(fraction).toJson();
    }

    void configFallsBackToDefaultsAsAWhole()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(BackgroundSyncConfig::decodeOrDefault(bytes), BackgroundSyncConfig());
    }

    void freshStateEncodesFiveKeys()
    {
        // Optional fields that are not set are left out of the JSON rather than written as null,
        // which leaves these five keys for a new state.
        const QJsonObject json = AccountSyncState(u"ABC"_s).toJson();
        QStringList keys = json.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{u"accountId"_s, u"consecutiveDeltaErrors"_s, u"consecutiveErrors"_s,
                                    u"deltaEnabled"_s, u"isEnabled"_s}));
    }

    void stateRoundTripsWithWholeSecondDates()
    {
        AccountSyncState state(u"ABC"_s);
        // The extra 750 ms must be lost: 12:00:00.750 is written as 12:00:00Z and read back as
        // 12:00:00.
        state.lastIncrementalSync = now.addMSecs(750);
        state.lastErrorDate = now;
        state.lastError = u"boom"_s;
        state.consecutiveErrors = 2;
        // This is 2^53 + 1, the first whole number a double cannot hold. Passed through a double
        // it would come back one lower, ending in 992, so the id has to be encoded without that
        // step.
        state.gmailHistoryId = 9'007'199'254'740'993ULL;
        state.office365DeltaLink = u"https://graph/delta?$deltatoken=1"_s;
        state.historicalStatusCheckCursor = now.addDays(-3);
        state.deltaDisabledDate = now.addDays(-1);
        const QJsonObject json = state.toJson();
        QCOMPARE(json.value(u"lastIncrementalSync"_s).toString(), u"2025-03-10T12:00:00Z"_s);

        const AccountSyncState back = AccountSyncState::fromJson(json);
        QCOMPARE(*back.lastIncrementalSync, now);
        QCOMPARE(back.gmailHistoryId, state.gmailHistoryId);
        // Drops the milliseconds from the original as the encoding did; without this the
        // comparison of the whole records would fail on this one date.
        state.lastIncrementalSync = now;
        QCOMPARE(back, state);
    }

    void olderRecordsDecode_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("decodes");
        // Has neither deltaEnabled nor consecutiveDeltaErrors. Such a record must still decode,
        // with the feed on and a count of 0, whereas a missing consecutiveErrors rejects the
        // record.
        const QJsonObject base{{u"accountId"_s, u"A"_s}, {u"consecutiveErrors"_s, 1}, {u"isEnabled"_s, false}};
        QTest::addRow("without the change-feed fields") << base << true;
        QJsonObject noErrors = base;
        noErrors.remove(u"consecutiveErrors"_s);
        QTest::addRow("without consecutiveErrors") << noErrors << false;
        QJsonObject badDate = base;
        // The base record has no lastFullSync and decodes, so an absent date is accepted while one
        // that is present but unreadable fails the whole record.
        badDate.insert(u"lastFullSync"_s, u"yesterday"_s);
        QTest::addRow("with an unreadable date") << badDate << false;
    }

    void olderRecordsDecode()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, decodes);
        try {
            const AccountSyncState state = AccountSyncState::fromJson(json);
            // Reached when decoding did not throw, so a row that expects a failure stops here. The
            // catch below takes only JsonDecodeError; another exception type would escape and fail
            // the test.
            QVERIFY(decodes);
            QVERIFY(state.deltaEnabled);
            QCOMPARE(state.consecutiveDeltaErrors, 0);
            QVERIFY(!state.isEnabled);
        } catch (const JsonDecodeError&) {
            QVERIFY(!decodes);
        }
    }

    void undecodableTableIsReplacedByTheNextSave()
    {
        SettingsStore settings;
        // Only A is faulty, as it lacks consecutiveErrors; B is complete. The table still comes up
        // empty, so one bad record costs all of them.
        const QByteArray broken = R"({"A": {"accountId": "A", "isEnabled": true}, "B": {"accountId": "B",
            "consecutiveErrors": 0, "isEnabled": true}})";
        settings.setData(SyncStateTable::settingsKey.toString(), broken);
        // The table loads in its constructor, so the capture has to exist before it to see the
        // failure line.
        test::LogCapture log;
        SyncStateTable table(settings);
        QVERIFY(table.states().isEmpty());
        QCOMPARE(log.messagesStartingWith(u"Failed to load sync states: "_s).size(), 1);

        // Saves the table as it now stands in memory, with C alone, over the broken text. A and B
        // are gone from the settings after this.
        table.initialize(u"C"_s);
        const SyncStateTable reloaded(settings);
        QCOMPARE(reloaded.states().keys(), QStringList{u"C"_s});
        QVERIFY(log.contains(u"general"_s, u"Loaded 1 sync states from UserDefaults"_s));
    }

    void failedWriteOfTheTableIsLoggedAndTheNextOneLands()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"preferences.json"_s);
        SettingsStore settings(path);
        // A document larger than the file-size limit set below.
        QVERIFY(settings.setData(u"other"_s, QByteArray(20000, 'x')));
        SyncStateTable table(settings);
        test::LogCapture log;

        {
            // The limit ends with this block, so the wait for the background write must stay
            // inside it. Otherwise the write could run after the limit is lifted and succeed.
            const test::FileSizeLimit limit(4096);
            table.initialize(u"A"_s);
            settings.waitForBackgroundWrites();
        }

        QCOMPARE(log.messagesStartingWith(u"Failed to save sync states: "_s).size(), 1);
        // A new store on the same path reads what reached the disk, not what the first store still
        // holds in memory.
        QVERIFY(!SettingsStore(path).contains(SyncStateTable::settingsKey.toString()));
        // Still held, and written with the next change.
        QVERIFY(table.find(u"A"_s));
        // Adding B writes the whole table, so A lands as well. The count of failure lines staying
        // at 1 shows that this write went through.
        table.initialize(u"B"_s);
        settings.waitForBackgroundWrites();
        QCOMPARE(log.messagesStartingWith(u"Failed to save sync states: "_s).size(), 1);
        SettingsStore reopened(path);
        QCOMPARE(SyncStateTable(reopened).states(), table.states());
    }

    // The wait is 60 s after one error, doubles with each further one and stops growing at 300 s.
    // Three errors give 60 * 2 * 2 = 240 s; ten would give 30720 s and are cut to 300. The limit
    // is inclusive: at exactly 240 s a retry is allowed, at 239 s it is not.
    void backoff_data()
    {
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("hasErrorDate");
        QTest::addColumn<bool>("canRetry");
        // Without a date there is nothing to measure from, so even ten errors do not block a
        // retry.
        QTest::addRow("no error date") << 10 << 0 << false << true;
        QTest::addRow("no errors") << 0 << 0 << true << true;
        QTest::addRow("one error, 59 s") << 1 << 59 << true << false;
        QTest::addRow("one error, 60 s") << 1 << 60 << true << true;
        QTest::addRow("three errors, 239 s") << 3 << 239 << true << false;
        QTest::addRow("three errors, 240 s") << 3 << 240 << true << true;
        QTest::addRow("ten errors, 299 s") << 10 << 299 << true << false;
        QTest::addRow("ten errors, 300 s") << 10 << 300 << true << true;
        // Recorded by a clock that ran ahead: nothing to wait for.
        QTest::addRow("one error, a minute ahead") << 1 << -60 << true << true;
        QTest::addRow("ten errors, a year ahead") << 10 << -365 * 86400 << true << true;
    }

    void backoff()
    {
        QFETCH(int, errors);
        QFETCH(int, secondsAgo);
        QFETCH(bool, hasErrorDate);
        QFETCH(bool, canRetry);
        AccountSyncState state(u"A"_s);
        state.consecutiveErrors = errors;
        // A negative secondsAgo puts the error after `now`, which is how the rows with a fast
        // clock are made.
        if (hasErrorDate)
            state.lastErrorDate = now.addSecs(-secondsAgo);
        QCOMPARE(state.canRetryAfterError(now), canRetry);
    }

    // `before` is the count ahead of the call, which adds one: 2 becomes 3 and turns the feed off.
    // The state starts with the feed on, so the row with 5 stands for a feed that was switched on
    // again with its old count; the sixth failure turns it off and logs once more.
    void deltaErrorsTurnTheFeedOffAtTheThird_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("enabledAfter");
        QTest::addColumn<int>("lines");
        QTest::addRow("second failure") << 1 << true << 0;
        QTest::addRow("third failure") << 2 << false << 1;
        QTest::addRow("sixth failure") << 5 << false << 1;
    }

    void deltaErrorsTurnTheFeedOffAtTheThird()
    {
        QFETCH(int, before);
        QFETCH(bool, enabledAfter);
        QFETCH(int, lines);
        test::LogCapture log;
        AccountSyncState state(u"A"_s);
        state.consecutiveDeltaErrors = before;
        state.recordDeltaError(u"ignored"_s);
        QCOMPARE(state.consecutiveDeltaErrors, before + 1);
        QCOMPARE(state.deltaEnabled, enabledAfter);
        QCOMPARE(log.messagesStartingWith(u"Delta sync disabled after"_s).size(), lines);
        if (lines > 0)
            QVERIFY(log.contains(
                u"general"_s,
                u"Delta sync disabled after %1 consecutive errors for account <private>"_s.arg(before + 1)));
    }

    void feedIsRetriedAfterAQuietPeriod_data()
    {
        // `secondsOff` uses -1 for "no date", so a row for a clock that ran ahead needs another
        // negative value, such as -60.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("secondsOff");
        QTest::addColumn<bool>("retried");
        // -1: off, in a record from before the time was kept.
        QTest::addRow("feed on") << true << -1 << false;
        QTest::addRow("off a second short of a day") << false << 86399 << false;
        // A full day is enough: 86400 s brings the feed back, 86399 s does not.
        QTest::addRow("off for a day") << false << 86400 << true;
        QTest::addRow("off since an older record") << false << -1 << true;
        QTest::addRow("off since a minute ahead") << false << -60 << true;
        QTest::addRow("off since a year ahead") << false << -365 * 86400 << true;
    }

    void feedIsRetriedAfterAQuietPeriod()
    {
        QFETCH(bool, enabled);
        QFETCH(int, secondsOff);
        QFETCH(bool, retried);
        AccountSyncState state(u"A"_s);
        state.deltaEnabled = enabled;
        state.consecutiveDeltaErrors = 3;
        if (secondsOff != -1)
            state.deltaDisabledDate = now.addSecs(-secondsOff);
        // The call below changes the state in place, so the old date has to be copied first. A
        // retry clears the date; a refusal must leave it as it was.
        const AccountSyncState before = state;

        QCOMPARE(state.retryDeltaAfterQuietPeriod(now), retried);
        QCOMPARE(state.deltaEnabled, enabled || retried);
        // One more failure turns it off again.
        QCOMPARE(state.consecutiveDeltaErrors, 3);
        QCOMPARE(state.deltaDisabledDate, retried ? std::nullopt : before.deltaDisabledDate);
    }

    // The arguments are a base of 60, the attempt and a cap of 300. Each attempt after the first
    // doubles the base: attempt 3 gives 240, attempt 4 would give 480 and is cut to 300. Attempts
    // below 1 count as the first.
    void calculateBackoffDelay_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("delay");
        QTest::addRow("attempt 0") << 0 << 60;
        QTest::addRow("negative attempt") << -2 << 60;
        QTest::addRow("attempt 1") << 1 << 60;
        QTest::addRow("attempt 3") << 3 << 240;
        QTest::addRow("attempt 4") << 4 << 300;
        QTest::addRow("attempt 1000") << 1000 << 300;
        // Doubling this often would overflow an int long before the end, so the cap has to take
        // effect before the arithmetic does.
        QTest::addRow("attempt INT_MAX") << std::numeric_limits<int>::max() << 300;
    }

    void calculateBackoffDelay()
    {
        QFETCH(int, attempt);
        QFETCH(int, delay);
        QCOMPARE(BackgroundSyncErrorHandler::calculateBackoffDelay(60, attempt, 300), delay);
    }

    void passCountsTellSkipsFromFailures()
    {
        MultiAccountSyncResult pass;
        // D did not succeed but carries neither an error nor a skip reason, so it falls into none
        // of the three counts, which add up to 3 for four results. Its 2 messages still count: 4 +
        // 2 = 6.
        pass.results = {{u"A"_s, true, 4, std::nullopt, std::nullopt},
                        AccountSyncResult::failed(u"B"_s, u"down"_s),
                        AccountSyncResult::skipped(u"C"_s, SkipReason::batteryLow),
                        {u"D"_s, false, 2, std::nullopt, std::nullopt}};
        QCOMPARE(pass.successCount(), 1);
        QCOMPARE(pass.failureCount(), 1);
        QCOMPARE(pass.skippedCount(), 1);
        QCOMPARE(pass.totalEmailsFetched(), 6);
    }
};

QM_TEST_MAIN(TestSyncRecords)

} // namespace tst_syncrecords
#include "tst_syncrecords.moc"
