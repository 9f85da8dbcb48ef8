#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm {

// The file handling of backup and restore. Everything they create is private
// to the user from its first byte: folders 0700, files 0600. Failures throw
// an Error of domain "FileSystem" naming the path and the system's reason.
namespace BackupFiles {

// Creates `path` and any missing parents, each 0700. An existing folder is
// kept as it is.
void makePrivateFolder(const QString& path);
// Writes `bytes` to a new file at `path` (0600); an existing file is an error.
void writePrivateFile(const QString& path, const QByteArray& bytes);
// Replaces `path` in one step: readers see the old file or the new one whole.
void replacePrivateFile(const QString& path, const QByteArray& bytes);
// The whole file.
[[nodiscard]] QByteArray readWhole(const QString& path);
// Sets `path` to 0600.
void makePrivate(const QString& path);
// Renames `from` to `to` (same volume); throws on failure.
void rename(const QString& from, const QString& to);
// Removes the folder and everything in it; false when that failed.
bool removeTree(const QString& path);
// The file's size in bytes; 0 for a missing file.
[[nodiscard]] qint64 sizeOf(const QString& path);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
[[nodiscard]] QString sha256(const QByteArray& bytes);
// SHA-256 of the file read in blocks; blocking, so call it on a worker.
[[nodiscard]] QString sha256OfFile(const QString& path);

// Bytes the user may still write on the volume that holds `path` (or its
// nearest existing parent); none when the volume cannot be asked.
[[nodiscard]] std::optional<qint64> availableSpace(const QString& path);

} // namespace BackupFiles

} // namespace qm
