#include "services/store/StoreLifecycleError.h"

using namespace Qt::StringLiterals;

namespace qm {

StoreLifecycleError::StoreLifecycleError(Code code, const QString& message)
    : Error(u"DatabaseService"_s, int(code), message)
{
}

StoreLifecycleError StoreLifecycleError::recreateFailed()
{
    return StoreLifecycleError(Code::recreateFailed, u"Failed to recreate persistent store after destruction"_s);
}

StoreLifecycleError StoreLifecycleError::reloadFailed()
{
    return StoreLifecycleError(Code::reloadFailed, u"Failed to reload persistent store"_s);
}

StoreLifecycleError StoreLifecycleError::storeNotOpen(const QString& loadFailure)
{
    return StoreLifecycleError(Code::storeNotOpen, u"The local store is not open: "_s + loadFailure);
}

StoreLifecycleError StoreLifecycleError::notTheStoreFile(const QString& path, const QString& storePath)
{
    return StoreLifecycleError(Code::notTheStoreFile,
                               u"Refusing to replace %1: it is not the store's file (%2)"_s.arg(path, storePath));
}

StoreLifecycleError StoreLifecycleError::filesBeingReplaced()
{
    return StoreLifecycleError(Code::filesBeingReplaced,
                               u"The local store is closed while its files are replaced from a backup."_s);
}

StoreLifecycleError StoreLifecycleError::replacedSinceAsked()
{
    return StoreLifecycleError(Code::replacedSinceAsked,
                               u"The local store's files were replaced after this write was asked for."_s);
}

} // namespace qm
