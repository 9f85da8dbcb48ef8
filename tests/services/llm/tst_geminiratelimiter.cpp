/*
 * Checks the limiter that keeps Gemini requests to 15 in 60 seconds and spaces out retries after
 * rate-limit replies. Time is simulated: the tests move the clock by hand, and a sleeper tied to
 * it moves it in place of a real pause, so wait lengths can be compared to the millisecond.
 * Waiting for a free place and reporting a request are separate steps: waitForAvailability does
 * not count the request, recordRequest does.
 */
#include "TestMain.h"

#include "ManualClock.h"
#include "WaitForTask.h"
#include "fakes/RecordingSleeper.h"

#include "platform/CancellationError.h"
#include "services/llm/GeminiRateLimiter.h"
#include "services/llm/GeminiRateLimiterError.h"

#include <numeric>

namespace tst_geminiratelimiter {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QDateTime start(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc());

// Stands for a pause that is already over: it takes no time, but still throws when the token is
// cancelled.
QCoro::Task<void> done(CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return;
}

// Exceptions of other types pass through. A wait that succeeds ends the whole run, as there is no
// code to return.
GeminiRateLimiterError::Code failureOf(QCoro::Task<void> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const GeminiRateLimiterError& error) {
        return error.code();
    }
    qFatal("the wait should have failed");
}

} // namespace

class TestGeminiRateLimiter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowHoldsFifteenRequestsForSixtySeconds();
    void waitsUntilTheOldestRequestLeaves();
    void givesUpWhenTheWindowStaysFullPastSixtyFiveSeconds();
    void backsOffAfterEachRateLimitAndFailsTheSixth();
    void cancelEndsAWait();
};

void TestGeminiRateLimiter::windowHoldsFifteenRequestsForSixtySeconds()
{
    ManualClock clock(start);
    GeminiRateLimiter limiter(clock.clock(), RecordingSleeper().sleeper());
    for (int i = 0; i < 14; ++i)
        limiter.recordRequest();
    QVERIFY(limiter.canMakeRequest());
    limiter.recordRequest();
    QVERIFY(!limiter.canMakeRequest());
    // A request still counts at an age of exactly 60 seconds and leaves the window one millisecond
    // later.
    clock.advance(60);
    QVERIFY(!limiter.canMakeRequest());
    clock.set(clock.now().addMSecs(1));
    QVERIFY(limiter.canMakeRequest());
}

void TestGeminiRateLimiter::waitsUntilTheOldestRequestLeaves()
{
    ManualClock clock(start);
    RecordingSleeper sleeper(clock);
    GeminiRateLimiter limiter(clock.clock(), sleeper.sleeper());
    limiter.recordRequest();
    clock.advance(5);
    for (int i = 0; i < 14; ++i)
        limiter.recordRequest();
    clock.advance(45);

    // The oldest request is 50 seconds old: one pause of about 10 seconds.
    waitForTask(limiter.waitForAvailability());
    // 60 seconds less the age of 50, plus the one millisecond that takes the request past the
    // edge, gives 10,001 ms.
    QCOMPARE(sleeper.waits(), (QList<std::chrono::milliseconds>{10001ms}));
    // Fourteen requests remain in the window. This would be false if the wait had taken the free
    // place itself.
    QVERIFY(limiter.canMakeRequest());

    // Room in the window: no pause at all.
    waitForTask(limiter.waitForAvailability());
    QCOMPARE(sleeper.waits().size(), 1);
}

void TestGeminiRateLimiter::givesUpWhenTheWindowStaysFullPastSixtyFiveSeconds()
{
    // Other callers keep sending: every pause ends with a new request, so the
    // window never opens for this one.
    ManualClock clock(start);
    auto pauses = std::make_shared<QList<qint64>>();
    std::shared_ptr<GeminiRateLimiter> limiter;
    // The limiter needs the sleeper and the sleeper needs the limiter, so the still empty pointer
    // is captured by reference; it is filled before the first pause.
    const Sleeper busy([&clock, &limiter, pauses](std::chrono::milliseconds duration, CancelToken cancel) {
        clock.set(clock.now().addMSecs(duration.count()));
        pauses->append(duration.count());
        limiter->recordRequest();
        return done(std::move(cancel));
    });
    limiter = std::make_shared<GeminiRateLimiter>(clock.clock(), busy);
    // With one second between them, the oldest request is 15 seconds old and the newest one second
    // old when the wait starts, so places come free one at a time.
    for (int i = 0; i < GeminiRateLimiter::maxRequestsPerMinute; ++i) {
        limiter->recordRequest();
        clock.advance(1);
    }

    QCOMPARE(failureOf(limiter->waitForAvailability()), GeminiRateLimiterError::Code::rateLimitExceeded);
    // It gives up at the first check after 65 seconds, not before.
    const qint64 beforeLast = std::accumulate(pauses->begin(), pauses->end() - 1, qint64(0));
    // The pauses without the last add up to at most 65,000 ms, and with it to more. The limit is
    // checked between pauses, so a pause under way is not cut short.
    QVERIFY2(beforeLast <= 65'000 && beforeLast + pauses->last() > 65'000, qPrintable(QString::number(beforeLast)));
}

void TestGeminiRateLimiter::backsOffAfterEachRateLimitAndFailsTheSixth()
{
    ManualClock clock(start);
    RecordingSleeper sleeper(clock);
    GeminiRateLimiter limiter(clock.clock(), sleeper.sleeper());
    for (int i = 0; i < 5; ++i)
        waitForTask(limiter.handleRateLimitError());
    QCOMPARE(sleeper.waits(), (QList<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s}));
    // The waits double from 2 to 32 seconds. From the sixth reply on, the limiter fails without a
    // pause, so seven replies are counted but only five waits.
    QCOMPARE(failureOf(limiter.handleRateLimitError()), GeminiRateLimiterError::Code::maxRetriesExceeded);
    QCOMPARE(failureOf(limiter.handleRateLimitError()), GeminiRateLimiterError::Code::maxRetriesExceeded);
    QCOMPARE(sleeper.waits().size(), 5);
    QCOMPARE(limiter.rateLimitedReplies(), 7);

    limiter.resetRetryAttempt();
    waitForTask(limiter.handleRateLimitError());
    QCOMPARE(sleeper.waits().last(), 2s);

    // Two in a row, then a failure of another kind: the next one waits 8 s.
    limiter.resetRetryAttempt();
    // The other failure makes no call to the limiter and so does not restart the doubling: the
    // waits are 2, 4 and then 8 seconds.
    waitForTask(limiter.handleRateLimitError());
    waitForTask(limiter.handleRateLimitError());
    waitForTask(limiter.handleRateLimitError());
    QCOMPARE(sleeper.waits().last(), 8s);
}

void TestGeminiRateLimiter::cancelEndsAWait()
{
    ManualClock clock(start);
    GeminiRateLimiter limiter(clock.clock(), RecordingSleeper(clock).sleeper());
    // The window must be full, since with room in it waitForAvailability would have no pause to
    // cancel.
    for (int i = 0; i < GeminiRateLimiter::maxRequestsPerMinute; ++i)
        limiter.recordRequest();
    CancelToken cancel;
    cancel.cancel();
    QVERIFY_THROWS_EXCEPTION(CancellationError, waitForTask(limiter.waitForAvailability(cancel)));
    QVERIFY_THROWS_EXCEPTION(CancellationError, waitForTask(limiter.handleRateLimitError(cancel)));
}

QM_TEST_MAIN(TestGeminiRateLimiter)

} // namespace tst_geminiratelimiter
#include "tst_geminiratelimiter.moc"
