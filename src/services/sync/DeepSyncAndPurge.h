#pragma once

#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "services/sync/AccountSyncResult.h"
#include "services/sync/SyncTaskAccess.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

namespace qm {

class DatabaseService;
struct SyncPassContext;

// The daily housekeeping of one account and of the store. The deep sync
// fetches the inbox of a window again and stores every copy through the
// fetched-copy save, so stored messages are refreshed without losing what
// the program added to them, after settling the stored categories with those
// the copies carry (MailboxAgreement); it deletes nothing. A message the store
// refuses is skipped; a failure of the store as a whole fails the account,
// so its deep-sync stamp stays where it was. The purge deletes the mail
// of every account that left the inbox more than 30 days ago, and the tasks
// of that mail unless they are retained. Neither throws.
class DeepSyncAndPurge
{
public:
    static constexpr int maxEmails = 5000;

    explicit DeepSyncAndPurge(SyncPassContext& context);

    // Once `stop` is cancelled the listing's next wait or request throws
    // CancellationError.
    [[nodiscard]] QCoro::Task<AccountSyncResult> deepSyncAccount(EmailAccount account, QDateTime startDate,
                                                                 QDateTime endDate, DatabaseService& database,
                                                                 CancelToken stop = {});
    // The number of messages deleted; 0 on every failure.
    [[nodiscard]] QCoro::Task<int> purgeOldArchivedEmails(DatabaseService& database, SyncTaskAccess tasks);

private:
    SyncPassContext& m_context;
};

} // namespace qm
