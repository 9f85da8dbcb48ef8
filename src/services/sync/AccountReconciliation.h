#pragma once

#include "models/EmailAccount.h"
#include "services/sync/ReconciliationResult.h"
#include "services/sync/SyncTaskAccess.h"

#include <QCoro/QCoroTask>

namespace qm {

class AccountFeedSync;
class DatabaseService;
struct SyncPassContext;

// Makes one account's stored mail of today agree with its provider's inbox:
// saves what the inbox lists and the store lacks, and hard-deletes stored
// inbox messages of today that the inbox no longer lists. Mail the user sent
// and mail already known to be out of the inbox are never deleted here, and
// nothing is deleted when the listing reached its cap (it may be missing
// messages that are still there). A deleted message's tasks go too, except
// a retained one (it keeps a subject of its own). Never throws.
class AccountReconciliation
{
public:
    static constexpr int maxListing = 5000;

    AccountReconciliation(SyncPassContext& context, AccountFeedSync& feeds);

    [[nodiscard]] QCoro::Task<ReconciliationResult> reconcile(EmailAccount account, DatabaseService& database,
                                                              SyncTaskAccess tasks);

private:
    [[nodiscard]] int deleteMissing(const QList<Email>& stored, const QSet<QString>& serverIds,
                                    DatabaseService& database, const SyncTaskAccess& tasks);

    SyncPassContext& m_context;
    AccountFeedSync& m_feeds;
};

} // namespace qm
