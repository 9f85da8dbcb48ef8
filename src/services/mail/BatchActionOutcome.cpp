#include "services/mail/BatchActionOutcome.h"

namespace qm {

void BatchActionOutcome::merge(const BatchActionOutcome& other)
{
    succeeded.append(other.succeeded);
    failed.append(other.failed);
    isAuthError = isAuthError || other.isAuthError;
    isNetworkError = isNetworkError || other.isNetworkError;
}

} // namespace qm
