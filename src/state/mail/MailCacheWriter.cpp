#include "state/mail/MailCacheWriter.h"

#include "core/WorkerPool.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

namespace qm {

MailCacheWriter::MailCacheWriter(MailCacheFiles files, Snapshot snapshot, std::chrono::milliseconds delay,
                                 QObject* parent)
    : QObject(parent)
    , m_files(std::move(files))
    , m_snapshot(std::move(snapshot))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &MailCacheWriter::startWrite);
    connect(&m_watcher, &QFutureWatcher<bool>::finished, this, &MailCacheWriter::finishWrite);
}

MailCacheWriter::~MailCacheWriter()
{
    blockSignals(true);
    flush();
}

void MailCacheWriter::schedule()
{
    m_pending = true;
    if (!m_timer.isActive() && !m_running.isRunning())
        m_timer.start();
}

QCoro::Task<bool> MailCacheWriter::writeNow()
{
    QPointer<MailCacheWriter> self(this);
    for (;;) {
        if (!m_running.isRunning())
            break;
        QFuture<bool> running = m_running;
        co_await running;
        if (!self)
            co_return false;
    }
    m_timer.stop();
    launch();
    QFuture<bool> mine = m_running;
    const bool written = co_await mine;
    co_return written;
}

void MailCacheWriter::flush()
{
    m_timer.stop();
    m_running.waitForFinished();
    if (!m_pending)
        return;
    m_pending = false;
    const bool succeeded = m_files.write(m_snapshot());
    Q_EMIT written(succeeded);
}

bool MailCacheWriter::isIdle() const
{
    return !m_pending && !m_running.isRunning();
}

void MailCacheWriter::startWrite()
{
    if (m_pending && !m_running.isRunning())
        launch();
}

void MailCacheWriter::launch()
{
    m_pending = false;
    m_running =
        QtConcurrent::run(&workerPool(), [files = m_files, cache = m_snapshot()] { return files.write(cache); });
    m_watcher.setFuture(m_running);
}

void MailCacheWriter::finishWrite()
{
    Q_EMIT written(m_watcher.result());
    if (m_pending && !m_timer.isActive())
        m_timer.start();
}

} // namespace qm
