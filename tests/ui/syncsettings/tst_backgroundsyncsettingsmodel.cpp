/*
 * Checks the model behind the background sync settings against a settings store and a running
 * service. A configuration travels as JSON under one settings key: loadConfig reads it into the
 * model's copy, the setters change only that copy, and saveConfig writes it back and passes it to
 * the service. The save tests therefore compare three places, the model, the store and the
 * service. Waiting goes through a sleeper that the test releases by hand, so the two-second
 * confirmation costs no real time.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "fakes/SteppingSleeper.h"

#include "core/JsonCoding.h"
#include "platform/SettingsStore.h"
#include "services/sync/BackgroundSyncConfig.h"
#include "services/sync/BackgroundSyncService.h"
#include "state/AppState.h"
#include "state/sync/BackgroundSyncWiring.h"
#include "state/settings/Preferences.h"
#include "ui/syncsettings/BackgroundSyncSettingsModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace tst_backgroundsyncsettingsmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString configKey = BackgroundSyncConfig::settingsKey.toString();

// Members are built in the order they are declared and destroyed in reverse. The model is built
// from the rig and the sleeper, so it has to stay last.
struct Tab
{
    SettingsStore& settings() { return rig.context().settings(); }

    // A key that is not stored reads as an empty object, so a save that wrote nothing fails the
    // comparisons instead of reading an empty optional.
    [[nodiscard]] QJsonObject stored() { return JsonReader::parseObject(settings().data(configKey).value_or("{}")); }

    TestAppContext rig;
    SteppingSleeper sleeper;
    BackgroundSyncSettingsModel model{{rig.context().settings(), *rig.context().appState().preferences(),
                                       rig.context().backgroundSync(), sleeper.sleeper()}};
};

} // namespace

class TestBackgroundSyncSettingsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void intervalTexts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // Below 1800 seconds the text counts whole minutes and drops the rest: 45 / 60 gives 0, 90
        // / 60 gives 1 and 1799 / 60 gives 29.
        QTest::addRow("45") << 45 << u"0 minutes"_s;
        QTest::addRow("60") << 60 << u"1 minute"_s;
        QTest::addRow("90") << 90 << u"1 minute"_s;
        QTest::addRow("120") << 120 << u"2 minutes"_s;
        QTest::addRow("1799") << 1799 << u"29 minutes"_s;
        // From 1800 seconds on the unit is hours with one decimal: 1800 / 3600 is 0.5, and 4000 /
        // 3600 is 1.11, shown as 1.1. Whole results drop the decimal, and exactly 1 takes the
        // singular.
        QTest::addRow("1800") << 1800 << u"0.5 hours"_s;
        QTest::addRow("3600") << 3600 << u"1 hour"_s;
        QTest::addRow("4000") << 4000 << u"1.1 hours"_s;
        QTest::addRow("5400") << 5400 << u"1.5 hours"_s;
        QTest::addRow("21600") << 21600 << u"6 hours"_s;
        QTest::addRow("259200") << 259200 << u"72 hours"_s;
    }

    void intervalTexts()
    {
        QFETCH(int, seconds);
        QTEST(BackgroundSyncSettingsModel::formatTimeInterval(seconds), "text");
    }

    // A stored value missing one key, or not JSON, is ignored as a whole:
    // the tab keeps what it shows, and a save writes a complete one.
    void loadsOnlyAWholeConfiguration_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("incremental");

        // 600 tells a loaded configuration from the 300 seconds the tab shows when nothing was
        // loaded.
        BackgroundSyncConfig custom;
        custom.incrementalIntervalSeconds = 600;
        custom.maxCpuPercent = 72.5;
        QJsonObject incomplete = custom.toJson();
        // The remaining keys still say 600, so a row that shows 300 proves they were not taken
        // over one by one.
        incomplete.remove(u"historicalWindowDays"_s);
        QTest::addRow("whole") << QJsonDocument(custom.toJson()).toJson() << 600;
        QTest::addRow("a key missing") << QJsonDocument(incomplete).toJson() << 300;
        QTest::addRow("not JSON") << QByteArray("garbage") << 300;
        QTest::addRow("empty") << QByteArray() << 300;
    }

    void loadsOnlyAWholeConfiguration()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, incremental);
        Tab tab;
        tab.settings().setData(configKey, stored);
        tab.model.loadConfig();
        QCOMPARE(tab.model.incrementalIntervalSeconds(), incremental);
        // The fraction is cut off for display, 72.5 to 72%. Only the whole configuration brings
        // that value in.
        if (incremental == 600)
            QCOMPARE(tab.model.cpuText(), u"72%"_s);

        tab.model.saveConfig();
        // A complete configuration has thirteen keys. The row with a key missing starts from
        // twelve, so a save that left the stored value alone would fail here.
        QCOMPARE(tab.stored().size(), 13);
        QCOMPARE(BackgroundSyncConfig::fromJson(tab.stored()), tab.model.config());
    }

    // Moving the controls changes only the tab's copy; a save writes every
    // field, the three without controls as they were, and hands it to the
    // running engine.
    void savingReachesTheEngine()
    {
        Tab tab;
        BackgroundSyncConfig loaded;
        loaded.recentStatusCheckBatchSize = 75;
        loaded.historicalWindowCheckBatchSize = 250;
        loaded.historicalWindowDays = 45;
        tab.settings().setData(configKey, QJsonDocument(loaded.toJson()).toJson());
        // The value has to be stored before the start: the comparison ahead of the save expects
        // the service to run with `loaded`.
        tab.rig.context().backgroundSync().startBackgroundSync();
        tab.model.loadConfig();

        tab.model.setIncrementalIntervalSeconds(900);
        tab.model.setCheckOllamaAvailability(false);
        tab.model.setIsEnabled(false);
        QCOMPARE(tab.model.enabledCaption(),
                 u"Background sync disabled. Emails will only be fetched when you manually click 'Sync'."_s);
        // The caption already says disabled, yet the store and the service must still hold what
        // was loaded.
        QCOMPARE(BackgroundSyncConfig::fromJson(tab.stored()), loaded);
        QCOMPARE(tab.rig.context().backgroundSyncService()->config(), loaded);

        tab.model.saveConfig();
        BackgroundSyncConfig expected = loaded;
        expected.incrementalIntervalSeconds = 900;
        expected.checkOllamaAvailability = false;
        expected.isEnabled = false;
        QCOMPARE(BackgroundSyncConfig::fromJson(tab.stored()), expected);
        QCOMPARE(tab.rig.context().backgroundSyncService()->config(), expected);
        // Holding the new configuration is not enough: saved with isEnabled false, the service
        // must also have stopped.
        QVERIFY(!tab.rig.context().backgroundSyncService()->isRunning());
    }

    // The confirmation shows for two seconds after the last save.
    void confirmationFollowsTheLastSave()
    {
        Tab tab;
        // Two signals are expected in the end: on with the first save, off after the second save's
        // wait. The second save finds the confirmation showing and adds none.
        QSignalSpy shown(&tab.model, &BackgroundSyncSettingsModel::showingSaveConfirmationChanged);
        tab.model.saveConfig();
        QVERIFY(tab.model.showingSaveConfirmation());
        tab.model.saveConfig();
        // The first save's wait is over before its time, the second's runs.
        QTRY_COMPARE(tab.sleeper.pending(), QList<std::chrono::milliseconds>{std::chrono::seconds(2)});
        QVERIFY(tab.model.showingSaveConfirmation());
        QVERIFY(tab.sleeper.release(std::chrono::seconds(2)));
        QTRY_VERIFY(!tab.model.showingSaveConfirmation());
        QCOMPARE(shown.size(), 2);
    }

    // The mark-as-read switch is the preference, stored at once; the Ollama
    // section follows the provider.
    void switchesThatNeedNoSave()
    {
        Tab tab;
        Preferences& preferences = *tab.rig.context().appState().preferences();
        QVERIFY(tab.model.showsOllamaSection());
        preferences.setLlmProviderType(LLMProviderType::gemini);
        QVERIFY(!tab.model.showsOllamaSection());

        tab.model.setMarkEmailAsReadOnView(false);
        // A second store opened on the same file shows that the switch reached the disk and not
        // only the first store's memory.
        QCOMPARE(SettingsStore(tab.settings().filePath()).boolValue(u"markEmailAsReadOnView"_s), std::optional(false));
        // saveConfig was not called, so the switch must not have written the sync configuration
        // along with the preference.
        QVERIFY(!tab.settings().contains(configKey));
    }
};

QM_TEST_MAIN(TestBackgroundSyncSettingsModel)

} // namespace tst_backgroundsyncsettingsmodel

#include "tst_backgroundsyncsettingsmodel.moc"
