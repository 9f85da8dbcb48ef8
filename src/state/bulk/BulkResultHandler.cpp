#include "state/bulk/BulkResultHandler.h"

#include "core/Error.h"
#include "models/BulkOperation.h"
#include "models/EmailAccount.h"
#include "models/EmailKey.h"
#include "services/mail/BulkActionResult.h"
#include "services/store/DatabaseError.h"
#include "services/store/DatabaseService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QSet>

namespace qm {

BulkResultHandler::BulkResultHandler(Parts parts, Services services)
    : m_parts(parts)
    , m_services(services)
{
}

bool BulkResultHandler::removesFromInbox(BulkEmailAction action)
{
    return action == BulkEmailAction::archive || action == BulkEmailAction::spam || action == BulkEmailAction::delete_;
}

void BulkResultHandler::hideForRun(BulkEmailAction action, const QList<Email>& emails)
{
    if (!removesFromInbox(action))
        return;
    QSet<EmailKey> excluded = m_parts.mail.temporarilyExcludedEmailIds();
    for (const Email& email : emails)
        excluded.insert(email.key());
    m_parts.mail.setTemporarilyExcludedEmailIds(excluded);
}

void BulkResultHandler::applyBatch(BulkEmailAction action, bool keepTasks, const QList<Email>& done, Outcome& outcome)
{
    if (done.isEmpty())
        return;
    if (removesFromInbox(action))
        removeFromMailbox(action, keepTasks, done, outcome);
    else
        changeReadState(action == BulkEmailAction::markRead, done, outcome);
    outcome.succeeded.append(done);
}

BulkResultHandler::Outcome BulkResultHandler::handle(BulkEmailAction action, const QList<Email>& emails, bool keepTasks,
                                                     const BulkActionResult& result)
{
    return handle(action, emails, keepTasks, result, Outcome());
}

BulkResultHandler::Outcome BulkResultHandler::handle(BulkEmailAction action, const QList<Email>& emails, bool keepTasks,
                                                     const BulkActionResult& result, Outcome applied)
{
    takeRenewedAccounts(result);
    const QSet<QString> succeeded(result.successfulEmailIds.cbegin(), result.successfulEmailIds.cend());
    const QSet<QString> failed(result.failedEmailIds.cbegin(), result.failedEmailIds.cend());
    QSet<EmailKey> done;
    for (const Email& email : std::as_const(applied.succeeded))
        done.insert(email.key());
    Outcome outcome = std::move(applied);
    // Every message that did not succeed is still in the mailbox, also those
    // the run never reached.
    QList<Email> late;
    QSet<EmailKey> excluded = m_parts.mail.temporarilyExcludedEmailIds();
    for (const Email& email : emails) {
        if (done.contains(email.key()))
            continue;
        if (succeeded.contains(email.id) && !failed.contains(email.id)) {
            done.insert(email.key());
            late.append(email);
        } else {
            excluded.remove(email.key());
        }
    }
    m_parts.mail.setTemporarilyExcludedEmailIds(excluded);
    applyBatch(action, keepTasks, late, outcome);
    if (!result.failedEmailIds.isEmpty()) {
        outcome.heldForResume = heldForResume(action, result.failedEmailIds);
        if (result.authErrorAccount) {
            m_parts.processing.setPendingReauthAccount(result.authErrorAccount);
            outcome.promptedForSignIn = true;
        }
    }
    return outcome;
}

bool BulkResultHandler::heldForResume(BulkEmailAction action, const QStringList& failedIds) const
{
    const QSet<QString> failed(failedIds.cbegin(), failedIds.cend());
    for (const BulkOperation& operation : m_parts.processing.pendingBulkOperations()) {
        if (operation.actionType != action)
            continue;
        for (const QString& id : operation.pendingEmailIds + operation.failedEmailIds) {
            if (failed.contains(id))
                return true;
        }
    }
    return false;
}

void BulkResultHandler::takeRenewedAccounts(const BulkActionResult& result)
{
    for (auto it = result.refreshedAccounts.cbegin(); it != result.refreshedAccounts.cend(); ++it) {
        const qsizetype index = m_parts.accounts.indexOf(it.key());
        if (index < 0)
            continue;
        QList<EmailAccount> accounts = m_parts.accounts.accounts();
        accounts[index] = it.value();
        m_parts.accounts.setAccounts(accounts);
        m_services.refreshTokens.saveRefreshToken(it.value());
    }
}

void BulkResultHandler::removeFromMailbox(BulkEmailAction action, bool keepTasks, const QList<Email>& done,
                                          Outcome& outcome)
{
    QSet<EmailKey> keys;
    QList<EmailKey> stored;
    for (const Email& email : done) {
        keys.insert(email.key());
        stored.append(email.key());
        if (action == BulkEmailAction::archive && keepTasks) {
            // An archived message still exists at the provider: its task
            // keeps the subject and sender to show.
            outcome.keptTasks += m_parts.tasks.hasTaskFor(email.key()) ? 1 : 0;
            m_services.taskService.snapshotEmailContext(email, m_parts.tasks);
            continue;
        }
        try {
            m_services.taskService.deleteTaskForEmail(email.key(), m_parts.tasks);
        } catch (const std::exception& error) {
            outcome.taskCleanupFailures.append(errorDescription(error));
        }
    }
    // One transaction for the batch: a commit per message held the main
    // thread for most of a batch's time.
    try {
        for (const DatabaseError& missing : m_services.database.deleteEmails(stored))
            outcome.storeFailures.append(errorDescription(missing));
    } catch (const std::exception& error) {
        outcome.storeFailures.append(errorDescription(error));
    }
    m_parts.mail.removeEmails(keys);
    m_parts.mail.removeEmailsFromCaches(keys);
}

void BulkResultHandler::changeReadState(bool isRead, const QList<Email>& done, Outcome& outcome)
{
    QList<EmailKey> changed;
    for (const Email& email : done) {
        const qsizetype index = m_parts.mail.indexOf(email.id, email.providerAccountId);
        if (index < 0)
            continue;
        Email loaded = m_parts.mail.emails().at(index);
        loaded.isRead = isRead;
        m_parts.mail.updateEmail(loaded);
        changed.append(loaded.key());
    }
    // Only the read column, so a row deleted meanwhile stays deleted.
    try {
        m_services.database.updateReadState(changed, isRead);
    } catch (const std::exception& error) {
        outcome.readStateFailure = errorDescription(error);
    }
}

} // namespace qm
