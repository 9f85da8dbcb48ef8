#include "TestMain.h"
#include "WaitForTask.h"

#include "core/Background.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace tst_background {

using namespace qm;

class TestBackground : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workLeavesQtsOwnPoolFree();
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

QM_TEST_MAIN(TestBackground)

} // namespace tst_background
#include "tst_background.moc"
