#include "core/WorkerPool.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace qm {

namespace {

Q_GLOBAL_STATIC(QThreadPool, pool)

// The pool's threads end with the application, before the process's exit
// handlers run: a library a thread used (OpenSSL keeps random generators per
// thread) can then still free what that thread holds.
void endThreads()
{
    if (pool.exists())
        pool->waitForDone();
}

} // namespace

QThreadPool& workerPool()
{
    static const bool endsWithTheApplication = [] {
        qAddPostRoutine(endThreads);
        return true;
    }();
    Q_UNUSED(endsWithTheApplication);
    return *pool();
}

} // namespace qm
