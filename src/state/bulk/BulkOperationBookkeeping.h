#pragma once

#include "models/BulkOperation.h"
#include "models/Email.h"
#include "models/EmailList.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

namespace qm {

struct ActionStates;
struct BulkActionResult;

// The pure steps of a bulk run: which messages a batch sends and how its
// outcome lands in the record. An id may stand more than once in a run (the
// same provider id in two accounts); every rule counts occurrences, so the
// record always holds each occurrence exactly once.
class BulkOperationBookkeeping
{
public:
    // How often each id stands in `ids`.
    [[nodiscard]] static QHash<QString, qsizetype> occurrences(const QStringList& ids);

    struct Selection
    {
        // In the order of the messages searched.
        QList<Email> emails;
        // Pending ids (occurrences) that found no message.
        qsizetype missingCount = 0;
    };

    // The messages whose id is pending, each id taken at most as often as it
    // is pending; with `accountIds` (UPPER-case UUID text), only messages of
    // those accounts.
    [[nodiscard]] static Selection selectPending(const BulkOperation& operation, const QList<Email>& emails,
                                                 const std::optional<QStringList>& accountIds = std::nullopt);
    [[nodiscard]] static Selection selectPending(const BulkOperation& operation, const EmailList& emails,
                                                 const std::optional<QStringList>& accountIds = std::nullopt);

    // Books one batch sent for every pending id: the messages the result
    // names unanswered stay so (or become so); every other id the result
    // names goes to the completed or the failed list, each once per pending
    // or unanswered occurrence (a name for nothing owed is ignored); an id
    // the result leaves out failed as well, so nothing stays pending. Stamps
    // `lastUpdatedDate`.
    [[nodiscard]] static BulkOperation bookResult(BulkOperation operation, const BulkActionResult& result,
                                                  const QDateTime& now);

    // Records a provider request about to go out to `accountId`, before it
    // is sent: the messages of the request before it (answered by now) that
    // did not succeed are pending again, and each of `ids` moves from the
    // pending list to `unansweredEmails` once per pending occurrence. Stamps
    // `lastUpdatedDate`.
    [[nodiscard]] static BulkOperation bookSending(BulkOperation operation, const QUuid& accountId,
                                                   const QStringList& ids, const QDateTime& now);

    // Books the successes of one answered request while the rest of the
    // batch is still under way: each reported id of `accountId` moves to the
    // completed list from `unansweredEmails`, or else from the pending list,
    // once per occurrence; everything else stays where it is. Stamps
    // `lastUpdatedDate`.
    [[nodiscard]] static BulkOperation bookSucceeded(BulkOperation operation, const QUuid& accountId,
                                                     const QStringList& succeeded, const QDateTime& now);

    // Books what the mailboxes said of the unanswered messages: those already
    // as the action leaves them are done, those not are pending again, those
    // without an answer stay unanswered. Stamps `lastUpdatedDate`.
    [[nodiscard]] static BulkOperation bookChecked(BulkOperation operation, const ActionStates& states,
                                                   const QDateTime& now);

    // The distinct accounts of the messages as UPPER-case UUID text, in
    // order of first appearance.
    [[nodiscard]] static QStringList accountIdsOf(const QList<Email>& emails);

private:
    template <typename Emails>
    [[nodiscard]] static Selection selectFrom(const BulkOperation& operation, const Emails& emails,
                                              const std::optional<QStringList>& accountIds);
};

} // namespace qm
