#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"
#include "models/ImportProgress.h"
#include "platform/CancelToken.h"
#include "platform/Sleeper.h"
#include "platform/SystemStateMonitor.h"
#include "services/llm/LLMProviderType.h"
#include "services/mail/AccountCallbacks.h"
#include "services/sync/AccountFeedSync.h"
#include "services/sync/AccountReconciliation.h"
#include "services/sync/BackgroundSyncConfig.h"
#include "services/sync/DeepSyncAndPurge.h"
#include "services/sync/InboxStatusChecks.h"
#include "services/sync/MultiAccountReconciliationResult.h"
#include "services/sync/MultiAccountSyncResult.h"
#include "services/sync/SyncPassContext.h"
#include "services/sync/SyncStateTable.h"
#include "services/sync/SyncTaskAccess.h"

#include <QTimeZone>

#include <chrono>
#include <functional>

namespace qm {

class DatabaseService;
class EmailFetchService;
class HttpClient;
class KeychainService;
class NetworkMonitor;
class SettingsStore;

// The background sync engine. Three loops (incremental sync, full
// reconciliation, deep sync) each await the callback the application
// installed; the callbacks call back into the passes below with the current
// accounts. Each pass gates every account on its own record and on the
// machine's state, and keeps the per-account records, persisted under
// "backgroundSyncStates". Refreshed tokens met during engine work are saved
// to the keychain and reported.
//
// Main thread only: everything interleaves at `co_await`, as the passes of
// one actor would. Passes do not exclude each other; `isSyncing()` is true
// while any of them runs. Pass operations never throw, apart from a failure
// to persist the records (which stands for the program ending there). A
// pass whose `stop` is cancelled ends at its next wait or request (a rate
// limit's Retry-After included) and returns what it did for the accounts
// before; the account it was working on is left out and nothing of it is
// recorded. The program's end (PendingWork) stops a pass as its `stop` does.
class BackgroundSyncService
{
public:
    using Callback = std::function<QCoro::Task<void>()>;
    using AccountCallback = std::function<QCoro::Task<void>(EmailAccount)>;
    // (index from 0, number of accounts, the account's display name).
    using ProgressHandler = std::function<QCoro::Task<void>(int, int, QString)>;
    using ReloadEmails = InboxStatusChecks::ReloadEmails;

    static constexpr int maxIntervalSeconds = 1800;
    static constexpr int minIntervalSeconds = 60;
    static constexpr QStringView defaultOllamaBaseURL = u"http://127.0.0.1:11434";

    struct Options
    {
        Clock clock;
        // How the loops wait between runs.
        Sleeper sleeper;
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        std::chrono::milliseconds healthCheckTimeout = std::chrono::seconds(3);
        // Fetched messages per store transaction.
        int saveChunkSize = 200;
        // The most messages one reconciliation listing asks for.
        int reconciliationListingCap = AccountReconciliation::maxListing;
        // Where the machine-state probes read the kernel's files.
        QString machineRoot = QStringLiteral("/");
        SyncStateTable::BeforeSave beforeStateSave;
        // The user's categories now: a category of theirs that another
        // client sets on a message is taken into the store.
        std::function<QList<EmailCategory>()> userCategories;
    };

    struct Services
    {
        EmailFetchService& mail;
        KeychainService& keychain;
        HttpClient& http;
        SettingsStore& settings;
        NetworkMonitor& network;
    };

    BackgroundSyncService(BackgroundSyncConfig config, Services services);
    BackgroundSyncService(BackgroundSyncConfig config, Services services, Options options);
    ~BackgroundSyncService();

    BackgroundSyncService(const BackgroundSyncService&) = delete;
    BackgroundSyncService& operator=(const BackgroundSyncService&) = delete;

    // --- Lifecycle

    // Starts the three loops unless the configuration is off or they run:
    // the incremental callback runs at once, the others one interval later.
    void start();
    void stop();
    // Stops, takes the configuration, and starts again when it was running
    // and the new one is on.
    void updateConfig(BackgroundSyncConfig config);
    [[nodiscard]] const BackgroundSyncConfig& config() const { return m_config; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] bool isSyncing() const { return m_runningPasses > 0; }
    // While held, the loops skip their runs (a store being replaced must not
    // be synced into); passes already running go on to their end.
    void setPassesHeld(bool held) { m_passesHeld = held; }
    [[nodiscard]] bool arePassesHeld() const { return m_passesHeld; }

    void setOnIncrementalSync(Callback callback) { m_onIncrementalSync = std::move(callback); }
    void setOnFullReconciliation(Callback callback) { m_onFullReconciliation = std::move(callback); }
    void setOnDeepSync(Callback callback) { m_onDeepSync = std::move(callback); }
    void setOnAccountTokensRefreshed(AccountCallback callback) { m_onAccountTokensRefreshed = std::move(callback); }

    // Blanks, line breaks and slashes are trimmed from both ends.
    void setOllamaBaseURL(const QString& url);
    [[nodiscard]] const QString& ollamaBaseURL() const { return m_ollamaBaseURL; }
    // GET "<address>/api/tags" within the health-check time-out: true only
    // for an answer with status 200.
    [[nodiscard]] QCoro::Task<bool> checkOllamaAvailable();

    // The handler every provider call of an engine operation gets: a
    // renewed account with a refresh token has it saved to the keychain and
    // is reported to the tokens-refreshed callback, both without waiting.
    [[nodiscard]] AccountUpdate makeTokenPersistenceClosure(const QString& operation) const;

    [[nodiscard]] const SyncStateTable& syncStates() const { return m_states; }
    // The store was put back to how it was at `storeTakenAt`: the feeds
    // start again from a date window that reaches back before that moment.
    void storeRestored(const QDateTime& storeTakenAt);
    // The account is gone: so is its record.
    void forgetAccount(const QUuid& accountId);

    // --- Passes

    [[nodiscard]] QCoro::Task<MultiAccountSyncResult> triggerIncrementalSync(QList<EmailAccount> accounts,
                                                                             LLMProviderType llmProviderType,
                                                                             DatabaseService& database,
                                                                             ProgressHandler onProgress = {},
                                                                             CancelToken stop = {});
    [[nodiscard]] QCoro::Task<MultiAccountReconciliationResult> triggerFullReconciliation(
        QList<EmailAccount> accounts, LLMProviderType llmProviderType, DatabaseService& database, SyncTaskAccess tasks,
        CancelToken stop = {});
    [[nodiscard]] QCoro::Task<MultiAccountSyncResult> triggerDeepSync(QList<EmailAccount> accounts,
                                                                      LLMProviderType llmProviderType,
                                                                      DatabaseService& database, int daysBack,
                                                                      CancelToken stop = {});
    [[nodiscard]] QCoro::Task<int> purgeOldArchivedEmails(DatabaseService& database, SyncTaskAccess tasks);

    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performRecentEmailStatusCheck(
        QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload);
    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performHistoricalWindowStatusCheck(
        QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload,
        QHash<QUuid, ImportProgress> importProgress);
    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performStatusReconciliation(
        QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload);

private:
    enum class Loop { incremental, fullReconciliation, deepSync };

    // Counts a running pass for `isSyncing()` while it lives.
    class PassScope
    {
    public:
        explicit PassScope(int& counter);
        ~PassScope();
        PassScope(const PassScope&) = delete;
        PassScope& operator=(const PassScope&) = delete;

    private:
        int& m_counter;
    };

    [[nodiscard]] int loopIntervalSeconds(Loop loop) const;
    [[nodiscard]] QCoro::Task<void> runLoop(Loop loop, int intervalSeconds, CancelToken cancel);
    [[nodiscard]] QCoro::Task<void> runCallback(Loop loop);
    [[nodiscard]] QCoro::Task<std::optional<bool>> localModelCheck(LLMProviderType type);
    [[nodiscard]] std::optional<SkipReason> machineBlock(LLMProviderType type);
    [[nodiscard]] bool isAccountDisabled(const QString& key) const;
    [[nodiscard]] QCoro::Task<AccountSyncResult> syncAccount(EmailAccount account, LLMProviderType llmProviderType,
                                                             DatabaseService& database,
                                                             std::optional<bool> ollamaAvailable, CancelToken stop);
    void stampSuccess(const QString& key, bool deepSync);

    BackgroundSyncConfig m_config;
    Services m_services;
    Clock m_clock;
    Sleeper m_sleeper;
    QTimeZone m_timeZone;
    std::chrono::milliseconds m_healthCheckTimeout;
    SystemStateMonitor m_monitor;
    SyncStateTable m_states;
    SyncPassContext m_context;
    AccountFeedSync m_feeds;
    AccountReconciliation m_reconciliation;
    DeepSyncAndPurge m_deepSync;
    InboxStatusChecks m_statusChecks;
    QString m_ollamaBaseURL = defaultOllamaBaseURL.toString();
    int m_runningPasses = 0;
    bool m_isRunning = false;
    bool m_passesHeld = false;
    CancelToken m_loopsCancel;
    Callback m_onIncrementalSync;
    Callback m_onFullReconciliation;
    Callback m_onDeepSync;
    AccountCallback m_onAccountTokensRefreshed;
    double m_adaptiveIntervalMultiplier = 1.0;
};

} // namespace qm
