#include "models/BulkOperation.h"

#include "models/RecordHash.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// The first attempt and at most three automatic retries.
constexpr int maximumAttempts = 4;

QString describe(qsizetype count, const BulkOperation& operation)
{
    return u"%1 of %2 emails to %3"_s.arg(QString::number(count), QString::number(operation.totalCount),
                                          enumToString(operation.actionType));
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
    return u"attempt %1 of %2"_s.arg(QString::number(retryCount + 1), QString::number(maximumAttempts));
}

size_t qHash(const BulkOperation& o, size_t seed)
{
    return hashFields(seed, o.id, o.actionType, o.status, o.totalCount, o.completedEmailIds, o.failedEmailIds,
                      o.pendingEmailIds, o.accountIds, o.createdDate, o.lastUpdatedDate, o.retryCount, o.lastError);
}

} // namespace qm
