#include "services/sync/AccountReconciliation.h"

#include "core/AppLogger.h"
#include "core/DateTexts.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "platform/CancellationError.h"
#include "services/mail/EmailFetchService.h"
#include "services/mail/MailboxNames.h"
#include "services/mail/graph/Office365CategoryWriteBack.h"
#include "services/store/DatabaseService.h"
#include "services/store/PendingWriteBackStore.h"
#include "services/sync/AccountFeedSync.h"
#include "services/sync/FetchedMailSaver.h"
#include "services/sync/MailboxAgreement.h"
#include "services/sync/SyncPassContext.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool mayBeDeleted(const Email& email, const QSet<QString>& serverIds)
{
    return !serverIds.contains(email.id) && email.inInbox.value_or(true) && !email.isSentByUser;
}

} // namespace

AccountReconciliation::AccountReconciliation(SyncPassContext& context, AccountFeedSync& feeds, int listingCap)
    : m_context(context)
    , m_feeds(feeds)
    , m_listingCap(listingCap)
{
}

QCoro::Task<ReconciliationResult> AccountReconciliation::reconcile(EmailAccount account, DatabaseService& database,
                                                                   SyncTaskAccess tasks, CancelToken stop)
{
    const QString key = json::uuidText(account.id);
    AppLogger::general().info(u"Reconciling account %1"_s, pub(key));
    const QDateTime now = m_context.clock.now();
    const QDateTime start = now.toTimeZone(m_context.timeZone).date().startOfDay(m_context.timeZone);
    const QDateTime end = endOfDay(now, m_context.timeZone);
    const FetchProgress ignoreProgress;
    const AccountUpdate handler = m_context.tokenHandler(u"Reconciliation"_s);

    // Taken before the listing, as the date window does, so that nothing
    // arriving meanwhile falls between the listing and the feed.
    const AccountFeedSync::Positions positions = co_await m_feeds.bootstrapPositions(account, stop);
    QList<Email> before;
    FetchedEmails fetched;
    QList<Email> stored;
    const QHash<QString, QString> categoriesBefore = MailboxAgreement::beforeListing(database, account.id, start, end);
    try {
        before = database.fetchEmails(account.id, start, end);
        fetched = co_await m_context.mail.fetchEmails(account, start, end, m_listingCap, false, ignoreProgress, handler,
                                                      stop);
        AppLogger::general().debug(u"Server has %1 emails for today"_s, fetched.emails.size());
        stored = database.fetchEmails(account.id, start, end);
        AppLogger::general().debug(u"Local database has %1 emails for today"_s, stored.size());
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        AppLogger::general().error(u"Reconciliation failed for %1: %2"_s, pub(key), pub(errorDescription(error)));
        co_return ReconciliationResult{key, false, 0, 0, errorDescription(error)};
    }

    const QList<Email>& listed = fetched.emails;
    // A message left out of the listing is still on the server.
    QSet<QString> serverIds(fetched.leftOutIds.cbegin(), fetched.leftOutIds.cend());
    for (const Email& email : listed)
        serverIds.insert(email.id);
    QSet<QString> storedIds;
    for (const Email& email : std::as_const(stored))
        storedIds.insert(email.id);

    const int leftOut = int(fetched.leftOutIds.size());
    int deleted = 0;
    if (listed.size() >= m_listingCap)
        AppLogger::general().info(u"Reconciliation for %1: the inbox listing reached %2 messages; deleting nothing"_s,
                                  pub(key), m_listingCap);
    else
        deleted = deleteMissing(before, stored, serverIds, database, tasks);

    QList<Email> missing;
    for (const Email& email : std::as_const(listed)) {
        if (!storedIds.contains(email.id))
            missing.append(email);
    }
    const QString saveIssue = u"Failed to save email %1: %2"_s;
    const FetchedMailSaver::Outcome saved =
        co_await FetchedMailSaver::save(database, missing, m_context.saveChunkSize, saveIssue);
    if (saved.error) {
        // Storing the feed position taken above would skip mail that is not stored.
        AppLogger::general().error(u"Reconciliation failed for %1: %2"_s, pub(key), pub(*saved.error));
        co_return ReconciliationResult{key, false, saved.saved, deleted, saved.error, leftOut};
    }
    AppLogger::general().info(u"Reconciliation for %1: %2 new, %3 deleted"_s, pub(key), saved.saved, deleted);
    const MailboxAgreement::Agreement agreement =
        MailboxAgreement::settle(database, listed, categoriesBefore, m_context.currentCategories(), key);
    if (account.provider == EmailProvider::office365)
        co_await restoreMasterCategories(account, database, handler, stop);

    // The listing covers today only: positions taken now would pass over
    // mail from before today that no window has stored yet (a restored
    // store, a last window on an earlier day). The next date window lists
    // from where the last one ended and takes them instead.
    if (m_feeds.nextWindowStart(key, now) >= start)
        m_feeds.storePositions(key, positions);
    co_return ReconciliationResult{key, true, saved.saved, deleted, std::nullopt, leftOut, agreement.taken};
}

QCoro::Task<void> AccountReconciliation::restoreMasterCategories(EmailAccount account, DatabaseService& database,
                                                                 AccountUpdate handler, CancelToken stop)
{
    QSet<QString> kept;
    for (const EmailCategory& category : m_context.currentCategories())
        kept.insert(category.name);
    QStringList names;
    try {
        for (const PendingWriteBackStore::Decision& decision : PendingWriteBackStore(database).decisions(account.id)) {
            const QString category = MailboxNames::categoryPrefix.toString() + decision.category;
            QStringList decided = Office365CategoryWriteBack::programNames(category, decision.secondaryLabels);
            // The messages keep a category the user deleted here; Outlook's
            // list need not.
            if (!kept.contains(decision.category))
                decided.removeFirst();
            for (const QString& name : std::as_const(decided)) {
                if (!names.contains(name))
                    names.append(name);
            }
        }
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to read the stored categories of %1: %2"_s, pub(json::uuidText(account.id)),
                                   pub(errorDescription(error)));
        co_return;
    }
    if (names.isEmpty())
        co_return;
    try {
        co_await m_context.mail.restoreOffice365Categories(account, names, handler, stop);
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        AppLogger::general().error(u"Failed to make the Office 365 categories of %1 again: %2"_s,
                                   pub(json::uuidText(account.id)), pub(errorDescription(error)));
    }
}

int AccountReconciliation::deleteMissing(const QList<Email>& before, const QList<Email>& now,
                                         const QSet<QString>& serverIds, DatabaseService& database,
                                         const SyncTaskAccess& tasks)
{
    QHash<QString, Email> current;
    for (const Email& email : now)
        current.insert(email.id, email);
    int deleted = 0;
    for (const Email& email : before) {
        if (!mayBeDeleted(email, serverIds))
            continue;
        const auto row = current.constFind(email.id);
        if (row == current.cend())
            continue;
        if (*row != email) {
            AppLogger::general().debug(u"Keeping email %1: it changed while the inbox was listed"_s, pub(email.id));
            continue;
        }
        try {
            const std::optional<EmailTask> task = tasks.taskFor ? tasks.taskFor(email.key()) : std::nullopt;
            if (task && task->emailSubject) {
                AppLogger::general().debug(u"Skipping retained task during reconciliation: %1"_s, email.id);
            } else if (tasks.deleteTaskForEmail) {
                tasks.deleteTaskForEmail(email.key());
            }
            database.deleteEmail(email.id, email.providerAccountId);
            ++deleted;
            AppLogger::general().debug(u"Hard deleted email %1"_s, pub(email.id));
        } catch (const std::exception& error) {
            AppLogger::general().error(u"Failed to delete email %1: %2"_s, pub(email.id), pub(errorDescription(error)));
        }
    }
    return deleted;
}

} // namespace qm
