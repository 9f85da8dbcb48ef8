/*
 * Checks the retry delay calculation as a table of attempts, with a base of 60 seconds and a cap
 * of 300.
 */
#include "TestMain.h"

#include "services/sync/BackgroundSyncErrorHandler.h"

#include <limits>

namespace tst_backgroundsyncerrorhandler {

using namespace qm;

class TestBackgroundSyncErrorHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backoffDoublesUpToTheCap_data();
    void backoffDoublesUpToTheCap();
};

void TestBackgroundSyncErrorHandler::backoffDoublesUpToTheCap_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("seconds");
    // Attempts below 1 count as the first and wait the plain base.
    QTest::addRow("attempt 0") << 0 << 60;
    QTest::addRow("negative attempt") << -3 << 60;
    QTest::addRow("attempt 1") << 1 << 60;
    QTest::addRow("attempt 2") << 2 << 120;
    QTest::addRow("attempt 3") << 3 << 240;
    // Three doublings give 60 * 8 = 480, which the cap cuts to 300.
    QTest::addRow("attempt 4 reaches the cap") << 4 << 300;
    // Guards against overflow: the delay must not wrap round when the attempt number is as large
    // as an int allows.
    QTest::addRow("a huge attempt stays at the cap") << std::numeric_limits<int>::max() << 300;
}

void TestBackgroundSyncErrorHandler::backoffDoublesUpToTheCap()
{
    QFETCH(int, attempt);
    QFETCH(int, seconds);
    QCOMPARE(BackgroundSyncErrorHandler::calculateBackoffDelay(60, attempt, 300), seconds);
}

QM_TEST_MAIN(TestBackgroundSyncErrorHandler)

} // namespace tst_backgroundsyncerrorhandler
#include "tst_backgroundsyncerrorhandler.moc"
