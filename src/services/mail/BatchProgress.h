#pragma once

#include <QStringList>

#include <functional>

namespace qm {

struct BatchActionOutcome;

// Hears of a provider operation's requests as they go, one at a time: the
// ids each carries just before it is sent, and the ids that took effect as
// soon as it has been answered, before the next request goes out.
struct BatchListener
{
    std::function<void(const QStringList& ids)> sending;
    std::function<void(const QStringList& succeeded)> succeeded;
};

// Tells a listener of each request's ids as it goes out, and of the
// successes a growing outcome has gained since it last told it.
class BatchProgress
{
public:
    explicit BatchProgress(BatchListener listener);

    void sending(const QStringList& ids) const;
    // The successes `outcome` gained since the last report, if any.
    void report(const BatchActionOutcome& outcome);
    // Counts the successes gained so far as told: a nested operation told
    // the listener of them itself.
    void skip(const BatchActionOutcome& outcome);

private:
    BatchListener m_listener;
    qsizetype m_reported = 0;
};

} // namespace qm
