#include "services/mail/BatchActionOutcome.h"

#include "platform/CancelToken.h"

namespace qm {

void BatchActionOutcome::merge(const BatchActionOutcome& other)
{
    succeeded.append(other.succeeded);
    failed.append(other.failed);
    unanswered.append(other.unanswered);
    isAuthError = isAuthError || other.isAuthError;
    isNetworkError = isNetworkError || other.isNetworkError;
}

bool BatchActionOutcome::failIfCancelled(const CancelToken& cancel, const QStringList& remaining,
                                         qsizetype unansweredCount)
{
    if (!cancel.isCancelled())
        return false;
    unanswered.append(remaining.first(unansweredCount));
    failed.append(remaining.sliced(unansweredCount));
    return true;
}

} // namespace qm
