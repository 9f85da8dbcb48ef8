#pragma once

#include "core/WorkerPool.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace qm {

// Lets the last reference to a large value go on a worker thread: freeing
// tens of thousands of messages, or of entries kept for each, takes longer
// than a frame.
template <typename T>
void releaseInBackground(T value)
{
    if (value.isEmpty())
        return;
    (void)QtConcurrent::run(&workerPool(), [held = std::move(value)]() mutable { T released = std::move(held); });
}

} // namespace qm
