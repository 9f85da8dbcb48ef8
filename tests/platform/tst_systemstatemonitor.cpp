/*
 * Checks how the monitor reads battery, memory, processor load and processes from a small
 * imitation of the system's file tree, and how it decides from them whether a sync may run. Each
 * test fills the tree, builds a monitor on its root with a fake network, and compares the answers.
 * Where load matters, a manual clock moves time on, because the monitor measures ticks between
 * readings. The reasons for blocking have a fixed order, and the first one that applies is
 * returned.
 */
#include "ManualClock.h"
#include "TestMain.h"
#include "fakes/FakeNetworkMonitor.h"
#include "log/LogCapture.h"
#include "platform/MachineStateTree.h"

#include "platform/SystemStateMonitor.h"

namespace tst_systemstatemonitor {

using namespace qm;
using namespace Qt::StringLiterals;

using Kind = SyncBlockReason::Kind;
using Battery = SystemStateMonitor::BatteryInfo;

namespace {

// A fixed start for the manual clock, so that spans come from advance() and not from the time the
// test takes.
const QDateTime start(QDate(2025, 3, 10), QTime(9, 0), QTimeZone::utc());
const QString localOllama = u"http://127.0.0.1:11434"_s;

// One power supply for the tree: its folder name, its type, and the attributes with the text each
// file holds.
struct Supply
{
    QString name;
    QString type;
    QList<std::pair<QString, QString>> values;
};

} // namespace

class TestSystemStateMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first expected value is true when the machine does not run on battery, the second is the
    // charge in percent. A machine without any supply entry counts as plugged in and full, so a
    // desktop is not held back.
    void battery_data()
    {
        QTest::addColumn<QList<Supply>>("supplies");
        QTest::addColumn<Battery>("expected");
        QTest::addRow("no supply") << QList<Supply>{} << Battery{true, 100};
        // The mains entry outweighs the battery's "Discharging", but the percent still comes from
        // the battery.
        QTest::addRow("mains online")
            << QList<Supply>{{u"AC"_s, u"Mains"_s, {{u"online"_s, u"1"_s}}},
                             {u"BAT0"_s, u"Battery"_s, {{u"status"_s, u"Discharging"_s}, {u"capacity"_s, u"5"_s}}}}
            << Battery{true, 5};
        QTest::addRow("on battery")
            << QList<Supply>{{u"AC"_s, u"Mains"_s, {{u"online"_s, u"0"_s}}},
                             {u"BAT0"_s, u"Battery"_s, {{u"status"_s, u"Discharging"_s}, {u"capacity"_s, u"19"_s}}}}
            << Battery{false, 19};
        // Without a mains entry the battery's own status decides, and charging means that power is
        // connected.
        QTest::addRow("charging battery, no mains entry")
            << QList<Supply>{{u"BAT0"_s, u"Battery"_s, {{u"status"_s, u"Charging"_s}, {u"capacity"_s, u"40"_s}}}}
            << Battery{true, 40};
        // There is no capacity file here, so the percent is worked out: 25000 of 50000 gives 50.
        QTest::addRow("percent from energy counters") << QList<Supply>{{u"BAT0"_s,
                                                                        u"Battery"_s,
                                                                        {{u"status"_s, u"Discharging"_s},
                                                                         {u"energy_now"_s, u"25000"_s},
                                                                         {u"energy_full"_s, u"50000"_s}}}}
                                                      << Battery{false, 50};
        // Dividing by a full charge of 0 is not possible. The percent stays at the 100 it had
        // before, while the status still says that the machine is on battery.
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
        // The tree's root takes the place of the real file system root, so the result does not
        // depend on the machine that runs the test.
        const SystemStateMonitor monitor(network, tree.root());
        QCOMPARE(monitor.getBatteryInfo(), expected);
    }

    void memoryFallsBackWhenUnreadable()
    {
        test::MachineStateTree tree;
        test::FakeNetworkMonitor network;
        const SystemStateMonitor monitor(network, tree.root());
        // Total and available memory in megabytes: 4096 of 16384 are in use, which makes 25
        // percent.
        QCOMPARE(monitor.getMemoryInfo(), (SystemStateMonitor::MemoryInfo{16384, 12288}));
        QCOMPARE(monitor.getMemoryInfo().usePercent(), 25.0);
        tree.removeFile(u"proc/meminfo"_s);
        // With the file gone the monitor reports a fixed guess, half of 16384 in use, and not an
        // error or zero.
        QCOMPARE(monitor.getMemoryInfo(), (SystemStateMonitor::MemoryInfo{16384, 8192}));
        QCOMPARE(monitor.getMemoryInfo().usePercent(), 50.0);
    }

    void loadIsMeasuredOverAtLeastAnInterval()
    {
        test::MachineStateTree tree;
        // The ticks must be set before the monitor is built, as its construction takes the first
        // reading. The first and second numbers count as busy, the third as idle.
        tree.setCpuTicks(300, 0, 100);
        test::FakeNetworkMonitor network;
        test::ManualClock clock(start);
        SystemStateMonitor monitor(network, tree.root(), clock.clock());
        // Since boot that makes 400 busy ticks of 800, hence the 50 percent expected while no
        // interval has passed.
        tree.setCpuTicks(400, 0, 400);
        // Moments after construction no span is long enough: since boot.
        QCOMPARE(monitor.getSystemCpuUsage(), 50.0);
        clock.advance(1);
        // Since construction: 100 busy and 300 idle ticks.
        QCOMPARE(monitor.getSystemCpuUsage(), 25.0);
        // The next account asks moments later and gets the same span, not
        // the milliseconds since the previous question.
        QCOMPARE(monitor.getSystemCpuUsage(), 25.0);
        // Measured from the reading of 400 and 400, 300 ticks are busy and 100 idle, which gives
        // 75. Measured from construction it would be 400 of 800, or 50.
        tree.setCpuTicks(700, 0, 500);
        clock.advance(1);
        // The baseline moves on to the reading an interval old.
        QCOMPARE(monitor.getSystemCpuUsage(), 75.0);
        tree.removeFile(u"proc/stat"_s);
        // An unreadable counter file counts as no load, so it does not block a sync.
        QCOMPARE(monitor.getSystemCpuUsage(), 0.0);
    }

    void ollamaProcessMatchesAnyCase()
    {
        test::MachineStateTree tree;
        test::FakeNetworkMonitor network;
        const SystemStateMonitor monitor(network, tree.root());
        QVERIFY(!monitor.isProcessRunning(u"ollama"_s));
        // The process name differs in case and has a second word, so the match ignores case and
        // accepts a name that merely contains the one asked for.
        tree.addProcess(4242, u"Ollama Helper"_s);
        QVERIFY(monitor.isProcessRunning(u"ollama"_s));
    }

    // Several rows break more than one limit at once, which shows the order: network, battery,
    // processor, memory, then the Ollama process. The number in a reason is the measured percent,
    // or 0 where there is nothing to measure.
    void gateOrder_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("batteryPercent");
        QTest::addColumn<quint64>("busyTicks");
        QTest::addColumn<qint64>("availableKb");
        QTest::addColumn<bool>("ollamaRunning");
        QTest::addColumn<std::optional<QString>>("ollamaURL");
        QTest::addColumn<bool>("checkOllama");
        QTest::addColumn<std::optional<SyncBlockReason>>("expected");
        // 12 of 16 GiB in kilobytes, which leaves memory use at 25 percent.
        const qint64 calm = 12'582'912;
        const std::optional<SyncBlockReason> none;
        const std::optional<QString> local(localOllama);
        // An empty optional means a model that does not run through Ollama, so its process is not
        // asked for.
        const std::optional<QString> cloud;
        QTest::addRow("all clear") << true << 80 << quint64(10) << calm << false << cloud << true << none;
        QTest::addRow("network before battery") << false << 5 << quint64(10) << calm << true << local << true
                                                << std::optional(SyncBlockReason{Kind::noNetwork, 0});
        // The limit itself is still allowed: 20 passes, and 19 in the next row blocks.
        QTest::addRow("battery at the minimum") << true << 20 << quint64(10) << calm << true << local << true << none;
        QTest::addRow("battery below the minimum") << true << 19 << quint64(10) << calm << true << local << true
                                                   << std::optional(SyncBlockReason{Kind::batteryLow, 19});
        // With 1024 kB available memory is almost full too, yet the processor is reported because
        // it is checked first.
        QTest::addRow("processor before memory") << true << 80 << quint64(90) << qint64(1024) << true << local << true
                                                 << std::optional(SyncBlockReason{Kind::cpuHigh, 90});
        // 1677721 of 16777216 kB is a tenth, so 90 percent is in use.
        QTest::addRow("memory") << true << 80 << quint64(10) << qint64(1'677'721) << true << local << true
                                << std::optional(SyncBlockReason{Kind::memoryHigh, 90});
        QTest::addRow("no Ollama process") << true << 80 << quint64(10) << calm << false << local << true
                                           << std::optional(SyncBlockReason{Kind::ollamaNotRunning, 0});
        QTest::addRow("no Ollama process, check off")
            << true << 80 << quint64(10) << calm << false << local << false << none;
        QTest::addRow("no Ollama process, cloud model")
            << true << 80 << quint64(10) << calm << false << cloud << true << none;
    }

    void gateOrder()
    {
        QFETCH(bool, connected);
        QFETCH(int, batteryPercent);
        QFETCH(quint64, busyTicks);
        QFETCH(qint64, availableKb);
        QFETCH(bool, ollamaRunning);
        QFETCH(std::optional<QString>, ollamaURL);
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
        // The disconnection is reported after start(), which would otherwise leave the network
        // connected.
        if (!connected)
            network.reportDisconnected();
        test::ManualClock clock(start);
        SystemStateMonitor monitor(network, tree.root(), clock.clock());
        // The change after construction is 100 ticks in all, so busyTicks reads directly as a
        // percentage: 90 busy and 10 idle give 90. This relies on a new tree starting at 1000, 500
        // and 100000.
        tree.setCpuTicks(1000 + busyTicks, 500, 100'000 + (100 - busyTicks));
        // Without this step no interval would have passed, and the load would be taken since boot,
        // where 100 new ticks hardly show.
        clock.advance(1);

        SystemStateMonitor::Limits limits;
        limits.checkOllamaAvailability = checkOllama;
        QCOMPARE(monitor.getSyncBlockReason(ollamaURL, limits), expected);
    }

    // A server on another machine runs no process here; only an address on
    // this machine asks for one.
    void ollamaProcessIsLookedForOnlyOnThisMachine_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("onThisMachine");
        QTest::addRow("loopback address") << localOllama << true;
        QTest::addRow("localhost, any case, with a path") << u"http://LocalHost:11434/"_s << true;
        QTest::addRow("elsewhere in 127.0.0.0/8") << u"http://127.4.5.6:8080"_s << true;
        QTest::addRow("IPv6 loopback") << u"http://[::1]:11434"_s << true;
        QTest::addRow("without a scheme") << u"localhost:11434"_s << true;
        QTest::addRow("unspecified address") << u"http://0.0.0.0:11434"_s << true;
        // A null string is still a given address, unlike the empty optional of a cloud model, and
        // counts as this machine.
        QTest::addRow("no address at all") << QString() << true;
        QTest::addRow("a host on the network") << u"http://gpu-box.lan:11434"_s << false;
        QTest::addRow("a named server over TLS") << u"https://ollama.example.com"_s << false;
        QTest::addRow("a private address") << u"http://192.168.1.20:11434"_s << false;
        QTest::addRow("just outside 127.0.0.0/8") << u"http://128.0.0.1:11434"_s << false;
        // The host must be compared as a whole, since a test for the beginning would take this
        // name for localhost.
        QTest::addRow("a name that starts like localhost") << u"http://localhost.example.com:11434"_s << false;
        QTest::addRow("an IPv6 address on the network") << u"http://[fd00::20]:11434"_s << false;
    }

    void ollamaProcessIsLookedForOnlyOnThisMachine()
    {
        QFETCH(QString, url);
        QFETCH(bool, onThisMachine);
        test::MachineStateTree tree;
        test::FakeNetworkMonitor network;
        network.start();
        SystemStateMonitor monitor(network, tree.root());
        // The tree has no Ollama process and nothing else that blocks. A reason therefore appears
        // exactly when the address is taken to be on this machine.
        const std::optional<SyncBlockReason> reason = monitor.getSyncBlockReason(url, {});
        QCOMPARE(reason.has_value(), onThisMachine);
        if (reason)
            QCOMPARE(reason->kind, Kind::ollamaNotRunning);
    }

    // Small network operations follow a shorter rule: memory and the network can forbid them, a
    // missing Ollama process cannot.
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
        // Memory is made plentiful again first, so that the next refusal can come from the network
        // alone.
        tree.setMeminfo(16'777'216, 12'582'912);
        network.reportDisconnected();
        QVERIFY(!monitor.shouldAllowLightweightNetworkOperation({}));
        QVERIFY(!monitor.isNetworkAvailable());
    }
};

QM_TEST_MAIN(TestSystemStateMonitor)

} // namespace tst_systemstatemonitor
#include "tst_systemstatemonitor.moc"
