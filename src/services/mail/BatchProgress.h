#pragma once

#include <QStringList>

#include <functional>

namespace qm {

struct BatchActionOutcome;

// Hears of the ids that took effect as soon as the provider request that
// carried them has been answered, before the next request goes out.
using BatchSucceeded = std::function<void(const QStringList& succeeded)>;

// Tells a listener, request by request, of the successes a growing outcome
// has gained since it last told it.
class BatchProgress
{
public:
    explicit BatchProgress(BatchSucceeded listener);

    // The successes `outcome` gained since the last report, if any.
    void report(const BatchActionOutcome& outcome);
    // Counts the successes gained so far as told: a nested operation told
    // the listener of them itself.
    void skip(const BatchActionOutcome& outcome);

private:
    BatchSucceeded m_listener;
    qsizetype m_reported = 0;
};

} // namespace qm
