#include "services/store/EmailBackgroundReads.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "platform/sqlite/SqliteConnection.h"
#include "services/store/DatabaseError.h"
#include "services/store/EmailRow.h"
#include "services/store/EmailRowCodec.h"
#include "services/store/PersistentContainer.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr int loggedSkips = 5;

const QString inInboxClause = u"(inInbox IS NULL OR inInbox = 1)"_s;

EmailRowCodec::Conversions query(const QString& storePath, const SqliteErrorObserver& observer, const QString& clauses,
                                 const std::function<void(SqliteStatement&)>& bind,
                                 const EncryptionService& encryptionService, QThreadPool& workers)
{
    SqliteConnection connection = PersistentContainer::openReadConnection(storePath);
    connection.setErrorObserver(observer);
    SqliteStatement statement = EmailRow::prepareSelect(connection, clauses);
    if (bind)
        bind(statement);
    return EmailRowCodec::convertRows(statement, encryptionService, workers);
}

// Every row, newest first, as `convert` makes them of the statement and the
// number of rows expected; what could not be converted is logged.
template <typename Convert>
auto readAll(const QString& storePath, const SqliteErrorObserver& observer, const Convert& convert)
{
    const Logger& log = AppLogger::general();
    SqliteConnection connection = PersistentContainer::openReadConnection(storePath);
    connection.setErrorObserver(observer);
    // Counted from the account index first, so the list is made once at its size.
    SqliteStatement counting = connection.prepare(u"SELECT count(*) FROM EmailEntity"_s);
    const qsizetype expected = counting.step() ? qsizetype(counting.integer(0)) : 0;
    SqliteStatement statement = EmailRow::prepareSelect(connection, u"ORDER BY receivedDate DESC"_s);
    auto conversions = convert(statement, expected);
    log.info(u"Fetched %1 total email entities from database"_s, conversions.rowCount);

    const qsizetype skipped = conversions.failures.size();
    for (qsizetype i = 0; i < std::min<qsizetype>(skipped, loggedSkips); ++i)
        log.debug(u"Skipping email entity with conversion error: %1"_s, errorDescription(conversions.failures.at(i)));
    if (skipped > 0) {
        log.info(u"Skipped %1 emails due to conversion errors (loaded %2 successfully)"_s, skipped,
                 conversions.emails.size());
    }
    return conversions;
}

} // namespace

EmailBackgroundReads::EmailBackgroundReads(QString storePath, const EncryptionService& encryptionService,
                                           QThreadPool& workers, SqliteErrorObserver observer)
    : m_storePath(std::move(storePath))
    , m_encryptionService(&encryptionService)
    , m_workers(&workers)
    , m_observer(std::move(observer))
{
}

QList<Email> EmailBackgroundReads::allEmails() const
{
    return readAll(
               m_storePath, m_observer,
               [this](SqliteStatement& statement, qsizetype expected) {
        return EmailRowCodec::convertRows(statement, *m_encryptionService, *m_workers, expected);
               })
        .emails;
}

SharedConversions EmailBackgroundReads::allEmails(const ConvertedRows& earlier) const
{
    return readAll(m_storePath, m_observer, [this, &earlier](SqliteStatement& statement, qsizetype expected) {
        return EmailRowCodec::convertRows(statement, *m_encryptionService, *m_workers, expected, earlier);
    });
}

QList<Email> EmailBackgroundReads::newestEmails(int limit) const
{
    if (limit < 1)
        return {};
    // The inner select reads only the account index; the outer one the rows it names.
    EmailRowCodec::Conversions conversions = query(
        m_storePath, m_observer,
        u"WHERE rowid IN (SELECT rowid FROM EmailEntity ORDER BY receivedDate DESC LIMIT ?) "
        u"ORDER BY receivedDate DESC"_s,
        [limit](SqliteStatement& s) { s.bindAll(limit); }, *m_encryptionService, *m_workers);
    return std::move(conversions.emails);
}

QSet<QString> EmailBackgroundReads::storedAccountIds() const
{
    SqliteConnection connection = PersistentContainer::openReadConnection(m_storePath);
    connection.setErrorObserver(m_observer);
    SqliteStatement statement = connection.prepare(u"SELECT DISTINCT providerAccountId FROM EmailEntity"_s);
    QSet<QString> ids;
    while (statement.step())
        ids.insert(statement.text(0));
    return ids;
}

QList<Email> EmailBackgroundReads::conversation(const QString& conversationId, const QUuid& accountId) const
{
    EmailRowCodec::Conversions conversions = query(
        m_storePath, m_observer, u"WHERE conversationId = ? AND providerAccountId = ? ORDER BY receivedDate ASC"_s,
        [&](SqliteStatement& s) { s.bindAll(conversationId, accountId); }, *m_encryptionService, *m_workers);

    const Logger& log = AppLogger::email();
    for (const std::exception_ptr& failure : conversions.failures) {
        try {
            std::rethrow_exception(failure);
        } catch (const DatabaseError& error) {
            if (error.code() != DatabaseError::Code::invalidEntityData)
                throw;
            log.error(u"DatabaseService.fetchConversationEmails: Skipping entity with invalid data for "
                      u"conversationId=%1"_s,
                      pub(conversationId));
        } catch (...) {
            log.error(u"DatabaseService.fetchConversationEmails: Failed to convert EmailEntity for "
                      u"conversationId=%1: %2"_s,
                      pub(conversationId), pub(errorDescription(failure)));
            throw;
        }
    }
    return std::move(conversions.emails);
}

QList<Email> EmailBackgroundReads::needingStatusVerification(const QUuid& accountId, int limit) const
{
    if (limit < 1)
        return {};
    EmailRowCodec::Conversions conversions = query(
        m_storePath, m_observer,
        u"WHERE providerAccountId = ? AND "_s + inInboxClause + u" ORDER BY lastSyncedAt ASC LIMIT ?"_s,
        [&](SqliteStatement& s) { s.bindAll(accountId, limit); }, *m_encryptionService, *m_workers);
    AppLogger::general().debug(u"Found %1 emails needing status verification for account %2"_s, conversions.rowCount,
                               pub(json::uuidText(accountId)));
    return std::move(conversions.emails);
}

QList<Email> EmailBackgroundReads::recentForStatusCheck(const QUuid& accountId, int limit,
                                                        const QDateTime& cutoff) const
{
    if (limit < 1)
        return {};
    EmailRowCodec::Conversions conversions = query(
        m_storePath, m_observer,
        u"WHERE providerAccountId = ? AND "_s + inInboxClause
            + u" AND receivedDate >= ? ORDER BY receivedDate DESC LIMIT ?"_s,
        [&](SqliteStatement& s) { s.bindAll(accountId, cutoff, limit); }, *m_encryptionService, *m_workers);
    AppLogger::general().debug(u"Found %1 recent emails for status check (account: %2)"_s, conversions.rowCount,
                               pub(json::uuidText(accountId)));
    return std::move(conversions.emails);
}

QList<Email> EmailBackgroundReads::inWindowForStatusCheck(const QUuid& accountId, const QDateTime& from,
                                                          const QDateTime& to, int limit) const
{
    if (limit < 1)
        return {};
    EmailRowCodec::Conversions conversions = query(
        m_storePath, m_observer,
        u"WHERE providerAccountId = ? AND "_s + inInboxClause
            + u" AND receivedDate >= ? AND receivedDate < ? ORDER BY receivedDate ASC LIMIT ?"_s,
        [&](SqliteStatement& s) { s.bindAll(accountId, from, to, limit); }, *m_encryptionService, *m_workers);
    AppLogger::general().debug(u"Found %1 emails in status check window [%2, %3) for account %4"_s,
                               conversions.rowCount, json::formatIso8601(from), json::formatIso8601(to),
                               pub(json::uuidText(accountId)));
    return std::move(conversions.emails);
}

QList<Email> EmailBackgroundReads::archived(const QDateTime& cutoff) const
{
    EmailRowCodec::Conversions conversions = query(
        m_storePath, m_observer, u"WHERE inInbox = 0 AND archivedAt IS NOT NULL AND archivedAt < ?"_s,
        [&](SqliteStatement& s) { s.bindAll(cutoff); }, *m_encryptionService, *m_workers);
    AppLogger::general().debug(u"Found %1 archived emails older than %2"_s, conversions.rowCount,
                               json::formatIso8601(cutoff));
    return std::move(conversions.emails);
}

} // namespace qm
