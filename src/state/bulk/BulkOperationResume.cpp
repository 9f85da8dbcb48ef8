#include "state/bulk/BulkOperationResume.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/BulkOperation.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseError.h"
#include "services/store/DatabaseService.h"
#include "state/ProcessingState.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QSet>

#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

BulkOperationResume::BulkOperationResume(Services services, Parts parts)
    : m_services(services)
    , m_parts(parts)
{
}

QCoro::Task<void> BulkOperationResume::resume(QUuid id)
{
    std::optional<BulkOperation> stored;
    try {
        stored = m_services.records.fetchOperation(id);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to read bulk operation before resuming: %1"_s, errorDescription(error));
    }
    // Each answered batch takes effect at once: the run may wait minutes
    // before it gives up on a failure, or be cut off by a quit.
    BulkBatchApplied onApplied;
    if (stored)
        onApplied = applying(stored->actionType);
    QCoro::Task<void> running = m_services.bulk.retryOperation(id, std::move(onApplied));
    co_await running;
}

void BulkOperationResume::listAtLaunch()
{
    m_services.bulk.resumeIncompleteOperations();
    // A copy: an answer that needs no request changes the offered runs at once.
    const QList<BulkOperation> offered = m_parts.processing.pendingBulkOperations();
    for (const BulkOperation& operation : offered) {
        if (!operation.unansweredEmails.isEmpty())
            (void)m_services.bulk.confirmUnanswered(operation.id, applying(operation.actionType));
    }
}

std::function<void(const QList<Email>&)> BulkOperationResume::applying(BulkEmailAction action)
{
    return [this, action](const QList<Email>& done) { apply(action, done); };
}

void BulkOperationResume::apply(BulkEmailAction action, const QList<Email>& done)
{
    if (done.isEmpty())
        return;
    switch (action) {
    case BulkEmailAction::archive:
    case BulkEmailAction::spam:
    case BulkEmailAction::delete_:
        removeFromMailbox(action, done);
        break;
    case BulkEmailAction::markRead:
        changeReadState(true, done);
        break;
    case BulkEmailAction::markUnread:
        changeReadState(false, done);
        break;
    }
}

void BulkOperationResume::removeFromMailbox(BulkEmailAction action, const QList<Email>& done)
{
    QSet<EmailKey> keys;
    QList<EmailKey> stored;
    for (const Email& email : done) {
        keys.insert(email.key());
        stored.append(email.key());
        // An archived message still exists at the provider: its task keeps
        // pointing at it, as the email list keeps it by default, and keeps
        // what it knew of a message not loaded.
        if (action == BulkEmailAction::archive) {
            if (m_parts.mail.indexOf(email.id, email.providerAccountId) >= 0)
                m_services.taskService.snapshotEmailContext(email, m_parts.tasks);
        } else {
            try {
                m_services.taskService.deleteTaskForEmail(email.key(), m_parts.tasks);
            } catch (const std::exception& error) {
                AppLogger::general().error(u"Failed to clean up task for resumed %1: %2"_s, enumToString(action),
                                           errorDescription(error));
            }
        }
    }
    // One transaction for the batch, as a run started from the list deletes.
    try {
        for (const DatabaseError& missing : m_services.database.deleteEmails(stored))
            AppLogger::general().debug(u"Could not delete email from database (may not exist): %1"_s,
                                       errorDescription(missing));
    } catch (const std::exception& error) {
        AppLogger::general().debug(u"Could not delete email from database (may not exist): %1"_s,
                                   errorDescription(error));
    }
    m_parts.mail.removeEmails(keys);
    m_parts.mail.removeEmailsFromCaches(keys);
    AppLogger::general().info(u"Removed %1 resumed %2 emails from the list"_s, done.size(), pub(enumToString(action)));
}

// A message not loaded still has its stored row follow.
void BulkOperationResume::changeReadState(bool isRead, const QList<Email>& done)
{
    QList<EmailKey> changed;
    for (const Email& email : done) {
        changed.append(email.key());
        const qsizetype index = m_parts.mail.indexOf(email.id, email.providerAccountId);
        if (index < 0)
            continue;
        Email loaded = m_parts.mail.emails().at(index);
        loaded.isRead = isRead;
        m_parts.mail.updateEmail(loaded);
    }
    try {
        m_services.database.updateReadState(changed, isRead);
    } catch (const std::exception& error) {
        AppLogger::general().debug(u"Could not store the read state: %1"_s, errorDescription(error));
    }
}

} // namespace qm
