/*
 * Saves the mail cache through delayed background writes. A request sets m_pending and starts the
 * timer, which leads through startWrite to launch; launch runs the static write on the worker
 * pool, and the watcher brings the result back to finishWrite and settle. writeNow and flush skip
 * the delay. The worker gets its own files object, snapshot and at-rest contents, so the members
 * stay with the thread the writer lives on.
 */
#include "state/mail/MailCacheWriter.h"

#include "core/WorkerPool.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace qm {

namespace {

// Whether `atRest` holds exactly `kept`, each message the same or an equal one.
bool holdsKept(const EmailsByKey& atRest, const QList<EmailsByKey::Shared>& kept)
{
    // With equal sizes, finding each kept message in `atRest` is enough to prove that it holds no
    // others, as long as `kept` repeats no key.
    if (atRest.size() != kept.size())
        return false;
    return std::all_of(kept.cbegin(), kept.cend(), [&atRest](const EmailsByKey::Shared& email) {
        const auto held = atRest.constFind(email->key());
        // The pointers are compared first, so a message still shared by both sides needs no
        // comparison field by field.
        return held != atRest.cend() && (held.shared() == email || *held == *email);
    });
}

EmailsByKey byKey(const QList<EmailsByKey::Shared>& kept)
{
    EmailsByKey emails;
    emails.reserve(kept.size());
    for (const EmailsByKey::Shared& email : kept)
        emails.insert(email->key(), email);
    return emails;
}

} // namespace

MailCacheWriter::MailCacheWriter(MailCacheFiles files, Snapshot snapshot, std::chrono::milliseconds delay,
                                 QObject* parent)
    : QObject(parent)
    , m_files(std::move(files))
    , m_snapshot(std::move(snapshot))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &MailCacheWriter::startWrite);
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, &MailCacheWriter::finishWrite);
}

MailCacheWriter::~MailCacheWriter()
{
    // Keeps flush from emitting `written` out of a half-destroyed object. The flush may still call
    // m_snapshot, so whatever that reads must outlive the writer.
    blockSignals(true);
    flush();
}

void MailCacheWriter::schedule()
{
    m_pending = true;
    // An active timer is not restarted, so the delay counts from the first request: with 500 ms,
    // requests at 0, 200 and 400 ms share the write at 500 ms. During a write only the flag is
    // set, and finishWrite starts the timer.
    if (!m_timer.isActive() && !m_running.isRunning())
        m_timer.start();
}

QCoro::Task<bool> MailCacheWriter::writeNow()
{
    QPointer<MailCacheWriter> self(this);
    // Checked again after each wait, because another caller may have started a new write in the
    // meantime.
    for (;;) {
        if (!m_running.isRunning())
            break;
        QFuture<Outcome> running = m_running;
        co_await running;
        if (!self)
            co_return false;
    }
    m_timer.stop();
    launch();
    // A copy of its own, since m_running may be replaced by a later write, or destroyed with the
    // writer, while this one is awaited.
    QFuture<Outcome> mine = m_running;
    const Outcome written = co_await mine;
    co_return written.succeeded;
}

void MailCacheWriter::flush()
{
    m_timer.stop();
    m_running.waitForFinished();
    if (!m_pending)
        return;
    m_pending = false;
    // std::exchange leaves m_atRest empty; a plain move would leave it engaged with a moved-from
    // cache.
    settle(write(m_files, m_snapshot(), std::exchange(m_atRest, std::nullopt)));
}

bool MailCacheWriter::isIdle() const
{
    return !m_pending && !m_running.isRunning();
}

void MailCacheWriter::remember(const EmailsByKey& cache)
{
    m_atRest = cache;
}

void MailCacheWriter::forget()
{
    m_atRest.reset();
}

MailCacheWriter::Outcome MailCacheWriter::write(const MailCacheFiles& files, const EmailsByKey& cache,
                                                std::optional<EmailsByKey> atRest)
{
    const QList<EmailsByKey::Shared> kept = MailCacheFiles::newest(cache, MailCacheFiles::capacity);
    // Only the newest messages up to the capacity count: a change to an older one beyond it leaves
    // `kept` equal, touches no file and still reports success.
    if (atRest && holdsKept(*atRest, kept))
        return {true, byKey(kept)};
    // After a failed write, either file may hold the old contents or the new.
    if (!files.writeKept(kept))
        return {};
    return {true, byKey(kept)};
}

void MailCacheWriter::settle(Outcome outcome)
{
    m_atRest = std::move(outcome.atRest);
    Q_EMIT written(outcome.succeeded);
}

void MailCacheWriter::startWrite()
{
    if (m_pending && !m_running.isRunning())
        launch();
}

void MailCacheWriter::launch()
{
    // Cleared before the snapshot is taken, so a request made from here on asks for another write.
    m_pending = false;
    // What was at rest goes with the write, so that the messages only it
    // still held are freed off the main thread.
    m_running = QtConcurrent::run(
        &workerPool(), [files = m_files, cache = m_snapshot(), atRest = std::exchange(m_atRest, std::nullopt)]() mutable {
            return write(files, cache, std::move(atRest));
        });
    m_watcher.setFuture(m_running);
}

void MailCacheWriter::finishWrite()
{
    settle(m_watcher.result());
    // Serves a request that arrived during the write, for which schedule set only the flag.
    if (m_pending && !m_timer.isActive())
        m_timer.start();
}

} // namespace qm
