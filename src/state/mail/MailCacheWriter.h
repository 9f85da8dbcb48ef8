#pragma once

#include "services/store/MailCacheFiles.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace qm {

// Writes the categorised-mail cache to its files without holding up the main
// thread: requests made close together become one write, and the capping,
// sealing and writing run on a worker thread over a snapshot of the cache
// (an implicitly shared copy, so taking it costs nothing). One write at a time;
// a request made during a write is served by another write after it.
//
// The writer remembers what the files hold (what it last wrote, or what was
// read from them): a write whose newest messages are those, equal message for
// equal message, leaves the files as they are.
//
// Lives on the main thread. Destruction flushes.
class MailCacheWriter : public QObject
{
    Q_OBJECT

public:
    // The cache as it is now; called on the main thread when a write starts.
    using Snapshot = std::function<EmailsByKey()>;

    static constexpr std::chrono::milliseconds defaultDelay{500};

    MailCacheWriter(MailCacheFiles files, Snapshot snapshot, std::chrono::milliseconds delay = defaultDelay,
                    QObject* parent = nullptr);
    ~MailCacheWriter() override;

    // Asks for a write within `delay`.
    void schedule();
    // Writes the cache as it is now, after any running write, and tells
    // whether it was written.
    [[nodiscard]] QCoro::Task<bool> writeNow();
    // Blocks until the running write is done and anything requested is
    // written (on the calling thread): for shutdown and tests.
    void flush();
    // Nothing requested and nothing being written.
    [[nodiscard]] bool isIdle() const;
    // The files hold `cache` now, as just read from them.
    void remember(const EmailsByKey& cache);
    // What the files hold is unknown: the next write writes.
    void forget();

Q_SIGNALS:
    void written(bool succeeded);

private:
    struct Outcome
    {
        bool succeeded = false;
        // What the files hold after the write, when known.
        std::optional<EmailsByKey> atRest;
    };

    [[nodiscard]] static Outcome write(const MailCacheFiles& files, const EmailsByKey& cache,
                                       std::optional<EmailsByKey> atRest);
    void settle(Outcome outcome);
    void startWrite();
    void finishWrite();
    void launch();

    MailCacheFiles m_files;
    Snapshot m_snapshot;
    QTimer m_timer;
    QFutureWatcher<Outcome> m_watcher;
    QFuture<Outcome> m_running;
    // Moves into each write, which hands back what it left at rest.
    std::optional<EmailsByKey> m_atRest;
    bool m_pending = false;
};

} // namespace qm
