#pragma once

#include "core/EnumTable.h"
#include "models/BulkEmailAction.h"
#include "models/EmailKey.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qm {

// Where a bulk run stands; the raw text is the case name.
enum class BulkOperationStatus { pending, inProgress, completed, partiallyFailed, failed };

template <>
struct EnumTraits<BulkOperationStatus>
{
    static constexpr std::array entries{
        EnumEntry<BulkOperationStatus>{BulkOperationStatus::pending, u"pending"},
        EnumEntry<BulkOperationStatus>{BulkOperationStatus::inProgress, u"inProgress"},
        EnumEntry<BulkOperationStatus>{BulkOperationStatus::completed, u"completed"},
        EnumEntry<BulkOperationStatus>{BulkOperationStatus::partiallyFailed, u"partiallyFailed"},
        EnumEntry<BulkOperationStatus>{BulkOperationStatus::failed, u"failed"},
    };
};

// completed and failed: cleared from the history and by the store's clean-up.
[[nodiscard]] constexpr bool isTerminal(BulkOperationStatus status)
{
    return status == BulkOperationStatus::completed || status == BulkOperationStatus::failed;
}

// pending, inProgress and partiallyFailed: offered again at every launch.
[[nodiscard]] constexpr bool isIncomplete(BulkOperationStatus status)
{
    return !isTerminal(status);
}

// One persisted, resumable run of a bulk mailbox action, identified by `id`.
// Each message of the run stands in exactly one of the three id lists or
// among `unansweredEmails`.
struct BulkOperation
{
    // The last errors of a run cut off before its end: by the program's end,
    // or by its caller.
    static constexpr QStringView interruptedByQuitText = u"Interrupted by app quit";
    static constexpr QStringView interruptedText = u"Interrupted";

    QUuid id;
    BulkEmailAction actionType = BulkEmailAction::archive;
    BulkOperationStatus status = BulkOperationStatus::pending;
    // The number of messages the run started with.
    qint32 totalCount = 0;
    // Provider message ids, in the order results came in.
    QStringList completedEmailIds;
    QStringList failedEmailIds;
    QStringList pendingEmailIds;
    // The messages of a provider request that went out and whose answer
    // never came (a quit, a kill or a cancel cut it off), with their
    // accounts: neither done nor failed until their mailbox is asked. At most
    // one request's worth while the run goes on: each request is recorded
    // here before it is sent.
    QList<EmailKey> unansweredEmails;
    // The distinct owning accounts as UPPER-case UUID text.
    QStringList accountIds;
    QDateTime createdDate;
    QDateTime lastUpdatedDate;
    // Automatic retries used in the current run, 0 to 3.
    qint16 retryCount = 0;
    std::optional<QString> lastError;

    // "10 of 50 emails to archive": messages known not yet done, the total,
    // and the action in words ("3 of 10 emails to mark read"), then how many
    // are unconfirmed, when some are ("6 of 132 emails to mark read, 20
    // unconfirmed").
    [[nodiscard]] QString displayDescription() const;
    // "40 of 50 emails archived": the messages done over every attempt and
    // resume of the run, the total, and the action done in words ("7 of 10
    // emails marked read"), then the unconfirmed ones as above.
    [[nodiscard]] QString doneDescription() const;
    // Offered for resume after it was cut off before its end, rather than
    // after failures.
    [[nodiscard]] bool wasInterrupted() const;
    // "attempt 2 of 4" once a retry has been used; none before.
    [[nodiscard]] std::optional<QString> retryStatusDescription() const;
    // The run as it stands once an account (UPPER-case UUID text) is gone:
    // without that account or its unanswered messages, or none when it was
    // the run's only one.
    [[nodiscard]] std::optional<BulkOperation> withoutAccount(const QString& accountId) const;

    friend bool operator==(const BulkOperation&, const BulkOperation&) = default;
};

[[nodiscard]] size_t qHash(const BulkOperation& operation, size_t seed = 0);

} // namespace qm
