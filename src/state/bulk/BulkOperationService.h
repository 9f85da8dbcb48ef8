#pragma once

#include "core/Clock.h"
#include "models/BulkEmailAction.h"
#include "models/BulkOperation.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "platform/Sleeper.h"
#include "services/mail/ActionStates.h"
#include "services/mail/BulkActionResult.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>

namespace qm {

class AccountsState;
class AuthErrorTriage;
class BulkOperationDatabaseService;
class EmailFetchService;
class MailState;
class ProcessingState;
class RefreshTokenPersistence;

// Hears of the messages that took a run's action as soon as the provider
// batch that carried them is answered (their successes are already in the
// record), for them to take their new state in the store and on screen while
// the run goes on. Each message is told of once.
using BulkBatchApplied = std::function<void(const QList<Email>& succeeded)>;

// Runs one mailbox action over many messages as a recorded, resumable
// operation: the record is stored before the first provider call, each batch
// is booked into it as soon as it is answered, failures are retried
// automatically three times after waits of 60, 120 and 240 seconds, and a
// run that needs a new sign-in or has used its retries stops, offered for
// resume in the processing state's `pendingBulkOperations`. The program's end stops a run as a cancel does,
// "Interrupted by app quit"; runs cut off by quitting are listed again at the
// next launch; nothing resumes by itself.
//
// Store failures never stop a run: a failed first save is logged, later ones
// are ignored, and the record in memory goes on. Nothing here throws. Runs
// are not kept apart: `activeBulkOperation` holds the one set last, and the
// end of any run clears it. Main thread only.
class BulkOperationService
{
public:
    // Automatic retries after the first attempt.
    static constexpr qint16 automaticRetries = 3;
    static constexpr int attempts = automaticRetries + 1;
    // Seconds of the back-off before each automatic retry.
    static constexpr int retryBaseDelay = 60;
    static constexpr int retryMaxDelay = 300;

    struct Parts
    {
        MailState& mail;
        AccountsState& accounts;
        ProcessingState& processing;
    };
    struct Services
    {
        BulkOperationDatabaseService& dbService;
        EmailFetchService& fetch;
        RefreshTokenPersistence& refreshTokens;
        AuthErrorTriage& authErrors;
        // Makes the waits before the automatic retries.
        Sleeper sleeper;
        Clock clock;
    };

    BulkOperationService(Parts parts, Services services);

    // A new run over `emails` with `accounts`, its retries and their waits
    // included. The result lists the successes of every attempt and the
    // final failures, every account renewed during the run, and the last
    // batch's sign-in failure and network flag. The caller stores the renewed
    // accounts and raises the sign-in prompt (`applyResult`).
    // A cancel stops the batch under way (its unsent messages fail) and any
    // wait; the run then stops `partiallyFailed` "Interrupted" and is
    // offered for resume. `onApplied` hears of each batch's successes.
    [[nodiscard]] QCoro::Task<BulkActionResult> startOperation(BulkEmailAction action, QList<Email> emails,
                                                               QList<EmailAccount> accounts, CancelToken cancel = {},
                                                               BulkBatchApplied onApplied = {});

    // At launch: stored runs still in progress, or waiting for an automatic
    // retry that will now never come, were cut off by quitting and become
    // `partiallyFailed` "Interrupted by app quit"; every incomplete run is
    // offered for resume. Restarts nothing.
    void resumeIncompleteOperations();

    // Asks the mailboxes what became of an offered run's messages whose
    // request was cut off before its answer (by a quit or a kill), sending no
    // action: those already as the action leaves them are done, and
    // `onApplied` hears of them; those not are pending again; those the
    // mailbox could not tell of stay unanswered. The stored record and the
    // offered copy follow; a run with nothing left completes. A resume or a
    // dismiss of the run meanwhile takes it over, and the answer is dropped.
    [[nodiscard]] QCoro::Task<void> confirmUnanswered(QUuid id, BulkBatchApplied onApplied = {});

    // The user's resume, whatever the status: the mailboxes are asked first
    // what became of messages whose request was cut off before its answer
    // (as `confirmUnanswered`), then the failed ids go back to pending and
    // the run goes on over the loaded messages of its accounts, then its
    // result is applied. A run whose pending messages are not all loaded, or
    // whose unanswered messages could not all be asked about, is put off,
    // `pending` and offered again. Completes when the run has ended or been
    // put off. `onApplied` hears of each batch's successes.
    [[nodiscard]] QCoro::Task<void> retryOperation(QUuid id, BulkBatchApplied onApplied = {});

    // A run the caller gave up on while it was in progress becomes
    // `partiallyFailed` "Interrupted" and is offered for resume; any other
    // status (a run waiting for its retry is stored `pending`) is left alone.
    void markOperationInterrupted(const QUuid& id);

    // Stops offering the run: `failed` "Dismissed by user"; it stays in the
    // history.
    void dismissOperation(const QUuid& id);

    // What the callers of `startOperation` do with its result: every renewed
    // account's tokens go onto the listed account and its refresh token into
    // the keychain, and an account that must sign in again is prompted for.
    void applyResult(const BulkActionResult& result);

private:
    // One run as it goes on.
    struct Run
    {
        BulkOperation operation;
        QList<Email> emails;
        QList<EmailAccount> accounts;
        CancelToken cancel;
        BulkBatchApplied onApplied;
        QHash<QUuid, EmailAccount> refreshedAccounts;
        BulkActionResult lastBatch;
        // The messages `onApplied` has been told of.
        QSet<EmailKey> applied;
    };

    // Batches, with the automatic retries, until the run stops.
    [[nodiscard]] QCoro::Task<Run> executeBatch(Run run);
    void recordSending(Run& run, const QUuid& accountId, const QStringList& ids);
    // Books one provider batch's successes and tells `onApplied` of their
    // messages among `sent`.
    void takeBatchSuccesses(Run& run, const QList<Email>& sent, const QUuid& accountId, const QStringList& succeeded);
    void takeBatchResult(Run& run, const BulkActionResult& result);
    // Stops a run whose failed batch used its last retry: false when it goes
    // on after a wait.
    [[nodiscard]] bool stopAfterFailures(Run& run);
    // Puts the failed ids back and stores the run as waiting; the wait in seconds.
    [[nodiscard]] int scheduleRetry(Run& run);
    void stop(Run& run, const QString& reason);
    void interrupt(BulkOperation& operation, const QString& reason);
    [[nodiscard]] static BulkActionResult resultOf(const Run& run);

    [[nodiscard]] QCoro::Task<ActionStates> askAboutUnanswered(BulkOperation operation, CancelToken cancel);
    // Books the mailboxes' answer into the record and stores it, takes over
    // the renewed accounts and tells `onApplied` of the messages done.
    void takeChecked(BulkOperation& operation, const ActionStates& states, const BulkBatchApplied& onApplied);
    // The loaded message of each key, or one that only names it.
    [[nodiscard]] QList<Email> messagesOf(const QList<EmailKey>& keys) const;
    // Ends a check of what became of the run's unanswered messages, if one
    // is under way: its answer is dropped.
    void stopConfirming(const QUuid& id);
    [[nodiscard]] std::optional<BulkOperation> storedOperation(const QUuid& id);
    void takeRenewedAccounts(const QHash<QUuid, EmailAccount>& renewed);

    void setStatus(BulkOperation& operation, BulkOperationStatus status, const std::optional<QString>& lastError);
    void storeProgress(const BulkOperation& operation);
    void offerForResume(const BulkOperation& operation);
    // Replaces the offered copy, when the run is offered.
    void updateOffer(const BulkOperation& operation);
    void withdrawOffer(const QUuid& id);

    Parts m_parts;
    Services m_services;
    // The checks under way of what became of runs' unanswered messages.
    QHash<QUuid, CancelToken> m_confirming;
};

} // namespace qm
