#pragma once

#include <chrono>

class QThreadPool;

namespace qm {

// The threads the program's own background work runs on (reads, merges,
// summaries, cache writes). Not Qt's global pool: Qt's painting splits image
// scaling and conversion over that one and waits on the main thread until
// they are done, so a frame would wait behind long work of ours there.
QThreadPool& workerPool();

// Names, for as long as it lives, the work the current thread does for the
// worker pool, so that the program's end can tell what it left running.
class RunningWork
{
public:
    explicit RunningWork(const char* what);
    RunningWork(const RunningWork&) = delete;
    RunningWork& operator=(const RunningWork&) = delete;
    ~RunningWork();

private:
    const char* m_what;
};

// Waits up to `limit` for the work on the worker pool to end, and its threads
// with it. Work still running then is logged, named where it is named, and
// left to end with the process: returns false.
bool finishWorkerPool(std::chrono::milliseconds limit);

} // namespace qm
