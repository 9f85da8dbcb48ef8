#pragma once

#include "services/sync/SyncTaskAccess.h"
#include "state/sync/SyncEngine.h"

namespace qm {

class BackgroundSyncService;
class DatabaseService;

// The program's sync engine as the passes see it: every call goes to the
// engine with the store, the task access and the mail reload bound in.
class BackgroundSyncEngine : public SyncEngine
{
public:
    using ReloadEmails = std::function<QCoro::Task<void>()>;

    BackgroundSyncEngine(BackgroundSyncService& engine, DatabaseService& database, SyncTaskAccess tasks,
                         ReloadEmails reload);

    [[nodiscard]] BackgroundSyncConfig config() const override;
    void setOllamaBaseURL(const QString& url) override;
    [[nodiscard]] QCoro::Task<MultiAccountSyncResult> triggerIncrementalSync(QList<EmailAccount> accounts,
                                                                             LLMProviderType type,
                                                                             ProgressHandler onProgress,
                                                                             CancelToken stop) override;
    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performRecentEmailStatusCheck(
        QList<EmailAccount> accounts) override;
    [[nodiscard]] QCoro::Task<MultiAccountReconciliationResult> triggerFullReconciliation(QList<EmailAccount> accounts,
                                                                                          LLMProviderType type,
                                                                                          CancelToken stop) override;
    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performStatusReconciliation(
        QList<EmailAccount> accounts) override;
    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performHistoricalWindowStatusCheck(
        QList<EmailAccount> accounts, QHash<QUuid, ImportProgress> importProgress) override;
    [[nodiscard]] QCoro::Task<MultiAccountSyncResult> triggerDeepSync(QList<EmailAccount> accounts,
                                                                      LLMProviderType type, int daysBack,
                                                                      CancelToken stop) override;
    [[nodiscard]] QCoro::Task<int> purgeOldArchivedEmails() override;

private:
    BackgroundSyncService& m_engine;
    DatabaseService& m_database;
    SyncTaskAccess m_tasks;
    ReloadEmails m_reload;
};

} // namespace qm
