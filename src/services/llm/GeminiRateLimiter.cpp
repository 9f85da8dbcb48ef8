#include "services/llm/GeminiRateLimiter.h"

#include "core/AppLogger.h"
#include "services/llm/GeminiRateLimiterError.h"

#include <QMutexLocker>

namespace qm {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString seconds(std::chrono::milliseconds duration, int decimals)
{
    return QString::number(double(duration.count()) / 1000.0, 'f', decimals);
}

} // namespace

GeminiRateLimiter::GeminiRateLimiter(Clock clock, Sleeper sleeper)
    : m_clock(std::move(clock))
    , m_sleeper(std::move(sleeper))
{
}

void GeminiRateLimiter::prune()
{
    const QDateTime cutoff = m_clock.now().addSecs(-window.count());
    m_requestsThisMinute.removeIf([&cutoff](const QDateTime& sent) { return sent < cutoff; });
}

bool GeminiRateLimiter::canMakeRequest()
{
    const QMutexLocker locker(&m_lock);
    prune();
    return m_requestsThisMinute.size() < maxRequestsPerMinute;
}

QCoro::Task<void> GeminiRateLimiter::waitForAvailability(CancelToken cancel)
{
    const QDateTime start = m_clock.now();
    while (!canMakeRequest()) {
        if (start.msecsTo(m_clock.now()) > std::chrono::milliseconds(maxPacingWait).count()) {
            AppLogger::llm().error(u"Rate limit pacing wait exceeded %1s"_s, pub(seconds(maxPacingWait, 6)));
            throw GeminiRateLimiterError(GeminiRateLimiterError::Code::rateLimitExceeded);
        }
        const std::chrono::milliseconds wait = calculateWaitTimeSafe();
        qsizetype inWindow = 0;
        {
            const QMutexLocker locker(&m_lock);
            inWindow = m_requestsThisMinute.size();
        }
        AppLogger::llm().debug(u"Pacing: waiting %1s (minute: %2/%3)"_s, pub(seconds(wait, 1)), inWindow,
                               maxRequestsPerMinute);
        co_await m_sleeper.sleep(wait, cancel);
    }
}

std::chrono::milliseconds GeminiRateLimiter::calculateWaitTimeSafe()
{
    const QMutexLocker locker(&m_lock);
    prune();
    return calculateWaitTimeInternal();
}

std::chrono::milliseconds GeminiRateLimiter::calculateWaitTimeInternal() const
{
    if (m_requestsThisMinute.size() < maxRequestsPerMinute)
        return 1s;
    // Until the oldest send is strictly outside the window (the prune keeps a
    // send exactly 60 seconds old): never a zero wait that would spin.
    const QDateTime leaves = m_requestsThisMinute.first().addSecs(window.count());
    return std::chrono::milliseconds(std::max<qint64>(m_clock.now().msecsTo(leaves), 0)) + 1ms;
}

void GeminiRateLimiter::recordRequest()
{
    const QMutexLocker locker(&m_lock);
    m_requestsThisMinute.append(m_clock.now());
    AppLogger::llm().debug(u"Recorded request - Minute: %1/%2"_s, m_requestsThisMinute.size(), maxRequestsPerMinute);
}

QCoro::Task<void> GeminiRateLimiter::handleRateLimitError(CancelToken cancel)
{
    int attempt = 0;
    {
        const QMutexLocker locker(&m_lock);
        attempt = ++m_retryAttempt;
        ++m_rateLimitedReplies;
    }
    if (attempt > maxRetries) {
        AppLogger::llm().error(u"Max retry attempts (%1) exceeded"_s, maxRetries);
        throw GeminiRateLimiterError(GeminiRateLimiterError::Code::maxRetriesExceeded);
    }
    const std::chrono::seconds delay{qint64(1) << attempt};
    AppLogger::llm().error(u"Rate limit 429 received, backing off for %1s (attempt %2/%3)"_s, pub(seconds(delay, 6)),
                           attempt, maxRetries);
    co_await m_sleeper.sleep(delay, cancel);
}

void GeminiRateLimiter::resetRetryAttempt()
{
    const QMutexLocker locker(&m_lock);
    m_retryAttempt = 0;
}

int GeminiRateLimiter::retryAttempt() const
{
    const QMutexLocker locker(&m_lock);
    return m_retryAttempt;
}

qint64 GeminiRateLimiter::rateLimitedReplies() const
{
    const QMutexLocker locker(&m_lock);
    return m_rateLimitedReplies;
}

} // namespace qm
