#pragma once

#include "core/Clock.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailKey.h"
#include "models/FailingCategoryWrite.h"
#include "platform/CancelToken.h"
#include "services/mail/AccountCallbacks.h"
#include "services/store/PendingWriteBackStore.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

namespace qm {

class DatabaseService;
class EmailFetchService;

// The category write-back that no failure or restart loses. Every write is
// recorded in the store before the provider is asked, and the record goes
// only once every request of the write succeeded; whatever is still recorded
// is written again on a later pass, from what the store then holds for the
// message, until the mailbox carries it.
//
// Every caller of the write-back goes through one instance, which sees when
// two writes of the same message overlap: their requests may then reach the
// provider in any order, so neither clears the record and the next pass
// writes the newest decision once more. Main thread only.
//
// A pending write that fails again for a reason of its own (not the
// account's sign-in, network or rate limit) holds up no other, and is tried
// again less and less often: after 15 minutes, then four times longer each
// time, at most a day apart (a date set further ahead counts as due). From
// its `reportedAfter`-th failure in a row the user hears of it, after every
// pass and at start-up, for as long as the store holds it so
// (`failingWritesChanged`): what the user is told outlasts a restart, as the
// writes do.
class DurableCategoryWriteBack : public QObject
{
    Q_OBJECT

public:
    // How a retry pass over one account went.
    struct RetryResult
    {
        int written = 0;
        // Records still pending for the account afterwards.
        int pending = 0;
        // Of those, the ones that have failed `reportedAfter` times or more in a row.
        int failing = 0;
    };

    static constexpr int reportedAfter = 3;
    static constexpr std::chrono::minutes firstRetryDelay{15};
    static constexpr std::chrono::minutes longestRetryDelay{24 * 60};

    DurableCategoryWriteBack(EmailFetchService& fetch, DatabaseService& database, Clock clock = Clock::system(),
                             QObject* parent = nullptr);

    DurableCategoryWriteBack(const DurableCategoryWriteBack&) = delete;
    DurableCategoryWriteBack& operator=(const DurableCategoryWriteBack&) = delete;

    // Records the write (the category and the message's secondary labels),
    // then writes them with EmailFetchService::applyCategory, whose contract
    // holds: a failed secondary label is only logged, the other failures are
    // thrown unchanged. The record goes when every request succeeded; after
    // a failure or a missing label it stays for a later pass, unless the
    // provider answered that it no longer has the message (404). A record
    // the store refuses is logged and the write still made. The message's
    // `labels` at its `labelsVersion` stand for what its mailbox carries
    // (CategoryWriteBack::applyCategory). `stop` ends the write's waits and
    // its requests not yet sent, with CancellationError; the record stays.
    [[nodiscard]] QCoro::Task<void> applyCategory(Email email, QString category, EmailAccount account,
                                                  AccountUpdate onAccountUpdate, CancelToken stop = {});
    // Runs `storeRow`, the caller's write of the message's stored row, and
    // when `writesBack` records the write-back of the message's category and
    // secondary labels in the same transaction (so that no stopped program
    // leaves a stored decision its mailbox will never hear of). The record's
    // revision, for `applyRecorded`; none without a record. Throws the
    // store's errors, having kept neither.
    std::optional<qint64> keep(const Email& email, bool writesBack, const std::function<void()>& storeRow);
    // applyCategory of the message's own category, for a write `keep`
    // recorded: the record of `revision` goes once the write is complete;
    // without one, nothing is cleared. `stop` as for applyCategory.
    [[nodiscard]] QCoro::Task<void> applyRecorded(Email email, EmailAccount account, AccountUpdate onAccountUpdate,
                                                  std::optional<qint64> revision, CancelToken stop = {});

    // Writes each write recorded for the account again, oldest first, with
    // the category and labels the store holds for its message now, over the
    // names the stored message carries at its provider; a message with a
    // write under way, and one not due again yet, is left. A refused
    // sign-in, a lost network or a rate limit that outlasted its waits ends
    // the pass for the account; any other failure, or a write left
    // incomplete, only its message, which is counted and due later. Renewed
    // accounts reach `onAccountUpdate` and serve the writes after them. Once
    // `stop` is cancelled no further write starts, and the one under way
    // ends at its next wait or request. A write of a category that is none
    // of `userCategories` (the user deleted it) is dropped unwritten, so
    // that its name is not made again in the mailbox; without the names (or
    // with none), every write is made. Never throws.
    [[nodiscard]] QCoro::Task<RetryResult> retryPending(EmailAccount account, AccountUpdate onAccountUpdate,
                                                        CancelToken stop = {},
                                                        std::optional<QSet<QString>> userCategories = std::nullopt);

    // How long a write that has failed `failures` times in a row waits
    // before it is tried again.
    [[nodiscard]] static std::chrono::minutes retryDelay(int failures);
    // A pending write is due once its date has come, and also when its date
    // lies further ahead than the longest wait.
    [[nodiscard]] static bool isDue(const PendingWriteBackStore::Entry& entry, const QDateTime& now);

    [[nodiscard]] PendingWriteBackStore& store() { return m_store; }

    // Tells (failingWritesChanged) which of the account's pending writes the
    // store holds as failing `reportedAfter` times or more in a row: for the
    // writes a program before this one left failing. A store that cannot be
    // read tells nothing.
    void reportFailingWrites(const QUuid& accountId);

Q_SIGNALS:
    // After each retry pass over the account, and on reportFailingWrites:
    // its pending writes that have failed `reportedAfter` times or more in a
    // row, oldest first; empty for none.
    void failingWritesChanged(const QUuid& accountId, const QList<qm::FailingCategoryWrite>& writes);

private:
    // One write of one message as far as overlaps go.
    struct Flight
    {
        int running = 0;
        // Counts the writes that started while another of the message ran.
        quint64 overlaps = 0;
    };
    // How one pending write went: written, failed for a reason of its own,
    // failed for a reason the account's other writes would meet too, or
    // stopped.
    struct Tried
    {
        enum class Outcome { written, failed, endsTheAccount, stopped };
        Outcome outcome = Outcome::written;
        QString reason;
    };
    [[nodiscard]] QCoro::Task<Tried> retryOne(PendingWriteBackStore::Entry entry, EmailAccount account,
                                              AccountUpdate update, CancelToken stop);
    // Writes the message and clears the record of `revision` when the write
    // was complete and overlapped no other. True when it was complete;
    // rethrows the write's failure.
    [[nodiscard]] QCoro::Task<bool> write(Email email, QString category, EmailAccount account,
                                          AccountUpdate onAccountUpdate, std::optional<qint64> revision,
                                          CancelToken stop);
    [[nodiscard]] std::optional<qint64> record(const Email& email, const QString& category);
    // Records the writes of the account's stored messages whose labels of
    // the program's a Gmail listing found renamed since the last retry (of
    // `userCategories` when given).
    void recordRenamedLabels(const EmailAccount& account, const std::optional<QSet<QString>>& userCategories);
    // Takes out of `entries`, and out of the store, the writes of categories
    // the user deleted (none of `userCategories`), but for a message with a
    // write under way.
    void dropDeletedCategories(QList<PendingWriteBackStore::Entry>& entries, const QSet<QString>& userCategories);
    void clear(qint64 revision);
    // Counts a failed try of `entry`, which met `reason`.
    void countFailure(const PendingWriteBackStore::Entry& entry, const QString& reason);
    // Tells which of `pending`, the account's pending writes, are failing.
    void report(const QUuid& accountId, const QList<PendingWriteBackStore::Entry>& pending);

    EmailFetchService& m_fetch;
    PendingWriteBackStore m_store;
    Clock m_clock;
    QHash<EmailKey, Flight> m_flights;
    // What the last failed try of a pending write met, by message: the store
    // keeps only the count. It belongs to the record of `revision` alone, as
    // a newer record of the message starts afresh.
    struct Reason
    {
        qint64 revision = 0;
        QString text;
    };
    QHash<EmailKey, Reason> m_reasons;
};

} // namespace qm
