#pragma once

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailKey.h"
#include "platform/CancelToken.h"
#include "services/mail/AccountCallbacks.h"
#include "services/store/PendingWriteBackStore.h"

#include <QCoroTask>
#include <QHash>

#include <functional>
#include <memory>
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
class DurableCategoryWriteBack
{
public:
    // How a retry pass over one account went.
    struct RetryResult
    {
        int written = 0;
        // Records still pending for the account afterwards.
        int pending = 0;
    };

    DurableCategoryWriteBack(EmailFetchService& fetch, DatabaseService& database);

    DurableCategoryWriteBack(const DurableCategoryWriteBack&) = delete;
    DurableCategoryWriteBack& operator=(const DurableCategoryWriteBack&) = delete;

    // Records the write (the category and the message's secondary labels),
    // then writes them with EmailFetchService::applyCategory, whose contract
    // holds: a failed secondary label is only logged, the other failures are
    // thrown unchanged. The record goes when every request succeeded; after
    // a failure or a missing label it stays for a later pass, unless the
    // provider answered that it no longer has the message (404). A record
    // the store refuses is logged and the write still made.
    // `knownCategories`: the message's categories as a fetch has just read
    // them, which spares reading them again (CategoryWriteBack::applyCategory).
    // `stop` ends the write's waits and its requests not yet sent, with
    // CancellationError; the record stays.
    [[nodiscard]] QCoro::Task<void> applyCategory(Email email, QString category, EmailAccount account,
                                                  AccountUpdate onAccountUpdate,
                                                  std::optional<QStringList> knownCategories = std::nullopt,
                                                  CancelToken stop = {});
    // Runs `storeRow`, the caller's write of the message's stored row, and
    // when `writesBack` records the write-back of the message's category and
    // secondary labels in the same transaction (so that no stopped program
    // leaves a stored decision its mailbox will never hear of). The record's
    // revision, for `applyRecorded`; none without a record. Throws the
    // store's errors, having kept neither.
    std::optional<qint64> keep(const Email& email, bool writesBack, const std::function<void()>& storeRow);
    // applyCategory of the message's own category, for a write `keep`
    // recorded: the record of `revision` goes once the write is complete;
    // without one, nothing is cleared. `knownCategories` and `stop` as for
    // applyCategory.
    [[nodiscard]] QCoro::Task<void> applyRecorded(Email email, EmailAccount account, AccountUpdate onAccountUpdate,
                                                  std::optional<qint64> revision,
                                                  std::optional<QStringList> knownCategories = std::nullopt,
                                                  CancelToken stop = {});

    // Writes each write recorded for the account again, oldest first, with
    // the category and labels the store holds for its message now; a message
    // with a write under way is left to it. A refused sign-in, a lost
    // network or a rate limit that outlasted its waits ends the pass for the
    // account; any other failure only its message. Renewed accounts reach
    // `onAccountUpdate` and serve the writes after them. Once `stop` is
    // cancelled no further write starts, and the one under way ends at its
    // next wait or request. Never throws.
    [[nodiscard]] QCoro::Task<RetryResult> retryPending(EmailAccount account, AccountUpdate onAccountUpdate,
                                                        CancelToken stop = {});

    [[nodiscard]] PendingWriteBackStore& store() { return m_store; }

    // Keeps each account's label or master-category list while the handle
    // lives (CategoryWriteBack::keepProviderLists): for a pass of write-backs.
    [[nodiscard]] std::shared_ptr<void> keepLabelLists() const;

private:
    // One write of one message as far as overlaps go.
    struct Flight
    {
        int running = 0;
        // Counts the writes that started while another of the message ran.
        quint64 overlaps = 0;
    };
    // Writes the message and clears the record of `revision` when the write
    // was complete and overlapped no other. True when it was complete;
    // rethrows the write's failure.
    [[nodiscard]] QCoro::Task<bool> write(Email email, QString category, EmailAccount account,
                                          AccountUpdate onAccountUpdate, std::optional<qint64> revision,
                                          std::optional<QStringList> knownCategories, CancelToken stop);
    [[nodiscard]] std::optional<qint64> record(const Email& email, const QString& category);
    void clear(qint64 revision);

    EmailFetchService& m_fetch;
    PendingWriteBackStore m_store;
    QHash<EmailKey, Flight> m_flights;
};

} // namespace qm
