#include "state/bulk/BulkOperationBookkeeping.h"

#include "core/UuidText.h"
#include "services/mail/ActionStates.h"
#include "services/mail/BulkActionResult.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <type_traits>

namespace qm {

namespace {

// Moves the reported ids that are still owed into `booked`, counting each
// against `owed`.
void takeReported(const QStringList& reported, QHash<QString, qsizetype>& owed, QStringList& booked)
{
    for (const QString& id : reported) {
        const auto it = owed.find(id);
        if (it == owed.end() || *it == 0)
            continue;
        --*it;
        booked.append(id);
    }
}

// Takes one occurrence of `key` out of `keys`; false when there is none.
bool takeKey(QList<EmailKey>& keys, const EmailKey& key)
{
    const qsizetype at = keys.indexOf(key);
    if (at < 0)
        return false;
    keys.removeAt(at);
    return true;
}

// Takes one occurrence of each of `ids` out of `pending`, keeping the order
// of the rest, and returns those found in the order of `ids`. A request's ids
// usually lead the list, in order, and then leave it without a pass over the
// rest.
QStringList takePending(QStringList& pending, const QStringList& ids)
{
    if (pending.size() >= ids.size() && std::equal(ids.cbegin(), ids.cend(), pending.cbegin())) {
        pending.remove(0, ids.size());
        return ids;
    }
    const QHash<QString, qsizetype> wanted = BulkOperationBookkeeping::occurrences(ids);
    QHash<QString, qsizetype> owed = wanted;
    pending.removeIf([&owed](const QString& id) {
        const auto it = owed.find(id);
        if (it == owed.end() || *it == 0)
            return false;
        --*it;
        return true;
    });
    QStringList taken;
    for (const QString& id : ids) {
        qsizetype& left = owed[id];
        if (left < wanted.value(id)) {
            ++left;
            taken.append(id);
        }
    }
    return taken;
}

// The unanswered messages back among the pending ids.
void returnUnanswered(BulkOperation& operation)
{
    for (const EmailKey& key : std::as_const(operation.unansweredEmails))
        operation.pendingEmailIds.append(key.id);
    operation.unansweredEmails.clear();
}

} // namespace

QHash<QString, qsizetype> BulkOperationBookkeeping::occurrences(const QStringList& ids)
{
    QHash<QString, qsizetype> counts;
    counts.reserve(ids.size());
    for (const QString& id : ids)
        ++counts[id];
    return counts;
}

BulkOperationBookkeeping::Selection BulkOperationBookkeeping::selectPending(
    const BulkOperation& operation, const QList<Email>& emails, const std::optional<QStringList>& accountIds)
{
    return selectFrom(operation, emails, accountIds);
}

BulkOperationBookkeeping::Selection BulkOperationBookkeeping::selectPending(
    const BulkOperation& operation, const EmailList& emails, const std::optional<QStringList>& accountIds)
{
    return selectFrom(operation, emails, accountIds);
}

template <typename Emails>
BulkOperationBookkeeping::Selection BulkOperationBookkeeping::selectFrom(const BulkOperation& operation,
                                                                         const Emails& emails,
                                                                         const std::optional<QStringList>& accountIds)
{
    QHash<QString, qsizetype> owed = occurrences(operation.pendingEmailIds);
    QSet<QUuid> accounts;
    if (accountIds) {
        for (const QString& text : *accountIds) {
            if (const std::optional<QUuid> id = json::parseUuid(text))
                accounts.insert(*id);
        }
    }
    QList<qsizetype> taken;
    taken.reserve(std::min(operation.pendingEmailIds.size(), emails.size()));
    for (qsizetype at = 0; at < emails.size(); ++at) {
        const Email& email = emails.at(at);
        const auto it = owed.find(email.id);
        if (it == owed.end() || *it == 0)
            continue;
        if (accountIds && !accounts.contains(email.providerAccountId))
            continue;
        --*it;
        taken.append(at);
    }
    Selection selection;
    selection.missingCount = operation.pendingEmailIds.size() - taken.size();
    // A run's first batch takes every message it was given: they are shared
    // rather than copied, which for a thousand messages holds the main
    // thread for milliseconds.
    if constexpr (std::is_same_v<Emails, QList<Email>>) {
        if (taken.size() == emails.size()) {
            selection.emails = emails;
            return selection;
        }
    }
    selection.emails.reserve(taken.size());
    for (const qsizetype at : std::as_const(taken))
        selection.emails.append(emails.at(at));
    return selection;
}

BulkOperation BulkOperationBookkeeping::bookResult(BulkOperation operation, const BulkActionResult& result,
                                                   const QDateTime& now)
{
    QList<EmailKey> stillUnanswered;
    for (const EmailKey& key : result.unansweredEmails) {
        if (takeKey(operation.unansweredEmails, key) || !takePending(operation.pendingEmailIds, {key.id}).isEmpty())
            stillUnanswered.append(key);
    }
    returnUnanswered(operation);
    operation.unansweredEmails = stillUnanswered;
    QHash<QString, qsizetype> owed = occurrences(operation.pendingEmailIds);
    takeReported(result.successfulEmailIds, owed, operation.completedEmailIds);
    takeReported(result.failedEmailIds, owed, operation.failedEmailIds);
    // What is still owed was sent and never answered for.
    for (const QString& id : std::as_const(operation.pendingEmailIds)) {
        qsizetype& left = owed[id];
        if (left == 0)
            continue;
        --left;
        operation.failedEmailIds.append(id);
    }
    operation.pendingEmailIds.clear();
    operation.lastUpdatedDate = now;
    return operation;
}

BulkOperation BulkOperationBookkeeping::bookSending(BulkOperation operation, const QUuid& accountId,
                                                    const QStringList& ids, const QDateTime& now)
{
    returnUnanswered(operation);
    for (const QString& id : takePending(operation.pendingEmailIds, ids))
        operation.unansweredEmails.append(EmailKey{id, accountId});
    operation.lastUpdatedDate = now;
    return operation;
}

BulkOperation BulkOperationBookkeeping::bookSucceeded(BulkOperation operation, const QUuid& accountId,
                                                      const QStringList& succeeded, const QDateTime& now)
{
    QStringList notSent;
    for (const QString& id : succeeded) {
        if (takeKey(operation.unansweredEmails, EmailKey{id, accountId}))
            operation.completedEmailIds.append(id);
        else
            notSent.append(id);
    }
    operation.completedEmailIds.append(takePending(operation.pendingEmailIds, notSent));
    operation.lastUpdatedDate = now;
    return operation;
}

BulkOperation BulkOperationBookkeeping::bookChecked(BulkOperation operation, const ActionStates& states,
                                                    const QDateTime& now)
{
    for (const EmailKey& key : states.applied) {
        if (takeKey(operation.unansweredEmails, key))
            operation.completedEmailIds.append(key.id);
    }
    for (const EmailKey& key : states.notApplied) {
        if (takeKey(operation.unansweredEmails, key))
            operation.pendingEmailIds.append(key.id);
    }
    operation.lastUpdatedDate = now;
    return operation;
}

QStringList BulkOperationBookkeeping::accountIdsOf(const QList<Email>& emails)
{
    QStringList ids;
    QSet<QUuid> seen;
    for (const Email& email : emails) {
        if (seen.contains(email.providerAccountId))
            continue;
        seen.insert(email.providerAccountId);
        ids.append(json::uuidText(email.providerAccountId));
    }
    return ids;
}

} // namespace qm
