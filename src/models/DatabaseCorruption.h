#pragma once

#include "core/Error.h"
#include "models/BackupMetadata.h"

#include <QList>
#include <QString>

namespace qm {

// A store that failed to load, with what recovery can offer the user.
struct DatabaseCorruption
{
    // The store file that failed to load and why.
    QString storePath;
    Error error;
    // Readable messages in the settings store's mail cache, and how many of
    // them are in the inbox (no inbox record counts as in it); 0 without a
    // readable cache.
    qint64 cacheEmailCount = 0;
    qint64 cacheInboxCount = 0;
    // Newest first; empty when the backup list cannot be read.
    QList<BackupMetadata> availableBackups;
};

} // namespace qm
