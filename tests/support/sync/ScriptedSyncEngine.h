#pragma once

#include "state/sync/SyncEngine.h"

#include <QStringList>

namespace qm::test {

// A sync engine whose answers the test scripts: every call is recorded by
// name ("incremental", "recentStatus", "reconcile", "statusReconciliation",
// "historicalWindow", "deepSync", "purge", plus "ollama <address>"), and the
// incremental call reports progress for each account before it answers.
// `holdNextCall` keeps the next pass call waiting until `release()`.
class ScriptedSyncEngine : public SyncEngine
{
public:
    [[nodiscard]] BackgroundSyncConfig config() const override { return configuration; }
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

    // Runs before the answer of the call it is set for: stores mail, as the
    // real engine does before it answers.
    std::function<void()> beforeIncrementalAnswer;
    BackgroundSyncConfig configuration;
    MultiAccountSyncResult incrementalResult;
    MultiAccountReconciliationResult reconciliationResult;
    MultiAccountSyncResult deepSyncResult;
    QList<StatusReconciliationResult> statusResults;
    int purged = 0;

    QStringList calls;
    QList<LLMProviderType> providerTypes;
    QList<QList<EmailAccount>> accountsSeen;
    QHash<QUuid, ImportProgress> importProgressSeen;
    int daysBackSeen = 0;

    void holdNextCall() { m_hold = true; }
    void release() { m_released = true; }

private:
    [[nodiscard]] QCoro::Task<void> record(QString call, QList<EmailAccount> accounts);

    bool m_hold = false;
    bool m_released = false;
};

} // namespace qm::test
