#include "models/BulkOperation.h"

#include "core/CountText.h"
#include "models/RecordHash.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// The first attempt and at most three automatic retries.
constexpr int maximumAttempts = 4;

QString describe(qsizetype count, const BulkOperation& operation)
{
    return numberText(count) + u" of "_s + countText(operation.totalCount, u"email", u"emails") + u" to "_s
           + enumToString(operation.actionType);
}

} // namespace

QString BulkOperation::displayDescription() const
{
    return describe(failedEmailIds.size() + pendingEmailIds.size(), *this);
}

QString BulkOperation::doneDescription() const
{
    return describe(completedEmailIds.size(), *this);
}

std::optional<QString> BulkOperation::retryStatusDescription() const
{
    if (retryCount < 1)
        return std::nullopt;
    return u"attempt "_s + numberText(retryCount + 1) + u" of "_s + numberText(maximumAttempts);
}

size_t qHash(const BulkOperation& o, size_t seed)
{
    return hashFields(seed, o.id, o.actionType, o.status, o.totalCount, o.completedEmailIds, o.failedEmailIds,
                      o.pendingEmailIds, o.accountIds, o.createdDate, o.lastUpdatedDate, o.retryCount, o.lastError);
}

} // namespace qm
