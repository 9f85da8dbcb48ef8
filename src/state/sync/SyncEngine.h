#pragma once

#include "models/EmailAccount.h"
#include "models/ImportProgress.h"
#include "platform/CancelToken.h"
#include "services/llm/LLMProviderType.h"
#include "services/sync/BackgroundSyncConfig.h"
#include "services/sync/MultiAccountReconciliationResult.h"
#include "services/sync/MultiAccountSyncResult.h"
#include "services/sync/StatusReconciliationResult.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>

#include <functional>

namespace qm {

// What the background passes ask of the sync engine, with the store, the
// tasks and the mail reload already bound in. The program's engine answers
// through BackgroundSyncEngine; tests script the answers. A pass given a
// `stop` that is cancelled ends at its next wait or request with what it did
// so far. Main thread.
class SyncEngine
{
public:
    // (index from 0, number of accounts, the account's display name).
    using ProgressHandler = std::function<QCoro::Task<void>(int, int, QString)>;

    virtual ~SyncEngine() = default;

    [[nodiscard]] virtual BackgroundSyncConfig config() const = 0;
    virtual void setOllamaBaseURL(const QString& url) = 0;

    [[nodiscard]] virtual QCoro::Task<MultiAccountSyncResult> triggerIncrementalSync(QList<EmailAccount> accounts,
                                                                                     LLMProviderType type,
                                                                                     ProgressHandler onProgress,
                                                                                     CancelToken stop) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<StatusReconciliationResult>> performRecentEmailStatusCheck(
        QList<EmailAccount> accounts) = 0;
    [[nodiscard]] virtual QCoro::Task<MultiAccountReconciliationResult> triggerFullReconciliation(
        QList<EmailAccount> accounts, LLMProviderType type, CancelToken stop) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<StatusReconciliationResult>> performStatusReconciliation(
        QList<EmailAccount> accounts) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<StatusReconciliationResult>> performHistoricalWindowStatusCheck(
        QList<EmailAccount> accounts, QHash<QUuid, ImportProgress> importProgress) = 0;
    [[nodiscard]] virtual QCoro::Task<MultiAccountSyncResult> triggerDeepSync(QList<EmailAccount> accounts,
                                                                              LLMProviderType type, int daysBack,
                                                                              CancelToken stop) = 0;
    // How many archived messages were deleted; 0 on failure.
    [[nodiscard]] virtual QCoro::Task<int> purgeOldArchivedEmails() = 0;
};

// Where an operation finds the engine: none until start-up has started it.
using SyncEngineLookup = std::function<SyncEngine*()>;

} // namespace qm
