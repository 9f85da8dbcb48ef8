/*
 * Exchanges the files of a closed store for those of an unpacked backup in two phases: renames
 * first clear the live paths, then copies fill them. The list of moved files is the state the
 * methods share. A successful replaceFrom leaves it filled, and either putBackSafetyCopies or
 * discardSafetyCopies then acts on it and empties it. A failure inside replaceFrom rolls back at
 * once and leaves the list empty.
 */
#include "services/backup/StoreFileReplacement.h"

#include "core/AppLogger.h"
#include "services/backup/BackupError.h"
#include "services/backup/BackupFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The main file's name inside the backup folder. The live store's name comes from the
// constructor's path instead, so the two may differ.
const QString archivedStoreName = QStringLiteral("QuillmarshModel.sqlite");

} // namespace

StoreFileReplacement::StoreFileReplacement(QString storePath, Clock clock)
    : m_storePath(std::move(storePath))
    , m_clock(std::move(clock))
{
}

QStringList StoreFileReplacement::livePaths() const
{
    // replaceFrom pairs these positions with its suffixes and log lines, so a change of order or
    // length here must be made there too.
    return {m_storePath, m_storePath + u"-wal"_s, m_storePath + u"-shm"_s};
}

// Frees the fixed safety name before a live file is moved to it. The stamp has a resolution of one
// second, so a taken name gets a counter, beginning with "-2".
void StoreFileReplacement::setAsideEarlierCopy(const QString& safetyPath) const
{
    if (!QFileInfo::exists(safetyPath))
        return;
    const QString stamp = m_clock.now().toUTC().toString(u"yyyyMMdd-HHmmss"_s);
    QString dated = safetyPath + u'-' + stamp;
    for (int n = 2; QFileInfo::exists(dated); ++n)
        dated = safetyPath + u'-' + stamp + u'-' + QString::number(n);
    BackupFiles::rename(safetyPath, dated);
    AppLogger::general().info(u"Kept the safety copy of an unverified restore at %1"_s, pub(dated));
}

void StoreFileReplacement::replaceFrom(const QString& folder)
{
    static const QStringList movedLines{u"Backed up main database file"_s, u"Backed up WAL file"_s,
                                        u"Backed up SHM file"_s};
    m_safetyCopies.clear();
    AppLogger::general().info(u"Creating safety backup of current database..."_s);
    const QStringList live = livePaths();
    for (int i = 0; i < live.size(); ++i) {
        // An absent file gets no entry, which putBackSafetyCopies later reads as "there was no
        // original here".
        if (!QFileInfo::exists(live.at(i)))
            continue;
        const SafetyCopy copy{live.at(i), live.at(i) + safetySuffix.toString()};
        try {
            setAsideEarlierCopy(copy.safetyPath);
            BackupFiles::rename(copy.livePath, copy.safetyPath);
        } catch (...) {
            putBack();
            m_safetyCopies.clear();
            throw;
        }
        // Listed only once the move has succeeded. putBack deletes the live path before renaming,
        // so an entry for a file that had not moved would cost its only copy. If moving the "-wal"
        // file fails, for example, the list holds just the store file and the "-wal" file is left
        // alone.
        m_safetyCopies.append(copy);
        AppLogger::general().debug(movedLines.at(i));
    }

    AppLogger::general().info(u"Copying restored database files..."_s);
    static const QStringList restoredLines{u"Restored main database file"_s, u"Restored WAL file"_s,
                                           u"Restored SHM file"_s};
    static const QStringList suffixes{QString(), u"-wal"_s, u"-shm"_s};
    QStringList copied;
    for (int i = 0; i < live.size(); ++i) {
        const QString source = folder + u'/' + archivedStoreName + suffixes.at(i);
        // Only the companions are optional. A missing main file goes on to the copy, which fails
        // and starts the rollback.
        if (i > 0 && !QFileInfo::exists(source))
            continue;
        QFile file(source);
        // QFile::copy does not overwrite, so it depends on the first phase having emptied the live
        // path.
        if (!file.copy(live.at(i))) {
            const Error failure(u"FileSystem"_s, int(file.error()),
                                u"Could not copy %1 to %2: %3"_s.arg(source, live.at(i), file.errorString()));
            AppLogger::general().error(u"Database replacement failed, rolling back..."_s);
            // Restored files with no original to put back must not stay
            // beside the original store either.
            for (const QString& path : std::as_const(copied))
                QFile::remove(path);
            putBack();
            m_safetyCopies.clear();
            throw BackupError::fileSystemError(std::make_exception_ptr(failure));
        }
        copied.append(live.at(i));
        BackupFiles::makePrivate(live.at(i));
        AppLogger::general().debug(restoredLines.at(i));
    }
    AppLogger::general().info(u"Database files replaced successfully"_s);
}

// Goes through every listed file even after a failure, so one stuck file does not hold back the
// others. The removal comes first because QFile::rename refuses an existing target; its result is
// ignored since the live file may not exist. Callers clear the list.
bool StoreFileReplacement::putBack() const
{
    bool allBack = true;
    for (const SafetyCopy& copy : m_safetyCopies) {
        QFile::remove(copy.livePath);
        if (QFile::rename(copy.safetyPath, copy.livePath))
            continue;
        allBack = false;
        AppLogger::general().error(u"Could not put %1 back; it is kept at %2"_s, pub(copy.livePath),
                                   pub(copy.safetyPath));
    }
    return allBack;
}

// Needs the list of a replaceFrom that succeeded, and works once per replacement. With an empty
// list each live path counts as having no original and is removed.
bool StoreFileReplacement::putBackSafetyCopies()
{
    // A restored companion with no original must not stay beside the
    // store that comes back.
    const QStringList live = livePaths();
    for (const QString& path : live) {
        const bool original = std::any_of(m_safetyCopies.cbegin(), m_safetyCopies.cend(),
                                          [&path](const SafetyCopy& copy) { return copy.livePath == path; });
        if (!original)
            QFile::remove(path);
    }
    const bool allBack = putBack();
    m_safetyCopies.clear();
    return allBack;
}

// After this the replacement can no longer be undone from here. Copies given dated names are not
// in the list and stay on disk.
void StoreFileReplacement::discardSafetyCopies()
{
    for (const SafetyCopy& copy : std::as_const(m_safetyCopies))
        QFile::remove(copy.safetyPath);
    m_safetyCopies.clear();
}

} // namespace qm
