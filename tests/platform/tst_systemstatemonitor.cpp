#include "TestMain.h"
#include "fakes/FakeNetworkMonitor.h"
#include "log/LogCapture.h"
#include "platform/MachineStateTree.h"

#include "platform/SystemStateMonitor.h"

using namespace qm;
using namespace Qt::StringLiterals;

using Kind = SyncBlockReason::Kind;
using Battery = SystemStateMonitor::BatteryInfo;

namespace {

struct Supply
{
    QString name;
    QString type;
    QList<std::pair<QString, QString>> values;
};

} // namespace

Q_DECLARE_METATYPE(QList<Supply>)

class TestSystemStateMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void battery_data()
    {
        QTest::addColumn<QList<Supply>>("supplies");
        QTest::addColumn<Battery>("expected");
        QTest::addRow("no supply") << QList<Supply>{} << Battery{true, 100};
        QTest::addRow("mains online")
            << QList<Supply>{{u"AC"_s, u"Mains"_s, {{u"online"_s, u"1"_s}}},
                             {u"BAT0"_s, u"Battery"_s, {{u"status"_s, u"Discharging"_s}, {u"capacity"_s, u"5"_s}}}}
            << Battery{true, 5};
        QTest::addRow("on battery")
            << QList<Supply>{{u"AC"_s, u"Mains"_s, {{u"online"_s, u"0"_s}}},
                             {u"BAT0"_s, u"Battery"_s, {{u"status"_s, u"Discharging"_s}, {u"capacity"_s, u"19"_s}}}}
            << Battery{false, 19};
        QTest::addRow("charging battery, no mains entry")
            << QList<Supply>{{u"BAT0"_s, u"Battery"_s, {{u"status"_s, u"Charging"_s}, {u"capacity"_s, u"40"_s}}}}
            << Battery{true, 40};
        QTest::addRow("percent from energy counters") << QList<Supply>{{u"BAT0"_s,
                                                                        u"Battery"_s,
                                                                        {{u"status"_s, u"Discharging"_s},
                                                                         {u"energy_now"_s, u"25000"_s},
                                                                         {u"energy_full"_s, u"50000"_s}}}}
                                                      << Battery{false, 50};
        QTest::addRow("full capacity 0 keeps the previous percent") << QList<Supply>{{u"BAT0"_s,
                                                                                      u"Battery"_s,
                                                                                      {{u"status"_s, u"Discharging"_s},
                                                                                       {u"charge_now"_s, u"10"_s},
                                                                                       {u"charge_full"_s, u"0"_s}}}}
                                                                    << Battery{false, 100};
    }

    void battery()
    {
        QFETCH(QList<Supply>, supplies);
        QFETCH(Battery, expected);
        test::MachineStateTree tree;
        for (const Supply& supply : supplies) {
            tree.addSupply(supply.name, supply.type);
            for (const auto& [attribute, value] : supply.values)
                tree.setSupplyValue(supply.name, attribute, value);
        }
        test::FakeNetworkMonitor network;
        const SystemStateMonitor monitor(network, tree.root());
        QCOMPARE(monitor.getBatteryInfo(), expected);
    }

    void memoryFallsBackWhenUnreadable()
    {
        test::MachineStateTree tree;
        test::FakeNetworkMonitor network;
        const SystemStateMonitor monitor(network, tree.root());
        QCOMPARE(monitor.getMemoryInfo(), (SystemStateMonitor::MemoryInfo{16384, 12288}));
        QCOMPARE(monitor.getMemoryInfo().usePercent(), 25.0);
        tree.removeFile(u"proc/meminfo"_s);
        QCOMPARE(monitor.getMemoryInfo(), (SystemStateMonitor::MemoryInfo{16384, 8192}));
        QCOMPARE(monitor.getMemoryInfo().usePercent(), 50.0);
    }

    void loadIsMeasuredBetweenReadings()
    {
        test::MachineStateTree tree;
        tree.setCpuTicks(900'000, 100'000, 100'000);
        test::FakeNetworkMonitor network;
        SystemStateMonitor monitor(network, tree.root());
        // Since boot the machine was 91 % busy; since construction it did
        // 100 busy and 300 idle ticks.
        tree.setCpuTicks(900'060, 100'040, 100'300);
        QCOMPARE(monitor.getSystemCpuUsage(), 25.0);
        QCOMPARE(monitor.getSystemCpuUsage(), 0.0);
        tree.removeFile(u"proc/stat"_s);
        QCOMPARE(monitor.getSystemCpuUsage(), 0.0);
    }

    void ollamaProcessMatchesAnyCase()
    {
        test::MachineStateTree tree;
        test::FakeNetworkMonitor network;
        const SystemStateMonitor monitor(network, tree.root());
        QVERIFY(!monitor.isProcessRunning(u"ollama"_s));
        tree.addProcess(4242, u"Ollama Helper"_s);
        QVERIFY(monitor.isProcessRunning(u"ollama"_s));
    }

    void gateOrder_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("batteryPercent");
        QTest::addColumn<quint64>("busyTicks");
        QTest::addColumn<qint64>("availableKb");
        QTest::addColumn<bool>("ollamaRunning");
        QTest::addColumn<bool>("usesOllama");
        QTest::addColumn<bool>("checkOllama");
        QTest::addColumn<std::optional<SyncBlockReason>>("expected");
        const qint64 calm = 12'582'912;
        const std::optional<SyncBlockReason> none;
        QTest::addRow("all clear") << true << 80 << quint64(10) << calm << false << false << true << none;
        QTest::addRow("network before battery") << false << 5 << quint64(10) << calm << true << true << true
                                                << std::optional(SyncBlockReason{Kind::noNetwork, 0});
        QTest::addRow("battery at the minimum") << true << 20 << quint64(10) << calm << true << true << true << none;
        QTest::addRow("battery below the minimum") << true << 19 << quint64(10) << calm << true << true << true
                                                   << std::optional(SyncBlockReason{Kind::batteryLow, 19});
        QTest::addRow("processor before memory") << true << 80 << quint64(90) << qint64(1024) << true << true << true
                                                 << std::optional(SyncBlockReason{Kind::cpuHigh, 90});
        QTest::addRow("memory") << true << 80 << quint64(10) << qint64(1'677'721) << true << true << true
                                << std::optional(SyncBlockReason{Kind::memoryHigh, 90});
        QTest::addRow("no Ollama process") << true << 80 << quint64(10) << calm << false << true << true
                                           << std::optional(SyncBlockReason{Kind::ollamaNotRunning, 0});
        QTest::addRow("no Ollama process, check off")
            << true << 80 << quint64(10) << calm << false << true << false << none;
        QTest::addRow("no Ollama process, cloud model")
            << true << 80 << quint64(10) << calm << false << false << true << none;
    }

    void gateOrder()
    {
        QFETCH(bool, connected);
        QFETCH(int, batteryPercent);
        QFETCH(quint64, busyTicks);
        QFETCH(qint64, availableKb);
        QFETCH(bool, ollamaRunning);
        QFETCH(bool, usesOllama);
        QFETCH(bool, checkOllama);
        QFETCH(std::optional<SyncBlockReason>, expected);
        test::MachineStateTree tree;
        tree.addSupply(u"BAT0"_s, u"Battery"_s);
        tree.setSupplyValue(u"BAT0"_s, u"status"_s, u"Discharging"_s);
        tree.setSupplyValue(u"BAT0"_s, u"capacity"_s, QString::number(batteryPercent));
        tree.setMeminfo(16'777'216, availableKb);
        if (ollamaRunning)
            tree.addProcess(77, u"ollama"_s);
        test::FakeNetworkMonitor network;
        network.start();
        if (!connected)
            network.reportDisconnected();
        SystemStateMonitor monitor(network, tree.root());
        tree.setCpuTicks(1000 + busyTicks, 500, 100'000 + (100 - busyTicks));

        SystemStateMonitor::Limits limits;
        limits.checkOllamaAvailability = checkOllama;
        QCOMPARE(monitor.getSyncBlockReason(usesOllama, limits), expected);
    }

    void lightweightRule()
    {
        test::MachineStateTree tree;
        test::FakeNetworkMonitor network;
        network.start();
        SystemStateMonitor monitor(network, tree.root());
        // No Ollama process plays no part.
        QVERIFY(monitor.shouldAllowLightweightNetworkOperation({}));
        tree.setMeminfo(16'777'216, 1024);
        QVERIFY(!monitor.shouldAllowLightweightNetworkOperation({}));
        tree.setMeminfo(16'777'216, 12'582'912);
        network.reportDisconnected();
        QVERIFY(!monitor.shouldAllowLightweightNetworkOperation({}));
        QVERIFY(!monitor.isNetworkAvailable());
    }
};

QM_TEST_MAIN(TestSystemStateMonitor)
#include "tst_systemstatemonitor.moc"
