/*
 * Declares the exception type that backup and restore failures share, together with its codes. The
 * constructor taking a code and a text is private, so new errors are made through the static
 * factories and a code is paired with its sentence in one place. A catcher tells the cases apart
 * with code().
 */
#pragma once

#include "core/Error.h"

#include <exception>

namespace qm {

// The failures of backup and restore, each with the text the user is shown.
// Domain "BackupError"; the code is the case.
class BackupError : public Error
{
public:
    // Numbering starts at 1 and follows the order here, up to 18 for the last. A case inserted in
    // the middle would renumber those after it. The first nine have a factory of their own; the
    // last nine go through plain().
    enum class Code {
        insufficientSpace = 1,
        walCheckpointFailed,
        compressionFailed,
        fileSystemError,
        corruptedBackup,
        incompatibleVersion,
        verificationFailed,
        extractionFailed,
        restoreFailedRolledBack,
        backupNotFound,
        hashMismatch,
        backupAlreadyInProgress,
        syncTimeoutExceeded,
        databaseInUse,
        databaseNotFound,
        appStateNotAvailable,
        restoreInProgress,
        invalidDatabaseFile,
    };

    [[nodiscard]] static BackupError insufficientSpace(qint64 required, qint64 available);
    [[nodiscard]] static BackupError walCheckpointFailed(const std::exception_ptr& underlying);
    [[nodiscard]] static BackupError compressionFailed(const QString& message);
    [[nodiscard]] static BackupError fileSystemError(const std::exception_ptr& underlying);
    [[nodiscard]] static BackupError corruptedBackup(const QString& filename);
    [[nodiscard]] static BackupError incompatibleVersion(const QString& backupVersion, const QString& currentVersion);
    [[nodiscard]] static BackupError verificationFailed(qint64 expected, qint64 actual);
    [[nodiscard]] static BackupError extractionFailed(const QString& message);
    [[nodiscard]] static BackupError restoreFailedRolledBack(const std::exception_ptr& underlying);
    // A case without associated values.
    [[nodiscard]] static BackupError plain(Code code);

    // Hides the base class's integer code. The cast back is valid because the constructor only
    // takes a Code.
    [[nodiscard]] Code code() const { return Code(Error::code()); }

private:
    BackupError(Code code, const QString& message, std::exception_ptr underlying = {});
};

} // namespace qm
