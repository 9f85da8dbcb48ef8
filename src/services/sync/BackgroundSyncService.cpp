/*
 * Drives the background mail sync: three timed loops call handlers set from outside, and the
 * trigger methods run passes over a list of accounts. A pass asks once whether the local model
 * answers, then takes the accounts one after another through the gates (disabled, machine state,
 * model; back-off too in the incremental pass) and hands the work to the feed, reconciliation or
 * deep-sync helper. Those helpers share m_context and the per-account records in m_states.
 * Stopping the loops and stopping a pass are separate: stop() cancels the loops' token, while a
 * pass listens to its caller's token and the program's end.
 */
#include "services/sync/BackgroundSyncService.h"

#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "platform/CancellationError.h"
#include "platform/HttpClient.h"
#include "platform/PendingWork.h"
#include "services/security/KeychainService.h"

#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// One decimal for the log lines: 1234 ms gives "1.2".
QString seconds(const QDateTime& start, const QDateTime& end)
{
    return QString::number(double(start.msecsTo(end)) / 1000.0, 'f', 1);
}

void logLeftOut(const QString& pass, int leftOut)
{
    if (leftOut > 0)
        AppLogger::general().error(u"%1 left out %2 that could not be downloaded"_s, pub(pass),
                                   pub(countText(leftOut, u"email", u"emails")));
}

void logStopped(const QString& pass, qsizetype done, qsizetype total)
{
    AppLogger::general().info(u"%1 stopped after %2 of %3 accounts"_s, pub(pass), done, total);
}

// A pass's stop: cancelled by the caller's, and by the program's end, so
// that a pass the program's end cuts off stops as a cancelled one does.
class PassStop
{
public:
    // Either source cancels m_token, so a pass has to watch just one token. The object must live
    // as long as the pass, because it holds the registrations that do the forwarding.
    explicit PassStop(const CancelToken& stop)
        : m_onStop(stop.forwardTo(m_token))
        , m_onProgramEnd(PendingWork::token().forwardTo(m_token))
    {
    }

    [[nodiscard]] const CancelToken& token() const { return m_token; }

private:
    // Must stay declared before the registrations: members are initialised in this order, and both
    // registrations are built on the token.
    CancelToken m_token;
    CancelToken::Registration m_onStop;
    CancelToken::Registration m_onProgramEnd;
};

// Started without being awaited, so it takes its arguments by value to keep them alive in the
// coroutine frame, and it logs a failure here because no caller would see it.
QCoro::Task<void> reportRefresh(BackgroundSyncService::AccountCallback callback, EmailAccount account)
{
    try {
        QCoro::Task<void> reporting = callback(account);
        co_await reporting;
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Reporting refreshed tokens failed: %1"_s, pub(errorDescription(error)));
    }
}

// Runs detached like reportRefresh, but takes the keychain by reference, so the keychain has to
// outlive a save under way. A failure ends in the log and does not fail the sync that refreshed
// the token.
QCoro::Task<void> persistRefreshToken(KeychainService& keychain, QString operation, EmailAccount account)
{
    try {
        QCoro::Task<void> saving = keychain.saveTokenWithRetry(account.refreshToken.value_or(QString()), account.id,
                                                               TokenType::refreshToken, account.provider, 3);
        co_await saving;
        AppLogger::auth().info(u"%1: persisted refresh token for %2"_s, operation, pub(account.email));
    } catch (const std::exception& error) {
        AppLogger::auth().error(u"%1: failed to persist refresh token after retries: %2"_s, operation,
                                pub(errorDescription(error)));
    }
}

} // namespace

BackgroundSyncService::PassScope::PassScope(int& counter)
    : m_counter(counter)
{
    // Paired with the destructor, so the count drops again on each way out of a pass: normal end,
    // early return on a stop, or exception.
    ++m_counter;
}

BackgroundSyncService::PassScope::~PassScope()
{
    --m_counter;
}

// Delegates with default options, so both ways of building the service share one initialiser list.
BackgroundSyncService::BackgroundSyncService(BackgroundSyncConfig config, Services services)
    : BackgroundSyncService(std::move(config), services, Options())
{
}

// The members are built on one another: m_reconciliation keeps references to m_context and
// m_feeds, so those must be declared before it. The closure factory in the context captures
// `this`, so it must not be called once the service is gone. It looks up the refresh handler when
// called, which lets a handler set after construction still take effect.
BackgroundSyncService::BackgroundSyncService(BackgroundSyncConfig config, Services services, Options options)
    : m_config(std::move(config))
    , m_services(services)
    , m_clock(std::move(options.clock))
    , m_sleeper(std::move(options.sleeper))
    , m_timeZone(options.timeZone)
    , m_healthCheckTimeout(options.healthCheckTimeout)
    , m_monitor(services.network, options.machineRoot, m_clock)
    , m_states(services.settings, std::move(options.beforeStateSave))
    , m_context{services.mail,
                m_states,
                m_clock,
                m_timeZone,
                options.saveChunkSize,
                [this](const QString& operation) { return makeTokenPersistenceClosure(operation); },
                std::move(options.userCategories)}
    , m_feeds(m_context)
    , m_reconciliation(m_context, m_feeds, options.reconciliationListingCap)
    , m_deepSync(m_context)
    , m_statusChecks(m_context, m_monitor)
{
    AppLogger::general().info(u"BackgroundSyncService initialized"_s);
}

BackgroundSyncService::~BackgroundSyncService()
{
    // A loop that wakes later finds its token cancelled and ends without touching the destroyed
    // service.
    stop();
}

// ---- Lifecycle --------------------------------------------------------------

void BackgroundSyncService::start()
{
    if (!m_config.isEnabled) {
        AppLogger::general().info(u"Background sync disabled in config"_s);
        return;
    }
    if (m_isRunning) {
        AppLogger::general().info(u"Background sync already running"_s);
        return;
    }
    // Set before the loops start because a QCoro task runs at once up to its first suspension. An
    // incremental handler that calls start() again from inside must already find the service
    // running.
    m_isRunning = true;
    AppLogger::general().info(u"Starting background sync service"_s);
    // A cancelled token stays cancelled, so each start needs a new one. Loops of an earlier start
    // hold a copy of the old token and still end.
    m_loopsCancel = CancelToken();
    // The tasks are dropped on purpose and end through the token. Each loop gets its interval here
    // and keeps it, so a changed interval or multiplier reaches it only through a new start.
    for (const Loop loop : {Loop::incremental, Loop::fullReconciliation, Loop::deepSync})
        (void)runLoop(loop, loopIntervalSeconds(loop), m_loopsCancel);
}

void BackgroundSyncService::stop()
{
    if (!m_isRunning)
        return;
    m_isRunning = false;
    AppLogger::general().info(u"Stopping background sync service"_s);
    // Ends the waits and keeps the loops from going round again. A handler already running is not
    // given this token and finishes by itself.
    m_loopsCancel.cancel();
}

// The loops are stopped before the settings change, since they carry their old intervals.
// Restarting also means a new immediate incremental run. A service that was not running stays
// stopped, even if the new settings enable it.
void BackgroundSyncService::updateConfig(BackgroundSyncConfig config)
{
    const bool wasRunning = m_isRunning;
    stop();
    m_config = std::move(config);
    AppLogger::general().info(u"Background sync config updated"_s);
    if (wasRunning && m_config.isEnabled)
        start();
}

int BackgroundSyncService::loopIntervalSeconds(Loop loop) const
{
    int interval = 0;
    switch (loop) {
    case Loop::incremental:
        // Only this loop is stretched by the multiplier: 300 s times 1.5 gives 450 s, as long as
        // maxIntervalSeconds is not lower. int() drops a fraction of a second.
        interval =
            std::min(int(m_adaptiveIntervalMultiplier * m_config.incrementalIntervalSeconds), maxIntervalSeconds);
        break;
    case Loop::fullReconciliation:
        interval = m_config.fullReconciliationIntervalSeconds;
        break;
    case Loop::deepSync:
        interval = m_config.deepSyncIntervalSeconds;
        break;
    }
    // The lower bound is applied after the switch, so it covers the three loops alike, including a
    // zero or negative setting.
    if (interval >= minIntervalSeconds)
        return interval;
    // A shorter period (or none) would hammer the providers.
    AppLogger::general().info(u"Background sync interval of %1s is below %2s; using %2s"_s, interval,
                              minIntervalSeconds);
    return minIntervalSeconds;
}

// The token is taken by value so that it lives in the coroutine frame and can still be asked after
// the service is destroyed.
QCoro::Task<void> BackgroundSyncService::runLoop(Loop loop, int intervalSeconds, CancelToken cancel)
{
    // `this` is touched only while the token is not cancelled: the engine
    // cancels it before it goes.
    try {
        // Only the incremental loop runs at startup; the other two wait a full interval before
        // their first run.
        if (loop == Loop::incremental) {
            AppLogger::general().debug(u"Performing immediate incremental sync on startup"_s);
            co_await runCallback(loop);
        }
        while (!cancel.isCancelled()) {
            // The wait starts after the previous run has ended, so runs of one loop do not
            // overlap, and the real period is the interval plus the length of the run.
            QCoro::Task<void> waiting = m_sleeper.sleep(std::chrono::seconds(intervalSeconds), cancel);
            co_await waiting;
            // Needed between the wait and runCallback, which reads members: the service may have
            // been stopped or destroyed during the wait.
            if (cancel.isCancelled())
                break;
            switch (loop) {
            case Loop::incremental:
                AppLogger::general().debug(u"Incremental sync timer fired (interval: %1s)"_s, intervalSeconds);
                break;
            case Loop::fullReconciliation:
                AppLogger::general().debug(u"Full reconciliation timer fired"_s);
                break;
            case Loop::deepSync:
                AppLogger::general().debug(u"Deep sync timer fired"_s);
                break;
            }
            co_await runCallback(loop);
        }
    } catch (const CancellationError&) {
    }
}

QCoro::Task<void> BackgroundSyncService::runCallback(Loop loop)
{
    // The handler is looked up at each run, so one set after start() is used from the next run on.
    // Working on a copy keeps the running handler alive if the member is replaced meanwhile.
    Callback callback;
    switch (loop) {
    case Loop::incremental:
        callback = m_onIncrementalSync;
        break;
    case Loop::fullReconciliation:
        callback = m_onFullReconciliation;
        break;
    case Loop::deepSync:
        callback = m_onDeepSync;
        break;
    }
    if (!callback)
        co_return;
    // A held run is dropped, not queued; the loop tries again after its next interval.
    if (m_passesHeld) {
        AppLogger::general().info(u"Background sync run skipped while the store is being restored"_s);
        co_return;
    }
    try {
        QCoro::Task<void> running = callback();
        co_await running;
    } catch (const std::exception& error) {
        // One failed run must not end the loop.
        AppLogger::general().error(u"Background sync run failed: %1"_s, pub(errorDescription(error)));
    }
}

// ---- Ollama and tokens ----------------------------------------------------------

void BackgroundSyncService::setOllamaBaseURL(const QString& url)
{
    QString trimmed = url.trimmed();
    // Slashes are taken off both ends in loops, so several in a row go too. Without a trailing
    // slash, checkOllamaAvailable can append its path without doubling the separator.
    while (trimmed.startsWith(u'/'))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    m_ollamaBaseURL = trimmed;
}

// Answers false for each kind of failure, including a request that was cut off. That is why the
// passes check their stop token right after asking, before they read anything into the answer.
QCoro::Task<bool> BackgroundSyncService::checkOllamaAvailable()
{
    const QUrl base = QUrl::fromEncoded(m_ollamaBaseURL.toUtf8(), QUrl::StrictMode);
    // Text without a scheme or host can parse as a relative URL, so both are tested before a
    // request is sent.
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) {
        AppLogger::general().debug(u"Invalid Ollama URL: %1"_s, m_ollamaBaseURL);
        co_return false;
    }
    QUrl url = base;
    // Appending to the existing path keeps a prefix: a base path of "/base" asks "/base/api/tags".
    url.setPath(base.path() + u"/api/tags"_s);
    HttpRequest request = HttpRequest::get(url);
    request.timeout = m_healthCheckTimeout;
    int status = 0;
    try {
        const HttpResponse response = co_await m_services.http.send(request);
        status = response.status;
    } catch (const std::exception& error) {
        AppLogger::general().debug(u"Ollama health check failed: %1"_s, errorDescription(error));
        co_return false;
    }
    // Only 200 counts as available; any other status, even another success code, blocks the
    // accounts.
    co_return status == 200;
}

// The closure captures the keychain's address and a copy of the handler, not `this`. It can
// therefore be called after the service is gone as long as the keychain lives, but it does not see
// a handler set after its creation.
AccountUpdate BackgroundSyncService::makeTokenPersistenceClosure(const QString& operation) const
{
    KeychainService* keychain = &m_services.keychain;
    const AccountCallback onRefreshed = m_onAccountTokensRefreshed;
    return [keychain, onRefreshed, operation](const EmailAccount& account) {
        // Without a refresh token there is nothing to save, and the handler is not told either.
        if (!account.refreshToken)
            return;
        // Both jobs are started without waiting, so the sync goes on at once and a failing report
        // does not prevent the save.
        if (onRefreshed)
            (void)reportRefresh(onRefreshed, account);
        (void)persistRefreshToken(*keychain, operation, account);
    };
}

void BackgroundSyncService::storeRestored(const QDateTime& storeTakenAt)
{
    m_states.rewindTo(storeTakenAt);
}

void BackgroundSyncService::forgetAccount(const QUuid& accountId)
{
    // The key has to be the same UUID text that the passes build, or the record would not be
    // found.
    m_states.forget(json::uuidText(accountId));
}

// ---- Gates ------------------------------------------------------------------------

QCoro::Task<std::optional<bool>> BackgroundSyncService::localModelCheck(LLMProviderType type)
{
    // Three answers are possible: no value when no check applies (another provider, or the check
    // switched off), else true or false. The passes compare with `== false`, so no value lets the
    // accounts through.
    if (type != LLMProviderType::ollama || !m_config.checkOllamaAvailability)
        co_return std::nullopt;
    const bool available = co_await checkOllamaAvailable();
    co_return available;
}

std::optional<SkipReason> BackgroundSyncService::machineBlock(LLMProviderType type)
{
    // The address is passed on only for the Ollama provider; for others the monitor gets none.
    const std::optional<QString> ollamaURL = type == LLMProviderType::ollama ? std::optional(m_ollamaBaseURL)
                                                                             : std::nullopt;
    const auto reason = m_monitor.getSyncBlockReason(ollamaURL, m_config.machineLimits());
    if (!reason)
        return std::nullopt;
    return skipReasonFor(*reason);
}

bool BackgroundSyncService::isAccountDisabled(const QString& key) const
{
    // An account without a record counts as enabled.
    const auto state = m_states.find(key);
    return state && !state->isEnabled;
}

// Called after a successful reconciliation or deep sync. Besides the date it clears the error
// streak, so a success there also ends a back-off that was holding up the incremental pass.
void BackgroundSyncService::stampSuccess(const QString& key, bool deepSync)
{
    const QDateTime now = m_clock.now();
    m_states.update(key, [deepSync, &now](AccountSyncState& state) {
        if (deepSync)
            state.lastDeepSync = now;
        else
            state.lastFullSync = now;
        state.clearErrors();
    });
}

// ---- Incremental pass ---------------------------------------------------------------

QCoro::Task<MultiAccountSyncResult> BackgroundSyncService::triggerIncrementalSync(QList<EmailAccount> accounts,
                                                                                  LLMProviderType llmProviderType,
                                                                                  DatabaseService& database,
                                                                                  ProgressHandler onProgress,
                                                                                  CancelToken passStop)
{
    const PassScope scope(m_runningPasses);
    // Must stay a local of the coroutine, so that forwarding lasts until the pass returns.
    const PassStop ending(passStop);
    const CancelToken stop = ending.token();
    MultiAccountSyncResult pass;
    pass.startTime = m_clock.now();
    AppLogger::general().info(u"Starting incremental sync for %1 accounts"_s, accounts.size());
    // Asked once per pass and applied to each account, which saves a request, and a possible
    // timeout, per account.
    const std::optional<bool> ollamaAvailable = co_await localModelCheck(llmProviderType);
    if (ollamaAvailable == false)
        AppLogger::general().debug(u"Ollama not available via HTTP, skipping all accounts"_s);
    // A health check the program's end cut off says nothing of the model.
    if (stop.isCancelled()) {
        logStopped(u"Incremental sync"_s, 0, accounts.size());
        // A stopped pass returns what it has gathered, here nothing, and its endTime is not
        // assigned.
        co_return pass;
    }

    const int total = int(accounts.size());
    for (int i = 0; i < total; ++i) {
        const EmailAccount& account = accounts.at(i);
        const QString key = json::uuidText(account.id);
        if (stop.isCancelled()) {
            logStopped(u"Incremental sync"_s, i, total);
            co_return pass;
        }
        AppLogger::general().debug(u"Syncing account %1/%2: %3"_s, i + 1, total, pub(key));
        if (onProgress) {
            // Awaited, so the progress handler has finished before this account's sync begins. It
            // gets the zero-based index.
            QCoro::Task<void> reporting = onProgress(i, total, account.displayName);
            co_await reporting;
        }
        m_states.initialize(key);
        // Stays empty only when syncAccount was cancelled. Any other exception is thrown on and
        // ends the whole pass.
        std::optional<AccountSyncResult> synced;
        try {
            synced = co_await syncAccount(account, llmProviderType, database, ollamaAvailable, stop);
        } catch (const std::exception& error) {
            if (!isCancellation(error))
                throw;
        }
        if (!synced) {
            logStopped(u"Incremental sync"_s, i, total);
            co_return pass;
        }
        const AccountSyncResult& result = *synced;
        // Skipped and failed accounts are added too, so a pass that runs to its end has one result
        // per account.
        pass.results.append(result);
        if (result.success)
            AppLogger::general().debug(u"Account %1 synced: %2 emails"_s, pub(key), result.emailsFetched);
        else if (result.skippedReason)
            AppLogger::general().debug(u"Account %1 skipped: %2"_s, pub(key), enumToString(*result.skippedReason));
        else if (result.error)
            AppLogger::general().debug(u"Account %1 failed: %2"_s, pub(key), pub(*result.error));
    }
    pass.endTime = m_clock.now();
    AppLogger::general().info(
        u"Incremental sync complete: %1 succeeded, %2 failed, %3 skipped, %4 total emails in %5s"_s,
        pass.successCount(), pass.failureCount(), pass.skippedCount(), pass.totalEmailsFetched(),
        pub(seconds(pass.startTime, pass.endTime)));
    logLeftOut(u"Incremental sync"_s, pass.totalEmailsLeftOut());
    co_return pass;
}

// The gates run in a fixed order, and the first that applies gives the skip reason: a disabled
// account that is also in back-off reports disabled. Past the gates, the change feed is tried
// first and the date window is the fallback.
QCoro::Task<AccountSyncResult> BackgroundSyncService::syncAccount(EmailAccount account, LLMProviderType llmProviderType,
                                                                  DatabaseService& database,
                                                                  std::optional<bool> ollamaAvailable, CancelToken stop)
{
    const QString key = json::uuidText(account.id);
    const std::optional<AccountSyncState> record = m_states.find(key);
    if (record && !record->isEnabled) {
        AppLogger::general().debug(u"Account %1 sync disabled, skipping"_s, pub(key));
        co_return AccountSyncResult::skipped(key, SkipReason::disabled);
    }
    // The back-off counts only from the third failure in a row. After one or two, the account is
    // tried at the next pass; after three it waits 240 s, after four or more 300 s.
    if (record && record->consecutiveErrors >= 3 && !record->canRetryAfterError(m_clock.now())) {
        AppLogger::general().debug(u"Account %1 in backoff, skipping"_s, pub(key));
        co_return AccountSyncResult::skipped(key, SkipReason::backoff);
    }
    if (const auto blocked = machineBlock(llmProviderType)) {
        AppLogger::general().debug(u"Sync blocked for %1: %2"_s, pub(key), enumToString(*blocked));
        co_return AccountSyncResult::skipped(key, *blocked);
    }
    if (ollamaAvailable == false) {
        AppLogger::general().debug(u"Sync blocked for %1: Ollama not available via HTTP"_s, pub(key));
        co_return AccountSyncResult::skipped(key, SkipReason::ollamaNotRunning);
    }

    // Must come before the record is read below, or a feed just turned on again would still look
    // off in `state`. The earlier `record` copy is not used from here on.
    m_feeds.retryFeedAfterQuietPeriod(key);
    const AccountSyncState state = m_states.recordOrNew(key);
    // An enabled feed also needs a stored position to continue from. The sent-items link alone
    // does not count.
    const bool feedOn = state.deltaEnabled && (state.office365DeltaLink || state.gmailHistoryId);
    if (feedOn) {
        AppLogger::general().info(u"Attempting delta sync for %1"_s, pub(key));
        const AccountSyncResult delta = co_await m_feeds.syncWithDelta(account, database, stop);
        if (delta.success)
            co_return delta;
        AppLogger::general().info(u"Delta sync failed for %1, falling back to date-window sync"_s, pub(key));
    }
    // Reached when there was no feed to use or the feed attempt failed; `feedOn` tells the two
    // cases apart for the callee.
    const AccountSyncResult window = co_await m_feeds.syncWithDateWindow(account, database, feedOn, stop);
    co_return window;
}

// ---- Full reconciliation --------------------------------------------------------------

QCoro::Task<MultiAccountReconciliationResult> BackgroundSyncService::triggerFullReconciliation(
    QList<EmailAccount> accounts, LLMProviderType llmProviderType, DatabaseService& database, SyncTaskAccess tasks,
    CancelToken passStop)
{
    const PassScope scope(m_runningPasses);
    const PassStop ending(passStop);
    const CancelToken stop = ending.token();
    MultiAccountReconciliationResult pass;
    pass.startTime = m_clock.now();
    AppLogger::general().info(u"Starting full reconciliation for %1 accounts"_s, accounts.size());
    const std::optional<bool> ollamaAvailable = co_await localModelCheck(llmProviderType);
    if (ollamaAvailable == false)
        AppLogger::general().debug(u"Ollama not available via HTTP, skipping all reconciliation"_s);
    // A health check the program's end cut off says nothing of the model.
    if (stop.isCancelled()) {
        logStopped(u"Full reconciliation"_s, 0, accounts.size());
        co_return pass;
    }

    // Accounts held back by a gate are only logged and get no result here, unlike in the other two
    // passes. The count given to logStopped is therefore that of the accounts reconciled.
    for (const EmailAccount& account : std::as_const(accounts)) {
        const QString key = json::uuidText(account.id);
        if (stop.isCancelled()) {
            logStopped(u"Full reconciliation"_s, pass.results.size(), accounts.size());
            co_return pass;
        }
        if (isAccountDisabled(key)) {
            AppLogger::general().debug(u"Account %1 sync disabled, skipping reconciliation"_s, pub(key));
            continue;
        }
        if (machineBlock(llmProviderType)) {
            AppLogger::general().debug(u"Resources unavailable, skipping reconciliation for %1"_s, pub(key));
            continue;
        }
        if (ollamaAvailable == false) {
            AppLogger::general().debug(u"Reconciliation blocked for %1: Ollama not available via HTTP"_s, pub(key));
            continue;
        }
        // Empty after the try block means the reconciliation was cancelled; its failures come back
        // inside the result instead.
        std::optional<ReconciliationResult> reconciled;
        try {
            reconciled = co_await m_reconciliation.reconcile(account, database, tasks, stop);
        } catch (const std::exception& error) {
            if (!isCancellation(error))
                throw;
        }
        if (!reconciled) {
            logStopped(u"Full reconciliation"_s, pass.results.size(), accounts.size());
            co_return pass;
        }
        pass.results.append(*reconciled);
        // Only a success moves lastFullSync and clears the streak; a failed result leaves the
        // record as it is at this point.
        if (reconciled->success)
            stampSuccess(key, false);
    }
    pass.endTime = m_clock.now();
    AppLogger::general().info(
        u"Full reconciliation complete: %1 succeeded, %2 failed, %3 new emails, %4 deleted in %5s"_s,
        pass.successCount(), pass.failureCount(), pass.totalNew(), pass.totalDeleted(),
        pub(seconds(pass.startTime, pass.endTime)));
    logLeftOut(u"Full reconciliation"_s, pass.totalEmailsLeftOut());
    co_return pass;
}

// ---- Deep sync and purge ----------------------------------------------------------------

QCoro::Task<MultiAccountSyncResult> BackgroundSyncService::triggerDeepSync(QList<EmailAccount> accounts,
                                                                           LLMProviderType llmProviderType,
                                                                           DatabaseService& database, int daysBack,
                                                                           CancelToken passStop)
{
    const PassScope scope(m_runningPasses);
    const PassStop ending(passStop);
    const CancelToken stop = ending.token();
    MultiAccountSyncResult pass;
    pass.startTime = m_clock.now();
    AppLogger::general().info(u"Starting deep sync for %1 accounts (%2 days back)"_s, accounts.size(), daysBack);
    const std::optional<bool> ollamaAvailable = co_await localModelCheck(llmProviderType);
    if (ollamaAvailable == false)
        AppLogger::general().debug(u"Ollama not available via HTTP, skipping all deep sync"_s);
    // A health check the program's end cut off says nothing of the model.
    if (stop.isCancelled()) {
        logStopped(u"Deep sync"_s, 0, accounts.size());
        co_return pass;
    }
    // Taken after the health check and once for the pass, so each account is synced over the same
    // window.
    const QDateTime end = m_clock.now();
    // Days are counted in m_timeZone, so the start keeps the local time of day across a clock
    // change: 30 days before 10:00 is 10:00 there, even if that is not exactly 720 hours. Zero
    // days gives an empty window.
    const QDateTime start = end.toTimeZone(m_timeZone).addDays(-daysBack);

    for (const EmailAccount& account : std::as_const(accounts)) {
        const QString key = json::uuidText(account.id);
        if (stop.isCancelled()) {
            logStopped(u"Deep sync"_s, pass.results.size(), accounts.size());
            co_return pass;
        }
        if (isAccountDisabled(key)) {
            AppLogger::general().debug(u"Account %1 sync disabled, skipping deep sync"_s, pub(key));
            // Each skip is recorded, so the results' size equals the number of accounts dealt
            // with, and the stop messages can use it as progress.
            pass.results.append(AccountSyncResult::skipped(key, SkipReason::disabled));
            continue;
        }
        if (const auto blocked = machineBlock(llmProviderType)) {
            AppLogger::general().debug(u"Deep sync blocked for %1: %2"_s, pub(key), enumToString(*blocked));
            pass.results.append(AccountSyncResult::skipped(key, *blocked));
            continue;
        }
        if (ollamaAvailable == false) {
            AppLogger::general().debug(u"Deep sync blocked for %1: Ollama not available via HTTP"_s, pub(key));
            pass.results.append(AccountSyncResult::skipped(key, SkipReason::ollamaNotRunning));
            continue;
        }
        // As in the other passes, an empty value marks a cancelled account. The results of the
        // accounts before it are still returned.
        std::optional<AccountSyncResult> synced;
        try {
            synced = co_await m_deepSync.deepSyncAccount(account, start, end, database, stop);
        } catch (const std::exception& error) {
            if (!isCancellation(error))
                throw;
        }
        if (!synced) {
            logStopped(u"Deep sync"_s, pass.results.size(), accounts.size());
            co_return pass;
        }
        pass.results.append(*synced);
        // The flag selects lastDeepSync, so a deep sync does not pass for a full reconciliation in
        // the record.
        if (synced->success)
            stampSuccess(key, true);
    }
    pass.endTime = m_clock.now();
    AppLogger::general().info(u"Deep sync complete: %1 succeeded, %2 failed, %3 skipped, %4 emails in %5s"_s,
                              pass.successCount(), pass.failureCount(), pass.skippedCount(), pass.totalEmailsFetched(),
                              pub(seconds(pass.startTime, pass.endTime)));
    logLeftOut(u"Deep sync"_s, pass.totalEmailsLeftOut());
    co_return pass;
}

// Applies no account or machine gates and passes no stop token; it hands over the store and the
// task access and returns the helper's count.
QCoro::Task<int> BackgroundSyncService::purgeOldArchivedEmails(DatabaseService& database, SyncTaskAccess tasks)
{
    const int purged = co_await m_deepSync.purgeOldArchivedEmails(database, tasks);
    co_return purged;
}

// ---- Inbox-status checks ------------------------------------------------------------------

QCoro::Task<QList<StatusReconciliationResult>> BackgroundSyncService::performRecentEmailStatusCheck(
    QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload)
{
    // The current settings go along with each call, so a change made through updateConfig applies
    // from the next check. The gates of the sync passes are not applied at this level.
    const QList<StatusReconciliationResult> results =
        co_await m_statusChecks.performRecentEmailStatusCheck(accounts, database, reload, m_config);
    co_return results;
}

QCoro::Task<QList<StatusReconciliationResult>> BackgroundSyncService::performHistoricalWindowStatusCheck(
    QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload,
    QHash<QUuid, ImportProgress> importProgress)
{
    // Like the recent check, but it also hands over the import progress, keyed by UUID.
    const QList<StatusReconciliationResult> results = co_await m_statusChecks.performHistoricalWindowStatusCheck(
        accounts, database, reload, importProgress, m_config);
    co_return results;
}

QCoro::Task<QList<StatusReconciliationResult>> BackgroundSyncService::performStatusReconciliation(
    QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload)
{
    // Unlike the two checks above, this one passes no settings, so the configured batch sizes and
    // window length are not handed to it.
    const QList<StatusReconciliationResult> results =
        co_await m_statusChecks.performStatusReconciliation(accounts, database, reload);
    co_return results;
}

} // namespace qm
