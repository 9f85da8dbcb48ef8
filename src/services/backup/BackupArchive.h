#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

// The ZIP side of a ".qmbackup": every entry at the top level, deflated at
// level 9, ZIP64 where the sizes need it. All calls block; run them on a
// worker. Failures throw BackupError: compressionFailed when writing,
// extractionFailed when reading.
namespace BackupArchive {

struct Entry
{
    // The name inside the archive.
    QString name;
    // The file whose bytes it holds.
    QString sourcePath;
};

// Writes a new archive at `archivePath` (which must not exist) holding
// `entries`. The file is 0600 from its creation.
void create(const QString& archivePath, const QList<Entry>& entries);
// Adds one entry. The entries already there are copied as they are
// compressed, never compressed again.
void addEntry(const QString& archivePath, const QString& name, const QByteArray& bytes);
// The entries' names in archive order.
[[nodiscard]] QStringList entryNames(const QString& archivePath);
// One whole entry; refused beyond `maxBytes`.
[[nodiscard]] QByteArray readEntry(const QString& archivePath, const QString& name, qint64 maxBytes);
// Writes the entries among `names` to files of the same name in `folder`
// (0600), streamed, each checked against its CRC. Other entries are skipped.
void extract(const QString& archivePath, const QString& folder, const QStringList& names);

} // namespace BackupArchive

} // namespace qm
