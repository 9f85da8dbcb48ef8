#pragma once

#include "core/Clock.h"
#include "models/EmailKey.h"
#include "platform/CancelToken.h"
#include "state/sync/SyncEngine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace qm {

class AppState;
class DatabaseService;
class DurableCategoryWriteBack;
class LLMProvider;
class RefreshTokenPersistence;
class SystemStateMonitor;
struct CategorizationResult;
struct Email;
struct EmailAccount;

// Categorises the uncategorised mail that background sync and the history
// import brought in, one message at a time: the model's category and
// secondary labels reach the loaded message, the learning, the category
// cache and the stored row (those two columns only), and are then written
// back to the provider. Once a write-back of the batch has shown that an
// account's sign-in holds, that account's next write-backs run while the
// model is asked about the next message (one at a time, in order); the
// account's labels are listed once per batch, and each write-back goes by
// the provider names the message was fetched with rather than reading them
// again. A write-back waits out no rate limit: once the provider limits an
// account's requests, that write and the account's later ones in the batch
// stay among the pending writes for a later pass, and the batch goes on.
// Works only while the machine is fit for it.
//
// The user acts between any two awaits: each message is looked up again by
// (id, account) before the model is asked and again before anything is
// written, and one that is gone or was categorised meanwhile is left alone.
// A cloud call is reserved right before it is made and given back when it
// fails. Every call is one of the state's writing runs: a stopped run ends
// before its next message, its model call aborted, and stores no answer
// after that. The program's end (PendingWork) stops a batch the same way, and
// no batch starts after it: a call it aborts is no failure of the model's.
// Main thread only; destroying the object abandons a running batch (its model
// call is aborted) without writing anything more.
class BackgroundCategorisation : public QObject
{
    Q_OBJECT

public:
    static constexpr int cloudBatchSize = 200;
    static constexpr int localBatchSize = 100;
    static constexpr int maxBatches = 20;

    struct Services
    {
        // Every write-back goes through it.
        DurableCategoryWriteBack& writeBack;
        DatabaseService& database;
        RefreshTokenPersistence& refreshTokens;
        SystemStateMonitor& monitor;
        SyncEngineLookup engine;
        Clock clock;
    };

    BackgroundCategorisation(AppState& state, Services services, QObject* parent = nullptr);
    ~BackgroundCategorisation() override;

    // One batch of at most `maxEmails` uncategorised messages, newest first.
    // Returns how many were categorised. Never throws.
    [[nodiscard]] QCoro::Task<int> performBackgroundCategorization(int maxEmails);
    // Batch after batch until nothing is left, a batch gets nowhere, the
    // machine gets busy, the program ends or 20 batches have run; shows the remaining count as
    // the background status meanwhile. A message whose model call failed is
    // not asked again in the same call. Returns the total. Never throws.
    [[nodiscard]] QCoro::Task<int> categorizeAllUncategorizedEmails();
    // Writes the category write-backs still pending for each account again
    // (DurableCategoryWriteBack::retryPending), keeping renewed accounts.
    // Returns how many were written. Never throws.
    [[nodiscard]] QCoro::Task<int> retryPendingWriteBacks();

private:
    struct Batch;
    // `limited`: the provider limits the account's requests for now.
    enum class Step { categorised, failed, skipped, stop, limited };

    // Ends early once `stop` is cancelled.
    [[nodiscard]] QCoro::Task<int> runBatch(int maxEmails, std::shared_ptr<QSet<EmailKey>> failed, CancelToken stop);
    [[nodiscard]] QCoro::Task<Step> categorise(std::shared_ptr<Batch> batch, EmailKey key);
    // The write recorded as `revision`, ended by `stop`. Step::stop when
    // the account must sign in again, Step::limited when the provider
    // limits its requests (the write stays pending).
    [[nodiscard]] QCoro::Task<Step> writeBack(Email email, EmailAccount account, std::optional<qint64> revision,
                                              CancelToken stop);
    // The write-back, then the message counted, or the batch stopped.
    [[nodiscard]] QCoro::Task<Step> writeBackCounted(std::shared_ptr<Batch> batch, Email email, EmailAccount account,
                                                     std::optional<qint64> revision);
    // The message's write-back, at once or alongside the next model call;
    // none while its account's requests are limited.
    [[nodiscard]] QCoro::Task<Step> startWriteBack(std::shared_ptr<Batch> batch, Email email, EmailAccount account,
                                                   std::optional<qint64> revision);
    // Waits for the write-back running alongside the model, if any.
    [[nodiscard]] QCoro::Task<void> settleWriteBack(std::shared_ptr<Batch> batch);
    static void countCategorised(Batch& batch, const Email& email);
    [[nodiscard]] bool isMachineBusy(LLMProviderType type) const;
    [[nodiscard]] QList<EmailKey> uncategorised(qsizetype limit, const QSet<EmailKey>& excluded) const;
    // The answer reaches the loaded message, the learning and the cache;
    // false when the message is gone or was categorised.
    bool record(const EmailKey& key, const CategorizationResult& answer, Email& recorded);
    // The stored row takes the message's category and labels; when they are
    // to be written back, the record of that write is made in the same
    // transaction. The record's revision.
    std::optional<qint64> store(const Email& email, bool writesBack);

    AppState& m_state;
    Services m_services;
    CancelToken m_cancel;
};

} // namespace qm
