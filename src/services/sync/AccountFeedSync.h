#pragma once

#include "models/EmailAccount.h"
#include "services/sync/AccountSyncResult.h"

#include <QCoro/QCoroTask>

namespace qm {

class DatabaseService;
struct DeltaSyncResult;
struct SyncPassContext;

// The incremental sync of one account: through its provider's change feed
// (the Office 365 inbox and sent-items delta links, the Gmail history id),
// or by date window, followed by obtaining the feed positions the account
// still lacks. Never throws: failures come back in the result. A position
// or a window stamp is written only after what it covers is stored; a run
// in which a save failed leaves every checkpoint as it was, so the next run
// covers the same ground again.
class AccountFeedSync
{
public:
    explicit AccountFeedSync(SyncPassContext& context);

    [[nodiscard]] QCoro::Task<AccountSyncResult> syncWithDelta(EmailAccount account, DatabaseService& database);
    [[nodiscard]] QCoro::Task<AccountSyncResult> syncWithDateWindow(EmailAccount account, DatabaseService& database);
    // Each does nothing when its position exists or the feed is off; a
    // failure is logged and leaves no position.
    [[nodiscard]] QCoro::Task<void> bootstrapDeltaToken(EmailAccount account);
    [[nodiscard]] QCoro::Task<void> bootstrapSentItemsDeltaToken(EmailAccount account);

private:
    struct Applied
    {
        int saved = 0;
        int updated = 0;
        int deleted = 0;
        std::optional<QString> storeError;
    };

    [[nodiscard]] QCoro::Task<Applied> apply(DeltaSyncResult lists, QUuid accountId, DatabaseService& database);
    [[nodiscard]] QCoro::Task<void> yieldEvery(int done);
    void recordFeedFailure(const QString& key, const std::exception& error);

    SyncPassContext& m_context;
};

} // namespace qm
