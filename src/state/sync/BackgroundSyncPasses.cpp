#include "state/sync/BackgroundSyncPasses.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/CountText.h"
#include "core/EnumTable.h"
#include "core/Error.h"
#include "core/FinishedTask.h"
#include "models/Email.h"
#include "platform/PendingWork.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/settings/Preferences.h"
#include "state/sync/BackgroundCategorisation.h"
#include "state/sync/ProgressiveImport.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qint64 replyWindowSeconds = 3600;

QString accountCountText(const QString& lead, qsizetype count)
{
    return lead + countText(count, u"account", u"accounts") + u"..."_s;
}

bool attemptedAny(const MultiAccountSyncResult& result)
{
    return std::any_of(result.results.cbegin(), result.results.cend(),
                       [](const AccountSyncResult& account) { return !account.skippedReason; });
}

template <typename Result>
QList<AuthErrorTriage::AccountError> accountErrors(const QList<Result>& results)
{
    QList<AuthErrorTriage::AccountError> errors;
    errors.reserve(results.size());
    for (const Result& result : results)
        errors.append({result.accountId, result.error, result.success});
    return errors;
}

// A pass over every message reads each from its own place in memory: with
// tens of thousands of messages that held the main thread for longer than
// a frame on every pass.
QCoro::Task<qsizetype> countUncategorised(EmailList emails)
{
    const auto count = [emails = std::move(emails)] {
        return qsizetype(std::count_if(emails.cbegin(), emails.cend(), [](const Email& email) {
            return !email.category || email.category->isEmpty();
        }));
    };
    QCoro::Task<qsizetype> counting = runInBackground(std::move(count));
    const qsizetype uncategorised = co_await counting;
    co_return uncategorised;
}

} // namespace

BackgroundSyncPasses::BackgroundSyncPasses(AppState& state, Services services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
{
}

SyncEngine* BackgroundSyncPasses::engine() const
{
    return m_services.engine ? m_services.engine() : nullptr;
}

SyncEngine::ProgressHandler BackgroundSyncPasses::progressHandler()
{
    return [self = QPointer<BackgroundSyncPasses>(this)](int index, int total, QString name) {
        if (self)
            self->m_state.processing()->setBackgroundSyncProgress(
                BackgroundSyncProgress{index, total, std::move(name)});
        return finishedTask();
    };
}

QCoro::Task<void> BackgroundSyncPasses::performIncrementalSync()
{
    const QPointer<BackgroundSyncPasses> self(this);
    const WritingRuns::Run run = m_state.processing()->writingRuns().start();
    // The program's end stops the pass as a restore does: no later step
    // starts, and what it cut off is no failure.
    const CancelToken programEnd = PendingWork::token();
    CancelToken stop;
    const CancelToken::Registration onStopped = run.token().forwardTo(stop);
    const CancelToken::Registration onProgramEnd = programEnd.forwardTo(stop);
    if (endsStopped(run, programEnd))
        co_return;
    const QList<EmailAccount> accounts = m_state.accounts()->accounts();
    const LLMProviderType type = m_state.preferences()->llmProviderType();
    if (accounts.isEmpty()) {
        AppLogger::general().debug(u"No active accounts for incremental sync"_s);
        co_return;
    }
    ProcessingState& processing = *m_state.processing();
    processing.setBackgroundSyncStatus(accountCountText(u"Syncing "_s, accounts.size()));
    processing.setLastSyncSkipInfo(std::nullopt);
    AppLogger::general().info(u"Performing incremental sync for %1 accounts"_s, accounts.size());

    std::optional<MultiAccountSyncResult> result;
    if (SyncEngine* const sync = engine()) {
        sync->setOllamaBaseURL(m_state.preferences()->ollamaBaseURL());
        result = co_await sync->triggerIncrementalSync(accounts, type, progressHandler(), stop);
        if (!self || endsStopped(run, programEnd))
            co_return;
    }
    // Before this pass writes anything back, so that only what earlier
    // passes left is written again.
    if (result && attemptedAny(*result)) {
        co_await m_services.categorisation.retryPendingWriteBacks();
        if (!self || endsStopped(run, programEnd))
            co_return;
    }
    const int newMail = result ? result->totalEmailsFetched() : 0;
    if (newMail > 0) {
        co_await reloadAndDetectReplies(newMail);
        if (!self || endsStopped(run, programEnd))
            co_return;
        co_await categoriseUncategorised();
        if (!self || endsStopped(run, programEnd))
            co_return;
    } else {
        QCoro::Task<qsizetype> counting = countUncategorised(m_state.mail()->emails());
        const qsizetype uncategorised = co_await counting;
        if (!self || endsStopped(run, programEnd))
            co_return;
        if (uncategorised > 0) {
            AppLogger::general().info(
                u"No new emails, but %1 uncategorized emails found - running catch-up categorization"_s,
                qint64(uncategorised));
            co_await categoriseUncategorised();
            if (!self || endsStopped(run, programEnd))
                co_return;
        }
    }
    if (result) {
        m_services.authErrorTriage.checkSyncResultsForAuthErrors(accountErrors(result->results), accounts);
        recordFailedAccounts(accountErrors(result->results));
        if (publishSkips(*result, accounts.size())) {
            if (SyncEngine* const sync = engine()) {
                co_await sync->performRecentEmailStatusCheck(accounts);
                if (!self || endsStopped(run, programEnd))
                    co_return;
            }
            processing.setImportHeldBy(std::nullopt);
            co_await m_services.progressiveImport.performAutoProgressiveImport(stop);
            if (!self || endsStopped(run, programEnd))
                co_return;
        } else {
            holdImport(processing.lastSyncSkipInfo());
        }
    } else {
        processing.setLastSyncSkipInfo(std::nullopt);
    }
    processing.setBackgroundSyncStatus(QString());
    processing.setBackgroundSyncProgress(std::nullopt);
}

bool BackgroundSyncPasses::endsStopped(const WritingRuns::Run& run, const CancelToken& programEnd)
{
    if (programEnd.isCancelled())
        AppLogger::general().info(u"Background sync pass stopped: the program is ending"_s);
    else if (run.isStopped())
        AppLogger::general().info(u"Background sync pass stopped: the store is being restored"_s);
    else
        return false;
    ProcessingState& processing = *m_state.processing();
    processing.setBackgroundSyncStatus(QString());
    processing.setBackgroundSyncProgress(std::nullopt);
    return true;
}

QCoro::Task<void> BackgroundSyncPasses::reloadAndDetectReplies(int newMail)
{
    const QPointer<BackgroundSyncPasses> self(this);
    MailState& mail = *m_state.mail();
    QSet<EmailKey> loadedBefore;
    loadedBefore.reserve(mail.emails().size());
    for (const Email& email : mail.emails())
        loadedBefore.insert(email.key());
    co_await mail.loadEmailsFromDatabase(true);
    if (!self)
        co_return;
    m_state.processing()->setLastBackgroundSync(m_services.clock.now());
    AppLogger::general().info(u"Background sync complete: refreshed UI with %1 new emails"_s, newMail);
    co_await m_services.newsletterScan.scanAndMergeNewsletterSenders();
    if (!self)
        co_return;
    detectReplies(loadedBefore);
}

void BackgroundSyncPasses::detectReplies(const QSet<EmailKey>& loadedBefore)
{
    // A reply may carry an old received date yet reach the store only now
    // (a provider that delivers late, a pass that was skipped for hours):
    // whatever the reload brought in is looked at, besides the last hour.
    const QDateTime cutOff = m_services.clock.now().addSecs(-replyWindowSeconds);
    const EmailList& loaded = m_state.mail()->emails();
    QList<Email> candidates;
    for (const Email& email : loaded) {
        if (email.receivedDate >= cutOff || !loadedBefore.contains(email.key()))
            candidates.append(email);
    }
    if (candidates.isEmpty())
        return;
    try {
        const QList<EmailTask> changed =
            m_services.taskService.checkForWaitingReplies(candidates, *m_state.tasks(), loaded);
        if (!changed.isEmpty())
            AppLogger::general().info(u"Detected replies for %1 waiting tasks"_s, changed.size());
    } catch (const std::exception& failure) {
        AppLogger::general().error(u"Failed to check for waiting replies: %1"_s, errorDescription(failure));
    }
}

QCoro::Task<void> BackgroundSyncPasses::categoriseUncategorised()
{
    const QPointer<BackgroundSyncPasses> self(this);
    const int categorised = co_await m_services.categorisation.categorizeAllUncategorizedEmails();
    // The model answers again: what a manual sync reported of it is over.
    if (self && categorised > 0)
        m_state.processing()->setModelProblem(std::nullopt);
}

void BackgroundSyncPasses::recordFailedAccounts(const QList<AuthErrorTriage::AccountError>& results)
{
    ProcessingState& processing = *m_state.processing();
    for (const AuthErrorTriage::AccountError& account : results) {
        const QUuid id = QUuid::fromString(account.accountId);
        if (account.succeeded)
            processing.clearSyncFailed(id);
        else if (account.error && AuthErrorTriage::classify(*account.error) == AuthErrorTriage::Verdict::none)
            processing.markSyncFailed(id);
    }
}

// Every account was left out, and the history import with them: without a
// word the import's progress would only look stuck.
void BackgroundSyncPasses::holdImport(const std::optional<SyncSkipInfo>& skipped)
{
    if (!skipped || m_services.progressiveImport.accountsNeedingProgressiveImport().isEmpty()) {
        m_state.processing()->setImportHeldBy(std::nullopt);
        return;
    }
    AppLogger::general().info(u"Auto-progressive import held: every account was skipped (%1)"_s,
                              pub(enumToString(skipped->primaryReason)));
    m_state.processing()->setImportHeldBy(skipped->primaryReason);
}

bool BackgroundSyncPasses::publishSkips(const MultiAccountSyncResult& result, qsizetype accountCount)
{
    int skipped = 0;
    std::optional<SkipReason> primary;
    for (const AccountSyncResult& account : result.results) {
        if (!account.skippedReason)
            continue;
        ++skipped;
        if (!primary)
            primary = account.skippedReason;
    }
    ProcessingState& processing = *m_state.processing();
    if (primary) {
        processing.setLastSyncSkipInfo(SyncSkipInfo{skipped, int(accountCount), *primary});
        AppLogger::general().info(u"Background sync skipped %1 of %2 accounts: %3"_s, skipped, qint64(accountCount),
                                  pub(enumToString(*primary)));
    } else {
        processing.setLastSyncSkipInfo(std::nullopt);
    }
    return skipped < result.results.size();
}

QCoro::Task<void> BackgroundSyncPasses::performFullReconciliation()
{
    const QPointer<BackgroundSyncPasses> self(this);
    const WritingRuns::Run run = m_state.processing()->writingRuns().start();
    // The program's end stops the pass as a restore does: no later step
    // starts, and what it cut off is no failure.
    const CancelToken programEnd = PendingWork::token();
    CancelToken stop;
    const CancelToken::Registration onStopped = run.token().forwardTo(stop);
    const CancelToken::Registration onProgramEnd = programEnd.forwardTo(stop);
    if (endsStopped(run, programEnd))
        co_return;
    const QList<EmailAccount> accounts = m_state.accounts()->accounts();
    const LLMProviderType type = m_state.preferences()->llmProviderType();
    if (accounts.isEmpty()) {
        AppLogger::general().debug(u"No active accounts for full reconciliation"_s);
        co_return;
    }
    ProcessingState& processing = *m_state.processing();
    processing.setBackgroundSyncStatus(accountCountText(u"Reconciling "_s, accounts.size()));
    AppLogger::general().info(u"Performing full reconciliation for %1 accounts"_s, accounts.size());
    std::optional<MultiAccountReconciliationResult> result;
    if (SyncEngine* const sync = engine()) {
        sync->setOllamaBaseURL(m_state.preferences()->ollamaBaseURL());
        result = co_await sync->triggerFullReconciliation(accounts, type, stop);
        if (!self || endsStopped(run, programEnd))
            co_return;
    }
    if (result) {
        const int added = result->totalNew();
        const int deleted = result->totalDeleted();
        if (added > 0 || deleted > 0) {
            co_await m_state.mail()->loadEmailsFromDatabase(true);
            if (!self || endsStopped(run, programEnd))
                co_return;
            processing.setLastBackgroundSync(m_services.clock.now());
            AppLogger::general().info(u"Reconciliation complete: +%1 new, -%2 deleted"_s, added, deleted);
        } else if (result->totalCategoriesTaken() > 0) {
            // Categories chosen in another client reach the loaded mail and
            // its cache, which would otherwise keep the old ones.
            co_await m_state.mail()->loadEmailsFromDatabase(true);
            if (!self || endsStopped(run, programEnd))
                co_return;
        }
        m_services.authErrorTriage.checkSyncResultsForAuthErrors(accountErrors(result->results), accounts);
        recordFailedAccounts(accountErrors(result->results));
    }
    processing.setBackgroundSyncStatus(u"Checking inbox status..."_s);
    if (SyncEngine* const sync = engine()) {
        const QList<StatusReconciliationResult> checked = co_await sync->performStatusReconciliation(accounts);
        if (!self || endsStopped(run, programEnd))
            co_return;
        int archived = 0;
        for (const StatusReconciliationResult& account : checked)
            archived += account.emailsArchived;
        if (archived > 0)
            AppLogger::general().info(u"Status reconciliation: %1 emails marked as archived"_s, archived);
    }
    if (SyncEngine* const sync = engine()) {
        co_await sync->performHistoricalWindowStatusCheck(accounts, m_state.preferences()->importProgress());
        if (!self || endsStopped(run, programEnd))
            co_return;
    }
    processing.setBackgroundSyncStatus(QString());
}

QCoro::Task<void> BackgroundSyncPasses::performDeepSync()
{
    const QPointer<BackgroundSyncPasses> self(this);
    const WritingRuns::Run run = m_state.processing()->writingRuns().start();
    // The program's end stops the pass as a restore does: no later step
    // starts, and what it cut off is no failure.
    const CancelToken programEnd = PendingWork::token();
    CancelToken stop;
    const CancelToken::Registration onStopped = run.token().forwardTo(stop);
    const CancelToken::Registration onProgramEnd = programEnd.forwardTo(stop);
    if (endsStopped(run, programEnd))
        co_return;
    const QList<EmailAccount> accounts = m_state.accounts()->accounts();
    const LLMProviderType type = m_state.preferences()->llmProviderType();
    if (accounts.isEmpty()) {
        AppLogger::general().debug(u"No active accounts for deep sync"_s);
        co_return;
    }
    ProcessingState& processing = *m_state.processing();
    processing.setBackgroundSyncStatus(accountCountText(u"Deep sync for "_s, accounts.size()));
    AppLogger::general().info(u"Performing deep sync for %1 accounts"_s, accounts.size());
    std::optional<MultiAccountSyncResult> result;
    if (SyncEngine* const sync = engine()) {
        sync->setOllamaBaseURL(m_state.preferences()->ollamaBaseURL());
        result = co_await sync->triggerDeepSync(accounts, type, deepSyncDaysBack, stop);
        if (!self || endsStopped(run, programEnd))
            co_return;
    }
    if (result) {
        const int fetched = result->totalEmailsFetched();
        if (fetched > 0) {
            co_await m_state.mail()->loadEmailsFromDatabase(true);
            if (!self || endsStopped(run, programEnd))
                co_return;
            processing.setLastBackgroundSync(m_services.clock.now());
            AppLogger::general().info(u"Deep sync complete: fetched %1 historical emails"_s, fetched);
        }
        m_services.authErrorTriage.checkSyncResultsForAuthErrors(accountErrors(result->results), accounts);
        recordFailedAccounts(accountErrors(result->results));
    }
    processing.setBackgroundSyncStatus(u"Cleaning up old archived emails..."_s);
    if (SyncEngine* const sync = engine()) {
        const int purged = co_await sync->purgeOldArchivedEmails();
        if (!self || endsStopped(run, programEnd))
            co_return;
        if (purged >= 1) {
            AppLogger::general().info(u"Purged %1 emails archived more than 30 days ago"_s, purged);
            co_await m_state.mail()->loadEmailsFromDatabase(true);
            if (!self)
                co_return;
        }
    }
    processing.setBackgroundSyncStatus(QString());
}

} // namespace qm
