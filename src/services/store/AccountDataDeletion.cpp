/*
 * Removes an account's rows by calling four stores inside one transaction on the mail store's
 * connection, and reports the removed senders and the bulk-run count. Which senders go is worked
 * out from the stored messages, so that query has to precede the deletions.
 */
#include "services/store/AccountDataDeletion.h"

#include "core/UuidText.h"
#include "models/NewsletterSender.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "services/store/PersistentContainer.h"
#include "services/store/TaskDatabaseService.h"

#include <QSet>

namespace qm {

using namespace Qt::StringLiterals;

AccountDataDeletion::AccountDataDeletion(Stores stores)
    : m_stores(stores)
{
}

AccountDataDeletion::Deleted AccountDataDeletion::deleteAll(const QUuid& accountId)
{
    // Each store's own writes join this one transaction.
    SqliteTransaction transaction(m_stores.mail.persistentContainer().connection());
    Deleted deleted;
    // Must run before `deleteAllEmails()`: with the account's messages gone, no sender would count
    // as its own.
    deleted.newsletterSenders = sendersOnlyOf(accountId);
    for (const QString& address : std::as_const(deleted.newsletterSenders))
        m_stores.newsletterSenders.deleteSender(address);
    m_stores.mail.deleteAllEmails(accountId);
    m_stores.tasks.deleteAllTasks(accountId);
    deleted.bulkOperations = m_stores.bulkOperations.forgetAccount(json::uuidText(accountId));
    // An exception before this point leaves the transaction uncommitted, so no store's deletions
    // take effect alone.
    transaction.commit();
    return deleted;
}

QStringList AccountDataDeletion::sendersOnlyOf(const QUuid& accountId) const
{
    QSet<QString> stored;
    for (const NewsletterSender& sender : m_stores.newsletterSenders.fetchAllSenders())
        stored.insert(sender.senderAddress);
    if (stored.isEmpty())
        return {};
    // Senders are kept by their address in lower case, as detection finds them.
    QSet<QString> own;
    // An address may land in both sets. With own {a, b}, others {b} and stored {a, c}, only a is
    // returned: b still has mail elsewhere, and c has none from this account.
    QSet<QString> others;
    SqliteStatement rows = m_stores.mail.persistentContainer().connection().prepare(
        u"SELECT DISTINCT fromAddress, providerAccountId = ? FROM EmailEntity"_s);
    rows.bindAll(accountId);
    // Column 1 is the comparison's result, nonzero for this account's rows. Lowering the case here
    // merges spellings that DISTINCT kept apart.
    while (rows.step())
        (rows.integer(1) != 0 ? own : others).insert(rows.text(0).toLower());
    QStringList senders;
    for (const QString& address : std::as_const(own)) {
        if (!others.contains(address) && stored.contains(address))
            senders.append(address);
    }
    // A QSet has no fixed order; sorting makes the result repeatable.
    senders.sort();
    return senders;
}

} // namespace qm
