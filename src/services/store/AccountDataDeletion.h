#pragma once

#include <QStringList>
#include <QUuid>

namespace qm {

class BulkOperationDatabaseService;
class DatabaseService;
class NewsletterSenderDatabaseService;
class TaskDatabaseService;

// Deletes what the store holds of one account, in one transaction: its
// messages (and the category writes pending for them), its tasks, its part
// in the bulk runs (a run of its messages alone goes), and the newsletter
// senders that only its messages named. Either all of it goes or none.
// Main thread, like the store.
class AccountDataDeletion
{
public:
    struct Stores
    {
        DatabaseService& mail;
        TaskDatabaseService& tasks;
        BulkOperationDatabaseService& bulkOperations;
        NewsletterSenderDatabaseService& newsletterSenders;
    };

    struct Deleted
    {
        qint64 bulkOperations = 0;
        // The newsletter senders' addresses.
        QStringList newsletterSenders;
    };

    explicit AccountDataDeletion(Stores stores);

    // Throws the store's error, leaving every row as it was.
    Deleted deleteAll(const QUuid& accountId);

private:
    // The stored senders whose mail, by address in lower case, the account
    // alone holds.
    [[nodiscard]] QStringList sendersOnlyOf(const QUuid& accountId) const;

    Stores m_stores;
};

} // namespace qm
