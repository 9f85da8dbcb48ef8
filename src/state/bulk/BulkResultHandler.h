#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"

#include <QList>
#include <QStringList>

namespace qm {

class AccountsState;
class DatabaseService;
class MailState;
class ProcessingState;
class RefreshTokenPersistence;
class TaskService;
class TaskState;
struct BulkActionResult;

// What the loaded mail, the store and the tasks take over from a bulk run
// that a list started, whatever the list: each answered batch's messages as
// the run goes on (`applyBatch`), then, once it has ended, the rest of its
// result: the run's renewed accounts and their refresh tokens; every message
// of the run that did not succeed shows again (also those the run never
// reached); an account that must sign in again is prompted for. An
// archived, junked or deleted message leaves the store, the loaded mail and
// the caches, its task kept with the message's subject and sender (an
// archive that keeps tasks) or deleted; a message marked read or unread
// changes in the loaded mail and in the store's read column. The texts, logs
// and alerts stay the list's own: the outcome tells it what happened.
// Messages are matched by (id, account); a result that names ids alone
// counts a copy as done only when no copy of its id failed. Nothing throws.
// Main thread only.
class BulkResultHandler
{
public:
    struct Parts
    {
        MailState& mail;
        AccountsState& accounts;
        ProcessingState& processing;
        TaskState& tasks;
    };
    struct Services
    {
        TaskService& taskService;
        DatabaseService& database;
        RefreshTokenPersistence& refreshTokens;
    };

    struct Outcome
    {
        // The messages of the run that succeeded, in the run's order.
        QList<Email> succeeded;
        // Archive keeping tasks: how many of them had a task that was kept.
        int keptTasks = 0;
        // The descriptions of the task deletions and store deletions that failed.
        QStringList taskCleanupFailures;
        QStringList storeFailures;
        // The store's read column could not take a mark read or unread.
        QString readStateFailure;
        // Failures with a sign-in failure: the account was prompted for.
        bool promptedForSignIn = false;
        // Failures that an operation waiting for resumption holds.
        bool heldForResume = false;
    };

    BulkResultHandler(Parts parts, Services services);

    // Hides the messages of a run about to start that removes them from the
    // inbox (archive, spam, delete); a mark read or unread hides nothing.
    void hideForRun(BulkEmailAction action, const QList<Email>& emails);
    // Takes over the messages of one answered batch of a run under way and
    // adds them to `outcome`; `keepTasks` matters to an archive only.
    void applyBatch(BulkEmailAction action, bool keepTasks, const QList<Email>& done, Outcome& outcome);
    // The run's end: `emails` are the messages the run was given, `applied`
    // what `applyBatch` has taken over meanwhile (nothing, without it).
    Outcome handle(BulkEmailAction action, const QList<Email>& emails, bool keepTasks, const BulkActionResult& result,
                   Outcome applied);
    Outcome handle(BulkEmailAction action, const QList<Email>& emails, bool keepTasks, const BulkActionResult& result);
    // Whether an operation of `action` waiting for resumption holds one of
    // the ids, pending or failed.
    [[nodiscard]] bool heldForResume(BulkEmailAction action, const QStringList& failedIds) const;

    [[nodiscard]] static bool removesFromInbox(BulkEmailAction action);

private:
    void takeRenewedAccounts(const BulkActionResult& result);
    void removeFromMailbox(BulkEmailAction action, bool keepTasks, const QList<Email>& done, Outcome& outcome);
    void changeReadState(bool isRead, const QList<Email>& done, Outcome& outcome);

    Parts m_parts;
    Services m_services;
};

} // namespace qm
