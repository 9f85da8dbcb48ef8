#include "services/store/RecoveryError.h"

using namespace Qt::StringLiterals;

namespace qm {

RecoveryError::RecoveryError(Code code, const QString& message, const std::exception_ptr& cause)
    : Error(u"DatabaseRecoveryService.RecoveryError"_s, int(code), message, cause)
{
}

RecoveryError RecoveryError::backupRestoreFailed(const std::exception_ptr& cause)
{
    return RecoveryError(Code::backupRestoreFailed, u"Failed to restore from backup: "_s + errorDescription(cause),
                         cause);
}

RecoveryError RecoveryError::cacheBackfillFailed(const std::exception_ptr& cause)
{
    return RecoveryError(Code::cacheBackfillFailed, u"Failed to rebuild from cache: "_s + errorDescription(cause),
                         cause);
}

RecoveryError RecoveryError::storeRecreateFailed(const std::exception_ptr& cause)
{
    return RecoveryError(Code::storeRecreateFailed, u"Failed to recreate database: "_s + errorDescription(cause),
                         cause);
}

RecoveryError RecoveryError::noCacheDataAvailable()
{
    return RecoveryError(Code::noCacheDataAvailable, u"No cached email data available for rebuild"_s);
}

RecoveryError RecoveryError::storeStillCorrupted()
{
    return RecoveryError(Code::storeStillCorrupted,
                         u"Recovery completed but the database is still corrupt. Try a different recovery option."_s);
}

RecoveryError RecoveryError::cacheClearFailed()
{
    return RecoveryError(
        Code::cacheClearFailed,
        u"The new database is empty, but the local email cache could not be cleared. Try Start Fresh again."_s);
}

} // namespace qm
