#include "services/mail/BatchActionOutcome.h"

#include "platform/CancelToken.h"

namespace qm {

void BatchActionOutcome::merge(const BatchActionOutcome& other)
{
    succeeded.append(other.succeeded);
    failed.append(other.failed);
    isAuthError = isAuthError || other.isAuthError;
    isNetworkError = isNetworkError || other.isNetworkError;
}

bool BatchActionOutcome::failIfCancelled(const CancelToken& cancel, const QStringList& remaining)
{
    if (!cancel.isCancelled())
        return false;
    failed.append(remaining);
    return true;
}

} // namespace qm
