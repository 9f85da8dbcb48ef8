#pragma once

#include "models/EmailCategory.h"
#include "services/store/PendingWriteBackStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace qm {

class DatabaseService;
struct Email;

// Brings the stored categories and what a listing of a mailbox carries back
// into agreement, for every pass that lists a mailbox
// (PendingWriteBackStore::agreeWithMailbox): a category of the user's that
// another client set is taken into the store, and a stored category the
// mailbox lacks, or carries replaced by a name that is none of the user's,
// is recorded for the next pass to write back. Never throws: a store that
// cannot be read or written is logged, and the listing settles nothing.
class MailboxAgreement
{
public:
    using Agreement = PendingWriteBackStore::Agreement;

    // What the store holds of the window, read before the window is listed.
    [[nodiscard]] static QHash<QString, QString> beforeListing(DatabaseService& database, const QUuid& accountId,
                                                               const QDateTime& from, const QDateTime& to);
    // `before` as `beforeListing` read it; `key` names the account in the
    // log.
    [[nodiscard]] static Agreement settle(DatabaseService& database, const QList<Email>& listed,
                                          const QHash<QString, QString>& before,
                                          const QList<EmailCategory>& userCategories, const QString& key);
    // Records the write-back of each stored category whose label a change
    // feed says another client took off the message
    // (PendingWriteBackStore::recordTakenOff), as `settle` does for a copy
    // listed without it.
    static void settleTakenOff(DatabaseService& database, const QUuid& accountId,
                               const QHash<QString, QStringList>& takenOff, const QList<EmailCategory>& userCategories,
                               const QString& key);
    // The listed copies for a save, each without a category or secondary
    // labels where the store holds a category: the save keeps what the
    // store decided, also when it changes while the save waits its turn.
    [[nodiscard]] static QList<Email> withoutStoredDecisions(QList<Email> listed, const Agreement& agreement);
    // The listed copies, each with the category and secondary labels the
    // store holds where it holds a category.
    [[nodiscard]] static QList<Email> withStoredDecisions(QList<Email> listed, const Agreement& agreement);
};

} // namespace qm
