#pragma once

#include <QMutex>
#include <QString>

#include <optional>

namespace qm {

class SettingsStore;

// The size of the parallel batches of one categorisation run: starts at 20
// (or where the last run of the same provider ended), grows by 2 after 20
// good batches in a row, falls sharply for every rate-limited batch. The value
// is learned per provider under "learnedConcurrency_" + the provider's name in
// lower case, written on every change and at no other time.
//
// It never exceeds what the provider's pacing serves per minute, when the
// provider paces itself: a larger batch would only queue its surplus behind
// the pacing until requests time out.
class AdaptiveRateLimiter
{
public:
    static constexpr int minConcurrency = 1;
    static constexpr int maxAllowedConcurrency = 50;
    static constexpr int successesBeforeIncrease = 20;
    static constexpr int optimisticConcurrency = 20;
    static constexpr int increaseStep = 2;

    struct Stats
    {
        int currentConcurrency = 0;
        int consecutiveSuccesses = 0;
        int consecutive429s = 0;
        // Whether the settings hold a learned value now.
        bool isLearned = false;

        friend bool operator==(const Stats&, const Stats&) = default;
    };

    // `requestsPerMinuteLimit`: the provider's pacing rate, none when it has none.
    AdaptiveRateLimiter(const QString& providerKey, SettingsStore& settings,
                        std::optional<int> requestsPerMinuteLimit = std::nullopt);

    void recordSuccess();
    void record429();

    [[nodiscard]] int currentConcurrency() const;
    [[nodiscard]] int consecutive429s() const;
    [[nodiscard]] int upperBound() const { return m_upperBound; }
    [[nodiscard]] const QString& learnedConcurrencyKey() const { return m_learnedConcurrencyKey; }
    [[nodiscard]] Stats getStats() const;

private:
    void saveLearnedConcurrency();

    SettingsStore& m_settings;
    QString m_learnedConcurrencyKey;
    int m_upperBound;
    mutable QMutex m_lock;
    int m_currentConcurrency = optimisticConcurrency;
    int m_consecutiveSuccesses = 0;
    int m_consecutive429s = 0;
};

} // namespace qm
