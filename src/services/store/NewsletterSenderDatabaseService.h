#pragma once

#include "core/Clock.h"
#include "models/NewsletterSender.h"

#include <QList>
#include <QString>

namespace qm {

class DatabaseService;
class SqliteConnection;
class SqliteStatement;

// The newsletter senders found in the stored mail, one NewsletterSenderEntity
// row per address (compared exactly, letter case included), with the outcome
// of the last search for the sender's unsubscribe link.
//
// Bound to the main thread like the store it works on; holds no state of its
// own. Every operation that writes is one transaction. The database's errors
// reach callers unchanged; nothing here is logged.
class NewsletterSenderDatabaseService
{
public:
    // The application context's instance (see SharedDefault).
    [[nodiscard]] static NewsletterSenderDatabaseService& shared();

    // `clock` stamps the time a row was last scanned.
    explicit NewsletterSenderDatabaseService(DatabaseService& database, Clock clock = Clock::system());

    // Most recent mail first.
    [[nodiscard]] QList<NewsletterSender> fetchAllSenders();

    // Merges the result of a scan. A known address takes the scan's name,
    // count, newest date and subjects; its stored unsubscribe outcome is kept
    // unless it is none, "notSearched" or "searching" and the scan brings one.
    // An unknown address is inserted with the sender's id; when the input
    // names it again, the later entry merges into the row just inserted.
    // Stored senders the scan does not name stay as they are.
    void mergeSenders(const QList<NewsletterSender>& senders);

    // Inserts or updates the row of the sender's address, replacing the
    // stored unsubscribe outcome (none clears it). An existing row keeps its id.
    void saveSender(const NewsletterSender& sender);

    // Deletes the row of that address, if any.
    void deleteSender(const QString& senderAddress);

private:
    [[nodiscard]] static std::optional<NewsletterSender> convertToSender(const SqliteStatement& row);
    static void writeUnsubscribeResult(SqliteConnection& db, qint64 rowId,
                                       const std::optional<UnsubscribeLinkResult>& result);
    // Inserts a row for the sender; returns its row id.
    static qint64 insertSender(SqliteConnection& db, const NewsletterSender& sender, const QDateTime& scannedAt);
    static void updateSender(SqliteConnection& db, qint64 rowId, const NewsletterSender& sender,
                             const QDateTime& scannedAt);

    DatabaseService& m_database;
    Clock m_clock;
};

} // namespace qm
