/*
 * Tests how a TaskGroup hands the outcomes of its child coroutines to one consumer that awaits
 * next() in a loop until it gets an empty optional. Small coroutines serve as children that return
 * a value or throw, either after a real delay or when a SteppingSleeper releases their wait. The
 * drain helpers turn each outcome into an int in one list, so a single comparison checks both
 * order and kind. Groups, lists and flags are passed by pointer, so they must outlive the
 * coroutine that drains into them.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/SteppingSleeper.h"

#include "platform/CancellationError.h"
#include "platform/Sleeper.h"
#include "platform/TaskGroup.h"

#include <QElapsedTimer>

#include <algorithm>
#include <stdexcept>

namespace tst_taskgroup {

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> after(std::chrono::milliseconds delay, int value, CancelToken cancel)
{
    co_await Sleeper::cancellableSleep(delay, cancel);
    co_return value;
}

QCoro::Task<int> failing(std::chrono::milliseconds delay, CancelToken cancel)
{
    co_await Sleeper::cancellableSleep(delay, cancel);
    throw std::runtime_error("refused");
}

// A child that finishes when the test releases its wait of `delay`.
QCoro::Task<int> released(Sleeper sleeper, std::chrono::milliseconds delay, int value)
{
    co_await sleeper.sleep(delay);
    co_return value;
}

QCoro::Task<int> failingWhenReleased(Sleeper sleeper, std::chrono::milliseconds delay)
{
    co_await sleeper.sleep(delay);
    throw std::runtime_error("refused");
}

QCoro::Task<int> immediate(int value)
{
    co_return value;
}

// Takes every outcome into `taken` as it comes: values as themselves, a
// failure as -1, a cancellation as -2. `drained` once none is left.
QCoro::Task<void> drainInto(TaskGroup<int>* group, QList<int>* taken, bool* drained)
{
    for (;;) {
        // The try block sits inside the loop, so a child that throws ends only this turn and the
        // next outcome is still fetched.
        try {
            const std::optional<int> value = co_await group->next();
            // Tests whether a value is present, not what it is: a child that returned 0 would
            // still be recorded.
            if (!value)
                break;
            taken->append(*value);
        } catch (const CancellationError&) {
            taken->append(-2);
        } catch (const std::runtime_error&) {
            taken->append(-1);
        }
    }
    *drained = true;
}

// Every outcome, as `drainInto` takes them.
QCoro::Task<QList<int>> drain(TaskGroup<int>* group)
{
    QList<int> taken;
    bool drained = false;
    QCoro::Task<void> draining = drainInto(group, &taken, &drained);
    co_await draining;
    co_return taken;
}

QCoro::Task<QList<int>> cancelAfterFirstFailure(TaskGroup<int>* group)
{
    QList<int> taken;
    for (;;) {
        try {
            const std::optional<int> value = co_await group->next();
            if (!value)
                break;
            taken.append(*value);
        } catch (const std::runtime_error&) {
            // This handler stands before the one for CancellationError, yet cancelled children
            // must come out as -2, so CancellationError must not derive from std::runtime_error.
            taken.append(-1);
            group->cancelAll();
        } catch (const CancellationError&) {
            taken.append(-2);
        }
    }
    co_return taken;
}

} // namespace

class TestTaskGroup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void yieldsInCompletionOrder();
    void childrenThatFinishAtOnceAreAllDelivered();
    void failureCanCancelTheRest();
    void emptyGroupEndsAtOnce();
};

void TestTaskGroup::yieldsInCompletionOrder()
{
    // The test decides the order in which the children finish, so that a
    // slow machine cannot reorder them.
    SteppingSleeper steps;
    TaskGroup<int> group;
    // The delays act as keys here: release(10ms) ends the wait of the child that asked for 10ms,
    // so each child needs its own value.
    group.add(released(steps.sleeper(), 60ms, 1));
    group.add(released(steps.sleeper(), 10ms, 2));
    group.add(released(steps.sleeper(), 30ms, 3));
    group.add(failingWhenReleased(steps.sleeper(), 45ms));

    QList<int> taken;
    bool drained = false;
    // Runs at once up to its first wait in next(), then goes on whenever a released child
    // finishes.
    QCoro::Task<void> draining = drainInto(&group, &taken, &drained);
    const QList<std::chrono::milliseconds> order{10ms, 30ms, 45ms, 60ms};
    for (qsizetype step = 0; step < order.size(); ++step) {
        QVERIFY(steps.release(order.at(step)));
        // Waiting for the outcome before the next release means two children are never ready
        // together, which fixes the order: 10ms gives 2, 30ms gives 3, 45ms gives -1, 60ms gives
        // 1.
        QTRY_COMPARE(taken.size(), step + 1);
    }
    QTRY_VERIFY(drained);
    QCOMPARE(taken, (QList<int>{2, 3, -1, 1}));
}

void TestTaskGroup::childrenThatFinishAtOnceAreAllDelivered()
{
    TaskGroup<int> group;
    group.add(immediate(1));
    group.add(after(0ms, 2, group.cancelToken()));
    group.add(after(0ms, 3, group.cancelToken()));
    group.add(immediate(4));

    QList<int> taken = waitForTask(drain(&group));
    // Sorted because this test asks only that nothing is lost or doubled, not in which order the
    // children arrive.
    std::sort(taken.begin(), taken.end());
    QCOMPARE(taken, (QList<int>{1, 2, 3, 4}));
}

void TestTaskGroup::failureCanCancelTheRest()
{
    TaskGroup<int> group;
    group.add(after(5ms, 1, group.cancelToken()));
    group.add(failing(20ms, group.cancelToken()));
    group.add(after(20s, 3, group.cancelToken()));
    group.add(after(20s, 4, group.cancelToken()));

    QElapsedTimer clock;
    clock.start();
    // The child of 5ms gives 1, the one of 20ms fails as -1 and triggers cancelAll(), and the two
    // sleeping for 20s then end as -2 each.
    QCOMPARE(waitForTask(cancelAfterFirstFailure(&group)), (QList<int>{1, -1, -2, -2}));
    // Far below the 20s the last two children asked for, so their sleep was cut short.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(group.cancelToken().isCancelled());
}

void TestTaskGroup::emptyGroupEndsAtOnce()
{
    TaskGroup<int> group;
    QCOMPARE(waitForTask(drain(&group)), QList<int>{});
}

QM_TEST_MAIN(TestTaskGroup)

} // namespace tst_taskgroup
#include "tst_taskgroup.moc"
