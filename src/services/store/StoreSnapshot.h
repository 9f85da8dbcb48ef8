#pragma once

#include "platform/sqlite/SqliteErrorObserver.h"

#include <QString>

namespace qm {

// A consistent copy of the store taken while it stays in use, and the row
// counts that describe a store file. Both block: run them on a worker.
namespace StoreSnapshot {

struct Counts
{
    qint64 emails = 0;
    qint64 tasks = 0;
};

// Copies the store at `storePath` into a new single file at `targetPath`
// (0600) in one step of SQLite's online backup, on a read connection of its
// own: writers go on meanwhile and the copy holds exactly the rows committed
// when it began, never a torn mix of the file and its write-ahead log.
// The copy must pass SQLite's quick check. Returns the copy's counts. Throws
// SqliteError or an Error of domain "FileSystem". `observer` is told of the
// failures of the store and of the copy, whose pages are the store's.
Counts write(const QString& storePath, const QString& targetPath, const SqliteErrorObserver& observer = {});

// The message and task rows of the store file at `path`, read on a read
// connection of its own. Throws SqliteError, after telling `observer`.
[[nodiscard]] Counts count(const QString& path, const SqliteErrorObserver& observer = {});

} // namespace StoreSnapshot

} // namespace qm
