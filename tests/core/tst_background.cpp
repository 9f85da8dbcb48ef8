#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"

#include "core/Background.h"
#include "core/WorkerPool.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace tst_background {

using namespace qm;
using namespace Qt::StringLiterals;

class TestBackground : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workLeavesQtsOwnPoolFree();
    void theEndLeavesWorkThatDoesNotEndNamed();
};

// Qt's painting scales images on its global pool and waits for it on the main
// thread: work of ours that filled that pool held up every frame meanwhile.
void TestBackground::workLeavesQtsOwnPoolFree()
{
    QThreadPool& qtPool = *QThreadPool::globalInstance();
    const int threads = qtPool.maxThreadCount();
    qtPool.setMaxThreadCount(1);
    // Shared with the work, which may outlive a failing test function; the
    // guard lets it end, and waits for it, whatever happens.
    const auto release = std::make_shared<QSemaphore>();
    const auto painted = std::make_shared<std::atomic<bool>>(false);
    const auto restore = qScopeGuard([&] {
        release->release();
        test::waitForWorkerPool();
        qtPool.setMaxThreadCount(threads);
    });

    QCoro::Task<int> ours = runInBackground([release] {
        release->acquire();
        return 7;
    });
    QFuture<void> painting = QtConcurrent::run(&qtPool, [painted] { *painted = true; });
    QTRY_VERIFY_WITH_TIMEOUT(painted->load(), 10000);
    painting.waitForFinished();
    release->release();
    QCOMPARE(test::waitForTask(std::move(ours)), 7);
}

// Work that does not end holds the program's end up for the bound only, and
// the log names it by the function that asked for it; once it has ended, the
// end waits for nothing.
void TestBackground::theEndLeavesWorkThatDoesNotEndNamed()
{
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    const auto letGo = qScopeGuard([release] {
        release->release();
        test::waitForWorkerPool();
    });
    QCoro::Task<int> stuck = runInBackground([started, release] {
        started->release();
        release->acquire();
        return 7;
    });
    QVERIFY2(started->tryAcquire(1, 90'000), "the work never started");
    test::LogCapture logs;

    QVERIFY(!finishWorkerPool(std::chrono::milliseconds(50)));
    const QStringList left = logs.messagesStartingWith(u"Background work still running at exit after 50 ms: "_s);
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.constFirst().contains(u"TestBackground::theEndLeavesWorkThatDoesNotEndNamed()"_s),
             qPrintable(left.constFirst()));

    release->release();
    QCOMPARE(test::waitForTask(std::move(stuck)), 7);
    QVERIFY(finishWorkerPool(std::chrono::seconds(90)));
    QCOMPARE(logs.failures().size(), 1);
}

QM_TEST_MAIN(TestBackground)

} // namespace tst_background
#include "tst_background.moc"
