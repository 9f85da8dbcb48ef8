#include "models/BulkOperation.h"

#include "core/CountText.h"
#include "models/RecordHash.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// The first attempt and at most three automatic retries.
constexpr int maximumAttempts = 4;

QString ofTotal(qsizetype count, const BulkOperation& operation)
{
    return numberText(count) + u" of "_s + countText(operation.totalCount, u"email", u"emails");
}

} // namespace

QString BulkOperation::displayDescription() const
{
    return ofTotal(failedEmailIds.size() + pendingEmailIds.size(), *this) + u" to "_s + actionVerb(actionType);
}

QString BulkOperation::doneDescription() const
{
    return ofTotal(completedEmailIds.size(), *this) + u" "_s + actionPastTense(actionType);
}

bool BulkOperation::wasInterrupted() const
{
    return status == BulkOperationStatus::partiallyFailed
           && (lastError == interruptedByQuitText || lastError == interruptedText);
}

std::optional<QString> BulkOperation::retryStatusDescription() const
{
    if (retryCount < 1)
        return std::nullopt;
    return u"attempt "_s + numberText(retryCount + 1) + u" of "_s + numberText(maximumAttempts);
}

std::optional<BulkOperation> BulkOperation::withoutAccount(const QString& accountId) const
{
    BulkOperation kept = *this;
    kept.accountIds.removeAll(accountId);
    if (kept.accountIds.isEmpty())
        return std::nullopt;
    return kept;
}

size_t qHash(const BulkOperation& o, size_t seed)
{
    return hashFields(seed, o.id, o.actionType, o.status, o.totalCount, o.completedEmailIds, o.failedEmailIds,
                      o.pendingEmailIds, o.accountIds, o.createdDate, o.lastUpdatedDate, o.retryCount, o.lastError);
}

} // namespace qm
