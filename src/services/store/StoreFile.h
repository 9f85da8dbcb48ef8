#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// Facts about the files of one store on disk, read without opening the
// database, so that looking never changes a byte; and setting a damaged
// store aside, so that replacing it never destroys it.
namespace StoreFile {

// "<path>-wal" and "<path>-shm", the companions SQLite keeps beside a store
// in write-ahead-log mode.
[[nodiscard]] QStringList companionPaths(const QString& storePath);

// Whether the first 16 bytes are the SQLite header "SQLite format 3" and its
// terminating zero byte. False for a missing, unreadable or shorter file.
[[nodiscard]] bool hasSqliteHeader(const QString& path);

// A free name beside the store for a damaged copy of it, stamped with `at`
// in local time: "QuillmarshModel-damaged-2025-06-15T14-30-00.sqlite", with
// "-2", "-3" ... added when a set of that name exists already. The copy's
// companions take its name plus "-wal" and "-shm", so SQLite can open the
// set as it was.
[[nodiscard]] QString asidePath(const QString& storePath, const QDateTime& at);

// Moves the store file and whichever companions exist to `asidePath`, all or
// none: when one move fails the others are moved back and an Error is thrown.
// The store must be closed. Returns the new path of the store file, or none
// when there was no file to move.
std::optional<QString> moveAside(const QString& storePath, const QDateTime& at);

// Copies the store file and whichever companions exist to `asidePath`,
// leaving the originals in place. A failed copy removes the partial set and
// throws an Error. Returns as `moveAside` does.
std::optional<QString> copyAside(const QString& storePath, const QDateTime& at);

} // namespace StoreFile

} // namespace qm
