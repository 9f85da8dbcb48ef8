/*
 * Turns the failures of backup and restore into exceptions that carry a finished English sentence.
 * The factories fill in the values, then hand a code and the text to the private constructor,
 * which adds the domain. Those that wrap another failure put its description into the sentence and
 * also pass the exception itself on as the underlying error. Cases whose sentence needs no values
 * share one switch.
 */
#include "services/backup/BackupError.h"

#include "core/ByteCountText.h"
#include "core/CountText.h"

using namespace Qt::StringLiterals;

namespace qm {

// The code travels as a plain int, and code() in the header casts it back. Factories without a
// cause leave `underlying` at its default, a null exception_ptr.
BackupError::BackupError(Code code, const QString& message, std::exception_ptr underlying)
    : Error(u"BackupError"_s, int(code), message, std::move(underlying))
{
}

// Both amounts are in bytes; they are formatted for reading only here, so callers pass raw counts.
BackupError BackupError::insufficientSpace(qint64 required, qint64 available)
{
    return BackupError(Code::insufficientSpace, u"Not enough disk space. Need "_s + fileStyleByteCount(required)
                                                    + u", have "_s + fileStyleByteCount(available) + u"."_s);
}

BackupError BackupError::walCheckpointFailed(const std::exception_ptr& underlying)
{
    return BackupError(Code::walCheckpointFailed,
                       u"Failed to checkpoint database WAL: "_s + errorDescription(underlying), underlying);
}

BackupError BackupError::compressionFailed(const QString& message)
{
    return BackupError(Code::compressionFailed, u"Failed to compress backup: "_s + message);
}

BackupError BackupError::fileSystemError(const std::exception_ptr& underlying)
{
    return BackupError(Code::fileSystemError, u"File system error: "_s + errorDescription(underlying), underlying);
}

BackupError BackupError::corruptedBackup(const QString& filename)
{
    return BackupError(Code::corruptedBackup,
                       u"Backup file '"_s + filename + u"' is corrupted. SHA-256 hash verification failed."_s);
}

// The backup's version appears twice, as the one that made the file and as the lowest one to
// update to. A backup from 2.1 opened in 2.0 reads "created with version 2.1. Please update to
// version 2.1 or later to restore (current version: 2.0)."
BackupError BackupError::incompatibleVersion(const QString& backupVersion, const QString& currentVersion)
{
    return BackupError(Code::incompatibleVersion,
                       u"This backup was created with version "_s + backupVersion + u". Please update to version "_s
                           + backupVersion + u" or later to restore (current version: "_s + currentVersion + u")."_s);
}

BackupError BackupError::verificationFailed(qint64 expected, qint64 actual)
{
    // Only the expected count carries the noun, given in its singular and plural forms; the count
    // found follows as a bare number.
    return BackupError(Code::verificationFailed, u"Backup verification failed. Expected "_s
                                                     + countText(expected, u"entity", u"entities") + u", found "_s
                                                     + numberText(actual) + u"."_s);
}

BackupError BackupError::extractionFailed(const QString& message)
{
    return BackupError(Code::extractionFailed, u"Failed to extract backup: "_s + message);
}

BackupError BackupError::restoreFailedRolledBack(const std::exception_ptr& underlying)
{
    return BackupError(
        Code::restoreFailedRolledBack,
        u"Restore failed and was rolled back to previous state. Error: "_s + errorDescription(underlying), underlying);
}

// Accepts only the nine codes listed in the switch. A code that has its own factory must not be
// passed: it would reach Q_UNREACHABLE, where behaviour is undefined in a release build.
BackupError BackupError::plain(Code code)
{
    switch (code) {
    case Code::backupNotFound:
        return BackupError(code, u"Backup file not found at expected location"_s);
    case Code::hashMismatch:
        return BackupError(code, u"Backup file integrity check failed - file may be corrupted"_s);
    case Code::backupAlreadyInProgress:
        return BackupError(code, u"A backup is already in progress. Please wait."_s);
    case Code::syncTimeoutExceeded:
        return BackupError(code, u"Email sync is taking too long. Please try again later."_s);
    case Code::databaseInUse:
        return BackupError(code, u"Cannot create backup while database is being modified. Please try again."_s);
    case Code::databaseNotFound:
        return BackupError(code, u"Database not found. Please ensure Quillmarsh has been set up correctly."_s);
    case Code::appStateNotAvailable:
        return BackupError(code, u"Application state not available. Cannot create backup."_s);
    case Code::restoreInProgress:
        return BackupError(code, u"A restore operation is already in progress. Please wait."_s);
    case Code::invalidDatabaseFile:
        return BackupError(
            code,
            u"The backup contains an invalid or corrupted database file. Restore aborted to protect your data."_s);
    // Having a default keeps the compiler from warning about an enumerator without a case, so a
    // new code that needs no values has to be added above by hand.
    default:
        break;
    }
    Q_UNREACHABLE();
}

} // namespace qm
