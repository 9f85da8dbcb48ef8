#pragma once

#include "core/Clock.h"

#include <QList>
#include <QString>

namespace qm {

// Swaps the store's files on disk (the store file, its "-wal" and "-shm"
// companions) for restored ones, keeping the replaced files as safety copies
// ("<file>.pre-restore") beside them. The store must be closed meanwhile.
//
// Safety copies are evidence until the restored store has proved itself: a
// copy left by an earlier run is moved to a dated name, never deleted, and a
// run's own copies go only through `discardSafetyCopies`, which the restore
// calls once the new store opens with the expected counts, or back into
// place through `putBackSafetyCopies` when it does not.
class StoreFileReplacement
{
public:
    static constexpr QStringView safetySuffix = u".pre-restore";

    struct SafetyCopy
    {
        QString livePath;
        QString safetyPath;
    };

    // `clock` dates the safety copies of earlier runs that are set aside.
    explicit StoreFileReplacement(QString storePath, Clock clock = Clock::system());

    // The store file and its companions, in that order.
    [[nodiscard]] QStringList livePaths() const;

    // Moves each live file that exists to its safety copy, then copies the
    // files of the same names from `folder` into place ("QuillmarshModel.sqlite"
    // always, the companions when present). A failed move puts back what was
    // moved and throws the file system's error; a failed copy puts back
    // every moved file and throws BackupError::fileSystemError.
    void replaceFrom(const QString& folder);

    [[nodiscard]] const QList<SafetyCopy>& safetyCopies() const { return m_safetyCopies; }
    // Deletes this run's safety copies.
    void discardSafetyCopies();
    // Puts this run's safety copies back in place of the restored files,
    // which the store must have closed; true when every one is back. A copy
    // that cannot go back stays under its name, and is logged.
    bool putBackSafetyCopies();

private:
    void setAsideEarlierCopy(const QString& safetyPath) const;
    bool putBack() const;

    QString m_storePath;
    Clock m_clock;
    QList<SafetyCopy> m_safetyCopies;
};

} // namespace qm
