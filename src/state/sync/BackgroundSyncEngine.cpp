#include "state/sync/BackgroundSyncEngine.h"

#include "services/sync/BackgroundSyncService.h"

namespace qm {

BackgroundSyncEngine::BackgroundSyncEngine(BackgroundSyncService& engine, DatabaseService& database,
                                           SyncTaskAccess tasks, ReloadEmails reload)
    : m_engine(engine)
    , m_database(database)
    , m_tasks(std::move(tasks))
    , m_reload(std::move(reload))
{
}

BackgroundSyncConfig BackgroundSyncEngine::config() const
{
    return m_engine.config();
}

void BackgroundSyncEngine::setOllamaBaseURL(const QString& url)
{
    m_engine.setOllamaBaseURL(url);
}

// The engine's own tasks are returned as they are: the engine outlives every
// pass it runs, and the bound arguments live in this object beside it.
QCoro::Task<MultiAccountSyncResult> BackgroundSyncEngine::triggerIncrementalSync(QList<EmailAccount> accounts,
                                                                                 LLMProviderType type,
                                                                                 ProgressHandler onProgress,
                                                                                 CancelToken stop)
{
    return m_engine.triggerIncrementalSync(std::move(accounts), type, m_database, std::move(onProgress),
                                           std::move(stop));
}

QCoro::Task<QList<StatusReconciliationResult>> BackgroundSyncEngine::performRecentEmailStatusCheck(
    QList<EmailAccount> accounts)
{
    return m_engine.performRecentEmailStatusCheck(std::move(accounts), m_database, m_reload);
}

QCoro::Task<MultiAccountReconciliationResult> BackgroundSyncEngine::triggerFullReconciliation(
    QList<EmailAccount> accounts, LLMProviderType type, CancelToken stop)
{
    return m_engine.triggerFullReconciliation(std::move(accounts), type, m_database, m_tasks, std::move(stop));
}

QCoro::Task<QList<StatusReconciliationResult>> BackgroundSyncEngine::performStatusReconciliation(
    QList<EmailAccount> accounts)
{
    return m_engine.performStatusReconciliation(std::move(accounts), m_database, m_reload);
}

QCoro::Task<QList<StatusReconciliationResult>> BackgroundSyncEngine::performHistoricalWindowStatusCheck(
    QList<EmailAccount> accounts, QHash<QUuid, ImportProgress> importProgress)
{
    return m_engine.performHistoricalWindowStatusCheck(std::move(accounts), m_database, m_reload,
                                                       std::move(importProgress));
}

QCoro::Task<MultiAccountSyncResult> BackgroundSyncEngine::triggerDeepSync(QList<EmailAccount> accounts,
                                                                          LLMProviderType type, int daysBack,
                                                                          CancelToken stop)
{
    return m_engine.triggerDeepSync(std::move(accounts), type, m_database, daysBack, std::move(stop));
}

QCoro::Task<int> BackgroundSyncEngine::purgeOldArchivedEmails()
{
    return m_engine.purgeOldArchivedEmails(m_database, m_tasks);
}

} // namespace qm
