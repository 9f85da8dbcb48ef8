#include "services/sync/DeepSyncAndPurge.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "platform/CancellationError.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/DatabaseService.h"
#include "services/sync/FetchedMailSaver.h"
#include "services/sync/MailboxAgreement.h"
#include "services/sync/SyncPassContext.h"

using namespace Qt::StringLiterals;

namespace qm {

DeepSyncAndPurge::DeepSyncAndPurge(SyncPassContext& context)
    : m_context(context)
{
}

QCoro::Task<AccountSyncResult> DeepSyncAndPurge::deepSyncAccount(EmailAccount account, QDateTime startDate,
                                                                 QDateTime endDate, DatabaseService& database,
                                                                 CancelToken stop)
{
    const QString key = json::uuidText(account.id);
    AppLogger::general().info(u"Deep syncing account %1 from %2 to %3"_s, pub(key), startDate.toString(Qt::ISODate),
                              endDate.toString(Qt::ISODate));
    const FetchProgress ignoreProgress;
    const AccountUpdate handler = m_context.tokenHandler(u"Deep sync"_s);
    const QHash<QString, QString> before = MailboxAgreement::beforeListing(database, account.id, startDate, endDate);
    FetchedEmails fetched;
    try {
        fetched = co_await m_context.mail.fetchEmails(account, startDate, endDate, maxEmails, false, ignoreProgress,
                                                      handler, stop);
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        AppLogger::general().error(u"Deep sync failed for %1: %2"_s, pub(key), pub(errorDescription(error)));
        co_return AccountSyncResult::failed(key, errorDescription(error));
    }
    const QList<Email>& emails = fetched.emails;
    AppLogger::general().info(u"Fetched %1 emails for deep sync of %2"_s, emails.size(), pub(key));
    const MailboxAgreement::Agreement agreement =
        MailboxAgreement::settle(database, emails, before, m_context.currentCategories(), key);
    const QString saveIssue = u"Email save issue for %1: %2"_s;
    const FetchedMailSaver::Outcome saved = co_await FetchedMailSaver::save(
        database, MailboxAgreement::withoutStoredDecisions(emails, agreement), m_context.saveChunkSize,
        saveIssue);
    if (saved.error) {
        AppLogger::general().error(u"Deep sync failed for %1: %2"_s, pub(key), pub(*saved.error));
        co_return AccountSyncResult::failed(key, *saved.error);
    }
    AppLogger::general().info(u"Deep sync saved %1 emails for %2"_s, saved.saved, pub(key));
    co_return AccountSyncResult{key, true, saved.saved, std::nullopt, std::nullopt, int(fetched.leftOutIds.size())};
}

QCoro::Task<int> DeepSyncAndPurge::purgeOldArchivedEmails(DatabaseService& database, SyncTaskAccess tasks)
{
    const QDateTime cutoff = DatabaseService::archivedMailCutoff(m_context.clock.now());
    if (!cutoff.isValid()) {
        AppLogger::general().error(u"Failed to compute cutoff date for purging archived emails; skipping purge"_s);
        co_return 0;
    }
    AppLogger::general().info(u"Purging archived emails older than %1"_s, cutoff.toString(Qt::ISODate));
    QList<Email> archived;
    try {
        archived = co_await database.fetchArchivedEmails(cutoff);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to purge archived emails: %1"_s, pub(errorDescription(error)));
        co_return 0;
    }
    if (archived.isEmpty()) {
        AppLogger::general().debug(u"No archived emails to purge"_s);
        co_return 0;
    }
    for (const Email& email : std::as_const(archived)) {
        const std::optional<EmailTask> task = tasks.taskFor ? tasks.taskFor(email.key()) : std::nullopt;
        if (task && task->emailSubject) {
            AppLogger::general().debug(u"Skipping retained task during purge: %1"_s, pub(email.id));
            continue;
        }
        try {
            if (tasks.deleteTaskForEmail)
                tasks.deleteTaskForEmail(email.key());
        } catch (const std::exception&) {
            AppLogger::general().debug(u"No task to delete for email %1"_s, pub(email.id));
        }
    }
    try {
        const qint64 purged = database.purgeArchivedEmails(cutoff);
        AppLogger::general().info(u"Purged %1 archived emails older than 30 days"_s, purged);
        co_return int(purged);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to purge archived emails: %1"_s, pub(errorDescription(error)));
        co_return 0;
    }
}

} // namespace qm
