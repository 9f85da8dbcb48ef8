#pragma once

#include "core/Error.h"

#include <exception>

namespace qm {

// Why a store recovery failed, in words for the user. The failure that caused
// one is kept as `underlying()`.
class RecoveryError : public Error
{
public:
    enum class Code {
        backupRestoreFailed = 1,
        cacheBackfillFailed,
        storeRecreateFailed,
        noCacheDataAvailable,
        storeStillCorrupted,
        cacheClearFailed,
    };

    // "Failed to restore from backup: " and the cause's description.
    [[nodiscard]] static RecoveryError backupRestoreFailed(const std::exception_ptr& cause);
    // "Failed to rebuild from cache: " and the cause's description.
    [[nodiscard]] static RecoveryError cacheBackfillFailed(const std::exception_ptr& cause);
    // "Failed to recreate database: " and the cause's description.
    [[nodiscard]] static RecoveryError storeRecreateFailed(const std::exception_ptr& cause);
    // "No cached email data available for rebuild".
    [[nodiscard]] static RecoveryError noCacheDataAvailable();
    // "Recovery completed but the database is still corrupt. Try a different recovery option."
    [[nodiscard]] static RecoveryError storeStillCorrupted();
    // "The new database is empty, but the local email cache could not be cleared. Try Start Fresh again."
    [[nodiscard]] static RecoveryError cacheClearFailed();

    [[nodiscard]] Code code() const { return Code(Error::code()); }

private:
    RecoveryError(Code code, const QString& message, const std::exception_ptr& cause = nullptr);
};

} // namespace qm
