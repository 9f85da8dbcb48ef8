#include "core/WorkerPool.h"

#include <QThreadPool>

namespace qm {

namespace {

Q_GLOBAL_STATIC(QThreadPool, pool)

} // namespace

QThreadPool& workerPool()
{
    return *pool();
}

} // namespace qm
