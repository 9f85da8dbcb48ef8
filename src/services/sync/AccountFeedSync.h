#pragma once

#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "services/sync/AccountSyncResult.h"

#include <QCoro/QCoroTask>

namespace qm {

class DatabaseService;
struct DeltaSyncResult;
struct SyncPassContext;

// The incremental sync of one account: through its provider's change feed
// (the Office 365 inbox and sent-items delta links, the Gmail history id),
// or by date window, with the feed positions the account still lacks taken
// before the window is listed. Failures come back in the result; only a stop
// throws: once `stop` is cancelled, the run's next wait or request throws
// CancellationError, and nothing of the run is recorded. A position or a
// window stamp is written only after what it covers is stored; a run in
// which a save failed leaves every checkpoint as it was, so the next run
// covers the same ground again.
class AccountFeedSync
{
public:
    // Each date window starts this long before the last one ended, so that a
    // message the provider lists late is not lost between two windows.
    static constexpr qint64 windowOverlapSeconds = 5 * 60;

    // Feed positions obtained for an account that lacked them, held until
    // the mail that came before them is stored.
    struct Positions
    {
        std::optional<quint64> gmailHistoryId;
        std::optional<QString> office365DeltaLink;
        std::optional<QString> office365SentItemsDeltaLink;
    };

    explicit AccountFeedSync(SyncPassContext& context);

    // A run that fails counts against the feed (three in a row switch it
    // off) only when the failure says the stored position is of no use: a
    // refusal of the feed's request other than a passing one, or an answer
    // that is no feed page. The feed's requests wait out a busy or failing
    // server and a time-out themselves; when that does not help, the run
    // fails without counting, as it does for a refused sign-in, a lost
    // network or a store that could not be read.
    [[nodiscard]] QCoro::Task<AccountSyncResult> syncWithDelta(EmailAccount account, DatabaseService& database,
                                                               CancelToken stop = {});
    // A Gmail window that runs in place of the feed (`afterFeedFailed`, or
    // while the feed is off) lists the sent mail that is not in the inbox as
    // well: nothing else brings it in until the feed works again. The stored
    // categories are settled with those the window's messages carry
    // (MailboxAgreement) before the window is stored.
    [[nodiscard]] QCoro::Task<AccountSyncResult> syncWithDateWindow(EmailAccount account, DatabaseService& database,
                                                                    bool afterFeedFailed = false,
                                                                    CancelToken stop = {});
    // The positions the account lacks, asked of the provider and not yet
    // stored: none while the feed is off; a failure is logged and leaves
    // that position out.
    [[nodiscard]] QCoro::Task<Positions> bootstrapPositions(EmailAccount account, CancelToken stop = {});
    // Stores them into the record as it is now; a position another run
    // stored meanwhile stands.
    void storePositions(const QString& key, const Positions& positions);
    // Where the account's next date window, ending at `end`, starts: a little
    // before the last one ended, or some days back for an account never
    // listed. Mail from before it is stored.
    [[nodiscard]] QDateTime nextWindowStart(const QString& key, const QDateTime& end) const;
    // Turns an account's feed back on once it has been off for the retry
    // period, and logs it.
    void retryFeedAfterQuietPeriod(const QString& key);

private:
    struct Applied
    {
        int saved = 0;
        int updated = 0;
        int deleted = 0;
        std::optional<QString> storeError;
    };

    [[nodiscard]] QCoro::Task<Positions> bootstrapDeltaToken(EmailAccount account, CancelToken stop);
    [[nodiscard]] QCoro::Task<std::optional<QString>> bootstrapSentItemsDeltaToken(EmailAccount account,
                                                                                   CancelToken stop);
    [[nodiscard]] QCoro::Task<Applied> apply(DeltaSyncResult lists, QUuid accountId, DatabaseService& database);
    [[nodiscard]] QCoro::Task<void> yieldEvery(int done);
    void recordFeedFailure(const QString& key, const std::exception& error);
    // A feed page that cannot be downloaded holds back every change after
    // it, and is no lighter when asked for again: the feed is set aside for
    // its quiet period, in which the date windows, which step over messages
    // that could not be downloaded, keep the account in step.
    void setFeedAside(const QString& key);

    SyncPassContext& m_context;
};

} // namespace qm
