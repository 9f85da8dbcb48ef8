#pragma once

class QThreadPool;

namespace qm {

// The threads the program's own background work runs on (reads, merges,
// summaries, cache writes). Not Qt's global pool: Qt's painting splits image
// scaling and conversion over that one and waits on the main thread until
// they are done, so a frame would wait behind long work of ours there.
QThreadPool& workerPool();

} // namespace qm
