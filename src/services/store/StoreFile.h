#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// Facts about the files of one store on disk, read without opening the
// database, so that looking never changes a byte.
namespace StoreFile {

// "<path>-wal" and "<path>-shm", the companions SQLite keeps beside a store
// in write-ahead-log mode.
[[nodiscard]] QStringList companionPaths(const QString& storePath);

// Whether the first 16 bytes are the SQLite header "SQLite format 3" and its
// terminating zero byte. False for a missing, unreadable or shorter file.
[[nodiscard]] bool hasSqliteHeader(const QString& path);

} // namespace StoreFile

} // namespace qm
