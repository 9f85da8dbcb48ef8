#pragma once

#include "models/BackupMetadata.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace qm {

// Restoring the store and the settings from one backup archive, as store
// recovery asks for it, the list of backups it can offer, and the tidying of
// the backup folder at start-up. The backup service implements it with the
// application state and the backup manager it was given.
class BackupRestoring
{
public:
    virtual ~BackupRestoring() = default;

    // The backups the manifest lists, in its order; none before the first
    // backup. Throws when the manifest cannot be read.
    [[nodiscard]] virtual QCoro::Task<QList<BackupMetadata>> loadManifest() = 0;

    // Verifies the archive of `backup`, replaces the store files, reloads the
    // store and, once it holds the backup's counts, applies its settings. A
    // store that does not is put back as it was, settings untouched. With
    // `createCheckpoint` an emergency backup of the current store is made
    // first and restored on a failure that could not be put back; with
    // `restartApp` the application quits shortly after a success. Throws the
    // backup service's error, naming the step that failed.
    [[nodiscard]] virtual QCoro::Task<void> restoreBackup(BackupMetadata backup, bool createCheckpoint,
                                                          bool restartApp) = 0;

    // Removes the working folders of creations and restores that a crash or
    // a quit cut off, each holding a store snapshot and the settings, and
    // logs each one. Never a folder in use, never one of another name. Never
    // throws.
    [[nodiscard]] virtual QCoro::Task<void> removeLeftoverWorkingFolders() = 0;
};

} // namespace qm
