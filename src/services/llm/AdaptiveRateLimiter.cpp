#include "services/llm/AdaptiveRateLimiter.h"

#include "core/AppLogger.h"
#include "platform/SettingsStore.h"

#include <QMutexLocker>

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

AdaptiveRateLimiter::AdaptiveRateLimiter(const QString& providerKey, SettingsStore& settings,
                                         std::optional<int> requestsPerMinuteLimit)
    : m_settings(settings)
    , m_learnedConcurrencyKey(u"learnedConcurrency_"_s + providerKey.toLower())
    , m_upperBound(
          std::clamp(requestsPerMinuteLimit.value_or(maxAllowedConcurrency), minConcurrency, maxAllowedConcurrency))
{
    const qint64 learned = m_settings.integer(m_learnedConcurrencyKey).value_or(0);
    if (learned < 1) {
        m_currentConcurrency = std::min(optimisticConcurrency, m_upperBound);
        AppLogger::llm().info(u"🚀 Starting with optimistic concurrency: %1"_s, m_currentConcurrency);
        return;
    }
    m_currentConcurrency = int(std::min<qint64>(learned, m_upperBound));
    AppLogger::llm().info(u"📚 Restored learned concurrency for %1: %2"_s, providerKey, m_currentConcurrency);
}

void AdaptiveRateLimiter::recordSuccess()
{
    const QMutexLocker locker(&m_lock);
    ++m_consecutiveSuccesses;
    m_consecutive429s = 0;
    if (m_consecutiveSuccesses < successesBeforeIncrease)
        return;
    const int raised = std::min(m_currentConcurrency + increaseStep, m_upperBound);
    m_consecutiveSuccesses = 0;
    if (raised == m_currentConcurrency)
        return;
    AppLogger::llm().info(u"📈 Performance good, increasing concurrency: %1 → %2"_s, m_currentConcurrency, raised);
    m_currentConcurrency = raised;
    saveLearnedConcurrency();
}

void AdaptiveRateLimiter::record429()
{
    const QMutexLocker locker(&m_lock);
    ++m_consecutive429s;
    m_consecutiveSuccesses = 0;
    const int reduction = m_currentConcurrency < 12 ? 5 : m_currentConcurrency / 2;
    const int lowered = std::max(m_currentConcurrency - reduction, minConcurrency);
    if (lowered == m_currentConcurrency)
        return;
    AppLogger::llm().error(u"⚠️ Rate limit hit! Reducing concurrency: %1 → %2"_s, m_currentConcurrency, lowered);
    m_currentConcurrency = lowered;
    saveLearnedConcurrency();
}

int AdaptiveRateLimiter::currentConcurrency() const
{
    const QMutexLocker locker(&m_lock);
    return m_currentConcurrency;
}

int AdaptiveRateLimiter::consecutive429s() const
{
    const QMutexLocker locker(&m_lock);
    return m_consecutive429s;
}

AdaptiveRateLimiter::Stats AdaptiveRateLimiter::getStats() const
{
    const QMutexLocker locker(&m_lock);
    return {m_currentConcurrency, m_consecutiveSuccesses, m_consecutive429s,
            m_settings.integer(m_learnedConcurrencyKey).value_or(0) > 0};
}

void AdaptiveRateLimiter::saveLearnedConcurrency()
{
    // Written on a worker: the caller holds the limiter's lock.
    m_settings.setIntegerInBackground(m_learnedConcurrencyKey, m_currentConcurrency);
    AppLogger::llm().debug(u"💾 Saved learned concurrency: %1"_s, m_currentConcurrency);
}

} // namespace qm
