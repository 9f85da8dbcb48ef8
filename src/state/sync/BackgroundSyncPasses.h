#pragma once

#include "core/Clock.h"
#include "models/EmailKey.h"
#include "state/WritingRuns.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/sync/SyncEngine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

namespace qm {

class AppState;
class BackgroundCategorisation;
class NewsletterSenderScan;
class ProgressiveImport;
class TaskService;
struct SyncSkipInfo;

// The work behind the sync engine's three timers. An incremental pass syncs
// every account, then makes the result visible and useful: reloads the mail
// when new mail came, refreshes the newsletter senders, looks for replies
// that waiting tasks expect, categorises what is uncategorised, prompts for
// sign-in on refused tokens, marks the accounts that failed otherwise,
// publishes which accounts were skipped and why (and, when that was every
// one, that the history import waits with them),
// writes again the category write-backs still pending, checks the inbox
// status of recent mail and imports the next chunk of history. A full reconciliation brings today's mail and the inbox
// status in step with the provider; a deep sync re-fetches the last 30 days and purges long-archived mail. Each pass
// publishes its status-bar text and clears it when it ends.
//
// Every engine call looks the engine up afresh and is skipped while there is
// none. Each pass is one of the state's writing runs: held, it does not
// start, and stopped, it ends at its next step; the program's end stops it
// the same way. Main thread only; an object destroyed during a pass ends the pass at
// its next await without touching the state again.
class BackgroundSyncPasses : public QObject
{
    Q_OBJECT

public:
    static constexpr int deepSyncDaysBack = 30;

    struct Services
    {
        TaskService& taskService;
        NewsletterSenderScan& newsletterScan;
        AuthErrorTriage& authErrorTriage;
        BackgroundCategorisation& categorisation;
        ProgressiveImport& progressiveImport;
        SyncEngineLookup engine;
        Clock clock;
    };

    BackgroundSyncPasses(AppState& state, Services services, QObject* parent = nullptr);

    // Each never throws.
    [[nodiscard]] QCoro::Task<void> performIncrementalSync();
    [[nodiscard]] QCoro::Task<void> performFullReconciliation();
    [[nodiscard]] QCoro::Task<void> performDeepSync();

private:
    [[nodiscard]] SyncEngine* engine() const;
    // A stopped run, or the program's end, ends the pass here: logged, its
    // status cleared. True then.
    bool endsStopped(const WritingRuns::Run& run, const CancelToken& programEnd);
    [[nodiscard]] QCoro::Task<void> reloadAndDetectReplies(int newMail);
    [[nodiscard]] QCoro::Task<void> categoriseUncategorised();
    void detectReplies(const QSet<EmailKey>& loadedBefore);
    // The skip summary of the results; true when any account was attempted.
    bool publishSkips(const MultiAccountSyncResult& result, qsizetype accountCount);
    // The pass skipped the history import with every account: tells why,
    // when an account still has history to import.
    void holdImport(const std::optional<SyncSkipInfo>& skipped);
    // Marks for the status bar each account that failed for another reason
    // than its sign-in or the network, and clears each that synced.
    void recordFailedAccounts(const QList<AuthErrorTriage::AccountError>& results);
    [[nodiscard]] SyncEngine::ProgressHandler progressHandler();

    AppState& m_state;
    Services m_services;
};

} // namespace qm
