#include "services/sync/MailboxAgreement.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/Email.h"

using namespace Qt::StringLiterals;

namespace qm {

QHash<QString, QString> MailboxAgreement::beforeListing(DatabaseService& database, const QUuid& accountId,
                                                        const QDateTime& from, const QDateTime& to)
{
    try {
        return PendingWriteBackStore(database).storedCategories(accountId, from, to);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to read the stored categories before a listing: %1"_s,
                                   pub(errorDescription(error)));
        return {};
    }
}

namespace {

QSet<QString> namesOf(const QList<EmailCategory>& categories)
{
    QSet<QString> names;
    for (const EmailCategory& category : categories)
        names.insert(category.name);
    return names;
}

void logRecorded(int recorded, const QString& key)
{
    if (recorded > 0)
        AppLogger::general().info(
            u"%1 stored categories are missing from the mailbox of %2; they will be written back"_s, recorded,
            pub(key));
}

} // namespace

MailboxAgreement::Agreement MailboxAgreement::settle(DatabaseService& database, const QList<Email>& listed,
                                                     const QHash<QString, QString>& before,
                                                     const QList<EmailCategory>& userCategories, const QString& key)
{
    Agreement agreement;
    try {
        agreement = PendingWriteBackStore(database).agreeWithMailbox(listed, before, namesOf(userCategories));
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to compare the stored categories of %1 with its mailbox: %2"_s, pub(key),
                                   pub(errorDescription(error)));
        return {};
    }
    if (agreement.taken > 0)
        AppLogger::general().info(u"%1 categories chosen in another client were taken from the mailbox of %2"_s,
                                  agreement.taken, pub(key));
    logRecorded(agreement.recorded, key);
    return agreement;
}

void MailboxAgreement::settleTakenOff(DatabaseService& database, const QUuid& accountId,
                                      const QHash<QString, QStringList>& takenOff,
                                      const QList<EmailCategory>& userCategories, const QString& key)
{
    if (takenOff.isEmpty())
        return;
    try {
        logRecorded(PendingWriteBackStore(database).recordTakenOff(accountId, takenOff, namesOf(userCategories)), key);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to compare the stored categories of %1 with its mailbox: %2"_s, pub(key),
                                   pub(errorDescription(error)));
    }
}

QList<Email> MailboxAgreement::withoutStoredDecisions(QList<Email> listed, const Agreement& agreement)
{
    for (Email& email : listed) {
        if (!agreement.stored.contains(email.id))
            continue;
        email.category.reset();
        email.secondaryLabels.clear();
    }
    return listed;
}

QList<Email> MailboxAgreement::withStoredDecisions(QList<Email> listed, const Agreement& agreement)
{
    for (Email& email : listed) {
        const auto stored = agreement.stored.constFind(email.id);
        if (stored == agreement.stored.cend())
            continue;
        email.category = stored->category;
        email.secondaryLabels = stored->secondaryLabels;
    }
    return listed;
}

} // namespace qm
