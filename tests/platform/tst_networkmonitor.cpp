/*
 * Checks how a network monitor turns reported paths into signals, state and log lines, mostly with
 * a fake whose reports the test controls and finally with the system's own monitor. Reports count
 * only after the start; from then on each emits pathReported, while isConnectedChanged and the log
 * follow only a change of connectivity. Before any report a monitor reads as connected, so a
 * usable first path changes nothing.
 */
#include "TestMain.h"
#include "fakes/FakeNetworkMonitor.h"
#include "log/LogCapture.h"

#include "platform/SystemNetworkMonitor.h"

#include <QSignalSpy>

namespace tst_networkmonitor {

using namespace qm;
using namespace Qt::StringLiterals;
using Type = NetworkMonitor::ConnectionType;

class TestNetworkMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsOnce();
    void reportsEveryPathAndLogsOnlyChanges_data();
    void reportsEveryPathAndLogsOnlyChanges();
    void nothingIsReportedBeforeTheStart();
    void systemMonitorStaysConnectedWithoutNews();
};

void TestNetworkMonitor::startsOnce()
{
    // Must exist before the first start, or the message being counted would be missed.
    test::LogCapture log;
    test::FakeNetworkMonitor monitor;

    monitor.start();
    monitor.start();

    QCOMPARE(monitor.startCount(), 1);
    QCOMPARE(log.messagesStartingWith(u"NetworkMonitor started"_s, u"general"_s).size(), 1);
}

// In the cable row the reports false, false, true give three pathReported signals but two changes
// and two log lines: the repeated loss stays silent.
void TestNetworkMonitor::reportsEveryPathAndLogsOnlyChanges_data()
{
    QTest::addColumn<QList<bool>>("connected");
    QTest::addColumn<QList<Type>>("types");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<int>("connectivityChanges");

    QTest::addRow("first report usable") << QList<bool>{true} << QList<Type>{Type::wifi} << QStringList{} << 0;
    QTest::addRow("first report unusable")
        << QList<bool>{false} << QList<Type>{Type::none} << QStringList{u"Network connectivity lost"_s} << 1;
    // The kind is not written in the clear.
    QTest::addRow("lost, then back over a cable")
        << QList<bool>{false, false, true} << QList<Type>{Type::none, Type::none, Type::wired}
        << QStringList{u"Network connectivity lost"_s, u"Network connectivity restored (<private>)"_s} << 2;
    // Being usable decides the change, not the kind: an unknown kind still counts as restored.
    QTest::addRow("usable of no known kind")
        << QList<bool>{false, true} << QList<Type>{Type::none, Type::unknown}
        << QStringList{u"Network connectivity lost"_s, u"Network connectivity restored (<private>)"_s} << 2;
}

void TestNetworkMonitor::reportsEveryPathAndLogsOnlyChanges()
{
    QFETCH(QList<bool>, connected);
    QFETCH(QList<Type>, types);
    QFETCH(QStringList, logged);
    QFETCH(int, connectivityChanges);
    test::FakeNetworkMonitor monitor;
    monitor.start();
    test::LogCapture log;
    QSignalSpy reports(&monitor, &NetworkMonitor::pathReported);
    QSignalSpy changes(&monitor, &NetworkMonitor::isConnectedChanged);

    // Each row needs as many types as connected values, and at least one, since the checks below
    // read the last entry of both.
    for (qsizetype i = 0; i < connected.size(); ++i)
        monitor.reportPath(connected[i], types[i]);

    QCOMPARE(reports.size(), connected.size());
    QCOMPARE(reports.last().first().toBool(), connected.last());
    QCOMPARE(changes.size(), connectivityChanges);
    QCOMPARE(monitor.isConnected(), connected.last());
    QCOMPARE(monitor.connectionType(), types.last());
    // Comparing the whole list also catches an extra line or a wrong order.
    QCOMPARE(log.messagesStartingWith(u"Network connectivity"_s, u"general"_s), logged);
}

void TestNetworkMonitor::nothingIsReportedBeforeTheStart()
{
    test::FakeNetworkMonitor monitor;
    QSignalSpy reports(&monitor, &NetworkMonitor::pathReported);

    // Without a start this report is dropped: no signal goes out, and the state keeps its initial
    // values, connected and of unknown kind.
    monitor.reportDisconnected();

    QVERIFY(reports.isEmpty());
    QVERIFY(monitor.isConnected());
    QCOMPARE(monitor.connectionType(), Type::unknown);
}

void TestNetworkMonitor::systemMonitorStaysConnectedWithoutNews()
{
    // Whatever backend this machine has (often none), a connected machine, a
    // container or a build host never reads as offline.
    SystemNetworkMonitor monitor;
    monitor.start();
    // A second start must do no harm on a real backend either. The checks follow at once, without
    // waiting for any news from it.
    monitor.start();

    QVERIFY(monitor.isStarted());
    QVERIFY(monitor.isConnected());
}

QM_TEST_MAIN(TestNetworkMonitor)

} // namespace tst_networkmonitor
#include "tst_networkmonitor.moc"
