/*
 * Stands in for the sync engine with answers set in advance by the test. Each pass method notes
 * its arguments, waits in `record`, and then returns the matching result field. `record` holds the
 * shared part: it logs the call, defers the answer to the event loop and applies a hold if one is
 * set.
 */
#include "sync/ScriptedSyncEngine.h"

#include <QCoroTimer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qm::test {

// Logged directly and not through `record`, so it neither waits nor uses up a hold, and adds
// nothing to `accountsSeen`.
void ScriptedSyncEngine::setOllamaBaseURL(const QString& url)
{
    calls.append(u"ollama "_s + url);
}

QCoro::Task<void> ScriptedSyncEngine::record(QString call, QList<EmailAccount> accounts)
{
    // Logged before the first suspension, so a test sees the call as soon as it is made, even
    // while the answer is held.
    calls.append(call);
    accountsSeen.append(accounts);
    // Every answer comes on a later turn of the event loop, as a real one would.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    // Taking the flag means a single call is held and later ones pass. It is read after the first
    // timer turn, so a hold set just after the call began still catches it.
    if (std::exchange(m_hold, false)) {
        while (!m_released) {
            timer.start(5);
            co_await timer;
        }
        // Cleared so that the next hold waits again. A `release()` that comes before the held call
        // gets here stays set and lets that call straight through.
        m_released = false;
    }
}

QCoro::Task<MultiAccountSyncResult> ScriptedSyncEngine::triggerIncrementalSync(QList<EmailAccount> accounts,
                                                                               LLMProviderType type,
                                                                               ProgressHandler onProgress, CancelToken)
{
    providerTypes.append(type);
    co_await record(u"incremental"_s, accounts);
    // Progress is awaited one account at a time, with an index from 0: two accounts give (0, 2)
    // and then (1, 2).
    for (int index = 0; index < accounts.size(); ++index) {
        const EmailAccount& account = accounts.at(index);
        const QString name = account.displayName.isEmpty() ? account.email : account.displayName;
        co_await onProgress(index, int(accounts.size()), name);
    }
    // Runs after the last progress report. The result is read afterwards, so the hook may still
    // change it.
    if (beforeIncrementalAnswer)
        beforeIncrementalAnswer();
    co_return incrementalResult;
}

// The three status checks share `statusResults`; only the name in `calls` tells them apart.
QCoro::Task<QList<StatusReconciliationResult>> ScriptedSyncEngine::performRecentEmailStatusCheck(
    QList<EmailAccount> accounts)
{
    co_await record(u"recentStatus"_s, accounts);
    co_return statusResults;
}

QCoro::Task<MultiAccountReconciliationResult> ScriptedSyncEngine::triggerFullReconciliation(
    QList<EmailAccount> accounts, LLMProviderType type, CancelToken)
{
    providerTypes.append(type);
    co_await record(u"reconcile"_s, accounts);
    co_return reconciliationResult;
}

QCoro::Task<QList<StatusReconciliationResult>> ScriptedSyncEngine::performStatusReconciliation(
    QList<EmailAccount> accounts)
{
    co_await record(u"statusReconciliation"_s, accounts);
    co_return statusResults;
}

QCoro::Task<QList<StatusReconciliationResult>> ScriptedSyncEngine::performHistoricalWindowStatusCheck(
    QList<EmailAccount> accounts, QHash<QUuid, ImportProgress> importProgress)
{
    importProgressSeen = importProgress;
    co_await record(u"historicalWindow"_s, accounts);
    co_return statusResults;
}

QCoro::Task<MultiAccountSyncResult> ScriptedSyncEngine::triggerDeepSync(QList<EmailAccount> accounts,
                                                                        LLMProviderType type, int daysBack, CancelToken)
{
    providerTypes.append(type);
    daysBackSeen = daysBack;
    co_await record(u"deepSync"_s, accounts);
    co_return deepSyncResult;
}

// The empty list keeps one entry in `accountsSeen` for each pass call.
QCoro::Task<int> ScriptedSyncEngine::purgeOldArchivedEmails()
{
    co_await record(u"purge"_s, {});
    co_return purged;
}

} // namespace qm::test
