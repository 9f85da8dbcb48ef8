#include "core/WorkerPool.h"

#include "core/AppLogger.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// How long the application's end waits for the pool where nothing waited
// for it before.
constexpr auto lastWait = std::chrono::seconds(10);

// Never destroyed: a pool that goes waits for all its work, and work that
// never ends would hold the process's end for ever.
QThreadPool& pool()
{
    static auto* const threads = new QThreadPool;
    return *threads;
}

// Set once a wait at the end gave up on work still running: waiting for it
// again would only hold the end up once more.
std::atomic<bool> leftRunning = false;

struct Names
{
    QMutex mutex;
    QList<const char*> running;
};

Names& names()
{
    static Names shared;
    return shared;
}

QString runningText()
{
    const QMutexLocker lock(&names().mutex);
    QStringList named;
    for (const char* what : std::as_const(names().running))
        named.append(QString::fromUtf8(what));
    const qsizetype unnamed = std::max<qsizetype>(0, pool().activeThreadCount() - named.size());
    if (unnamed > 0)
        named.append(u"%1 unnamed"_s.arg(unnamed));
    return named.join(u"; "_s);
}

// The pool's threads end with the application, before the process's exit
// handlers run: a library a thread used (OpenSSL keeps random generators per
// thread) can then still free what that thread holds.
void endThreads()
{
    if (!leftRunning)
        (void)finishWorkerPool(lastWait);
}

} // namespace

QThreadPool& workerPool()
{
    static const bool endsWithTheApplication = [] {
        qAddPostRoutine(endThreads);
        return true;
    }();
    Q_UNUSED(endsWithTheApplication);
    return pool();
}

RunningWork::RunningWork(const char* what)
    : m_what(what)
{
    const QMutexLocker lock(&names().mutex);
    names().running.append(m_what);
}

RunningWork::~RunningWork()
{
    const QMutexLocker lock(&names().mutex);
    names().running.removeOne(m_what);
}

bool finishWorkerPool(std::chrono::milliseconds limit)
{
    if (pool().waitForDone(static_cast<int>(limit.count())))
        return true;
    leftRunning = true;
    AppLogger::general().error(u"Background work still running at exit after %1 ms: %2"_s,
                               static_cast<qint64>(limit.count()), pub(runningText()));
    return false;
}

} // namespace qm
