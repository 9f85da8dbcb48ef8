#pragma once

#include "core/Error.h"

namespace qm {

// Why the store could not be opened, reopened or replaced. The domain is
// "DatabaseService" and the codes are negative, as callers have always
// compared them.
class StoreLifecycleError : public Error
{
public:
    enum class Code {
        recreateFailed = -1,
        reloadFailed = -2,
        storeNotOpen = -3,
        notTheStoreFile = -4,
        filesBeingReplaced = -5,
        replacedSinceAsked = -6
    };

    // "Failed to recreate persistent store after destruction".
    [[nodiscard]] static StoreLifecycleError recreateFailed();
    // "Failed to reload persistent store".
    [[nodiscard]] static StoreLifecycleError reloadFailed();
    // "The local store is not open: " followed by why it failed to load.
    [[nodiscard]] static StoreLifecycleError storeNotOpen(const QString& loadFailure);
    // "Refusing to replace <path>: it is not the store's file (<store path>)".
    [[nodiscard]] static StoreLifecycleError notTheStoreFile(const QString& path, const QString& storePath);
    // "The local store is closed while its files are replaced from a backup."
    [[nodiscard]] static StoreLifecycleError filesBeingReplaced();
    // "The local store's files were replaced after this write was asked for."
    [[nodiscard]] static StoreLifecycleError replacedSinceAsked();

    [[nodiscard]] Code code() const { return Code(Error::code()); }

private:
    StoreLifecycleError(Code code, const QString& message);
};

} // namespace qm
