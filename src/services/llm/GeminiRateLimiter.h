#pragma once

#include "core/Clock.h"
#include "platform/CancelToken.h"
#include "platform/Sleeper.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMutex>

#include <chrono>

namespace qm {

// Keeps one Gemini client under 15 requests in any rolling 60 seconds, and
// backs off 2, 4, 8, 16 and 32 seconds after consecutive HTTP 429 answers.
// Knows nothing of HTTP: the client reports each send, 429 and success. One
// limiter serves all concurrent requests of its client.
class GeminiRateLimiter
{
public:
    static constexpr int maxRequestsPerMinute = 15;
    static constexpr int maxRetries = 5;
    static constexpr std::chrono::seconds window{60};
    // A pacing wait gives up once more than this has passed.
    static constexpr std::chrono::seconds maxPacingWait{65};

    explicit GeminiRateLimiter(Clock clock = Clock::system(), Sleeper sleeper = Sleeper());

    // True when fewer than 15 requests were sent in the last 60 seconds.
    [[nodiscard]] bool canMakeRequest();

    // Returns once a request may be sent, sleeping in between. Throws
    // GeminiRateLimiterError::rateLimitExceeded when the window stays full for
    // more than 65 seconds, CancellationError when cancelled.
    [[nodiscard]] QCoro::Task<void> waitForAvailability(CancelToken cancel = {});

    // Counts a request about to be sent.
    void recordRequest();

    // Counts one 429 answer and sleeps its back-off; throws
    // GeminiRateLimiterError::maxRetriesExceeded from the sixth in a row on
    // (the count carries over between requests until a success).
    [[nodiscard]] QCoro::Task<void> handleRateLimitError(CancelToken cancel = {});

    // A successful answer ends a series of 429 answers.
    void resetRetryAttempt();

    [[nodiscard]] int retryAttempt() const;
    // Every 429 answer seen over the limiter's life, for callers that size
    // their parallelism by it.
    [[nodiscard]] qint64 rateLimitedReplies() const;

private:
    void prune();
    [[nodiscard]] std::chrono::milliseconds calculateWaitTimeSafe();
    [[nodiscard]] std::chrono::milliseconds calculateWaitTimeInternal() const;

    Clock m_clock;
    Sleeper m_sleeper;
    mutable QMutex m_lock;
    QList<QDateTime> m_requestsThisMinute;
    int m_retryAttempt = 0;
    qint64 m_rateLimitedReplies = 0;
};

} // namespace qm
