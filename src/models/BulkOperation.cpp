#include "models/BulkOperation.h"

#include "core/CountText.h"
#include "core/UuidText.h"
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

// A message whose request was cut off is neither done nor left to do until
// its mailbox has been asked.
QString unconfirmed(const BulkOperation& operation)
{
    if (operation.unansweredEmails.isEmpty())
        return {};
    return u", "_s + numberText(operation.unansweredEmails.size()) + u" unconfirmed"_s;
}

} // namespace

QString BulkOperation::displayDescription() const
{
    return ofTotal(failedEmailIds.size() + pendingEmailIds.size(), *this) + u" to "_s + actionVerb(actionType)
           + unconfirmed(*this);
}

QString BulkOperation::doneDescription() const
{
    return ofTotal(completedEmailIds.size(), *this) + u" "_s + actionPastTense(actionType) + unconfirmed(*this);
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
    kept.unansweredEmails.removeIf(
        [&accountId](const EmailKey& key) { return json::uuidText(key.providerAccountId) == accountId; });
    return kept;
}

size_t qHash(const BulkOperation& o, size_t seed)
{
    return hashFields(seed, o.id, o.actionType, o.status, o.totalCount, o.completedEmailIds, o.failedEmailIds,
                      o.pendingEmailIds, o.unansweredEmails, o.accountIds, o.createdDate, o.lastUpdatedDate,
                      o.retryCount, o.lastError);
}

} // namespace qm
