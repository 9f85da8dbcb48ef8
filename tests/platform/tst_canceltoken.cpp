#include "TestMain.h"

#include "WaitForTask.h"

#include "platform/CancelToken.h"
#include "platform/CancellationError.h"
#include "platform/Sleeper.h"

#include <optional>

namespace tst_canceltoken {

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

class TestCancelToken : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsEachLiveCallbackOnce();
    void callbackCanEndAnotherRegistration();
    void registeringOnACancelledTokenRunsAtOnce();
    void forwardsWhileRegistered();
    void sleepRunsItsFullTime();
    void cancelWakesASleepEarly();
    void cancelledTokenDoesNotSleep();
};

void TestCancelToken::runsEachLiveCallbackOnce()
{
    CancelToken token;
    const CancelToken copy = token;
    QList<int> calls;
    const auto first = copy.onCancel([&calls] { calls.append(1); });
    {
        const auto dropped = token.onCancel([&calls] { calls.append(2); });
    }
    const auto third = token.onCancel([&calls] { calls.append(3); });
    QVERIFY(!copy.isCancelled());

    token.cancel();
    token.cancel();

    QCOMPARE(calls, (QList<int>{1, 3}));
    QVERIFY(copy.isCancelled());
    QVERIFY_THROWS_EXCEPTION(CancellationError, copy.throwIfCancelled());
    QVERIFY(!(CancelToken() == token));
}

void TestCancelToken::callbackCanEndAnotherRegistration()
{
    // Work that finishes inside a cancel callback drops its registrations;
    // they must not run afterwards.
    CancelToken token;
    bool laterRan = false;
    std::optional<CancelToken::Registration> later;
    const auto first = token.onCancel([&later] { later.reset(); });
    later = token.onCancel([&laterRan] { laterRan = true; });

    token.cancel();

    QVERIFY(!laterRan);
}

void TestCancelToken::registeringOnACancelledTokenRunsAtOnce()
{
    CancelToken token;
    token.cancel();
    bool ran = false;
    const auto registration = token.onCancel([&ran] { ran = true; });
    QVERIFY(ran);
}

// A follower stops with its leader while the registration lives, and on its
// own once it is gone; one registered after the leader stopped stops at once.
void TestCancelToken::forwardsWhileRegistered()
{
    CancelToken leader;
    CancelToken follower;
    CancelToken unfollowed;
    {
        const auto gone = leader.forwardTo(unfollowed);
    }
    const auto following = leader.forwardTo(follower);
    QVERIFY(!follower.isCancelled());
    leader.cancel();
    QVERIFY(follower.isCancelled());
    QVERIFY(!unfollowed.isCancelled());

    CancelToken late;
    const auto lateFollowing = leader.forwardTo(late);
    QVERIFY(late.isCancelled());
}

void TestCancelToken::sleepRunsItsFullTime()
{
    QElapsedTimer clock;
    clock.start();
    waitForTask(Sleeper().sleep(150ms));
    QVERIFY(clock.elapsed() >= 140);
}

void TestCancelToken::cancelWakesASleepEarly()
{
    CancelToken token;
    QTimer::singleShot(50ms, [token]() mutable { token.cancel(); });
    QElapsedTimer clock;
    clock.start();

    QVERIFY_THROWS_EXCEPTION(CancellationError, waitForTask(Sleeper().sleep(20s, token)));
    QVERIFY(clock.elapsed() < 5000);
}

void TestCancelToken::cancelledTokenDoesNotSleep()
{
    CancelToken token;
    token.cancel();
    QElapsedTimer clock;
    clock.start();
    QVERIFY_THROWS_EXCEPTION(CancellationError, waitForTask(Sleeper::cancellableSleep(20s, token)));
    QVERIFY(clock.elapsed() < 1000);
}

QM_TEST_MAIN(TestCancelToken)

} // namespace tst_canceltoken
#include "tst_canceltoken.moc"
