#include "TestMain.h"

#include "state/WritingRuns.h"

#include <optional>

namespace tst_writingruns {

using namespace qm;

class TestWritingRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holdsStopRunsUntilTheLastEnds();
};

// Runs under way are stopped by the first hold, runs started while held
// start stopped, and only the end of the last hold lets runs start freely;
// a run is counted until it ends, even after its WritingRuns has gone.
void TestWritingRuns::holdsStopRunsUntilTheLastEnds()
{
    std::optional<WritingRuns> runs(std::in_place);
    std::optional<WritingRuns::Run> early = runs->start();
    int stops = 0;
    const CancelToken::Registration heard = early->token().onCancel([&stops] { ++stops; });
    QCOMPARE(runs->running(), 1);
    QVERIFY(!early->isStopped());

    runs->hold();
    runs->hold();
    QVERIFY(early->isStopped());
    QCOMPARE(stops, 1);
    QVERIFY(runs->start().isStopped());
    runs->release();
    QVERIFY(runs->isHeld());
    QVERIFY(runs->start().isStopped());
    runs->release();
    QVERIFY(!runs->isHeld());
    QCOMPARE(runs->running(), 1);

    const WritingRuns::Run late = runs->start();
    QVERIFY(!late.isStopped());
    QCOMPARE(runs->running(), 2);
    early.reset();
    QCOMPARE(runs->running(), 1);
    runs.reset();
    QVERIFY(!late.isStopped());
}

QM_TEST_MAIN(TestWritingRuns)

} // namespace tst_writingruns
#include "tst_writingruns.moc"
