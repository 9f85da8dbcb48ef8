#pragma once

#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "services/mail/AccountCallbacks.h"
#include "services/sync/ReconciliationResult.h"
#include "services/sync/SyncTaskAccess.h"

#include <QCoro/QCoroTask>

namespace qm {

class AccountFeedSync;
class DatabaseService;
struct Email;
struct SyncPassContext;

// Makes one account's stored mail of today agree with its provider's inbox:
// saves what the inbox lists and the store lacks, hard-deletes stored inbox
// messages of today that the inbox no longer lists, and settles the stored
// categories with those the inbox's messages carry (MailboxAgreement). An
// Office 365 account's master categories are made to hold again the
// program's names of every stored decision whose category the user still
// has: one deleted in Outlook leaves its messages' category without a
// colour. Mail the user sent
// and mail already known to be out of the inbox are never deleted here, and
// nothing is deleted when the listing reached its cap (it may be missing
// messages that are still there). A deleted message's tasks go too, except
// a retained one (it keeps a subject of its own). Never throws.
//
// Other passes store mail while the inbox is being listed. Only a row that
// was stored before the listing began, and is unchanged since, may be
// deleted: anything newer may be missing from a listing that predates it.
class AccountReconciliation
{
public:
    static constexpr int maxListing = 5000;

    // `listingCap`: the most messages one listing asks for.
    AccountReconciliation(SyncPassContext& context, AccountFeedSync& feeds, int listingCap = maxListing);

    // Failures come back in the result; once `stop` is cancelled the next
    // wait or request throws CancellationError, before anything is deleted.
    [[nodiscard]] QCoro::Task<ReconciliationResult> reconcile(EmailAccount account, DatabaseService& database,
                                                              SyncTaskAccess tasks, CancelToken stop = {});

private:
    // Failures are logged; a stop is thrown.
    [[nodiscard]] QCoro::Task<void> restoreMasterCategories(EmailAccount account, DatabaseService& database,
                                                            AccountUpdate handler, CancelToken stop);
    // Deletes the rows of `before` that the listing lacks and that are still
    // as they were in `now`.
    [[nodiscard]] int deleteMissing(const QList<Email>& before, const QList<Email>& now, const QSet<QString>& serverIds,
                                    DatabaseService& database, const SyncTaskAccess& tasks);

    SyncPassContext& m_context;
    AccountFeedSync& m_feeds;
    int m_listingCap;
};

} // namespace qm
