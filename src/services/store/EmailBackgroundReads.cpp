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

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

QList<Email> convertedOnly(QList<EmailRowCodec::Conversion> conversions)
{
    QList<Email> emails;
    emails.reserve(conversions.size());
    for (EmailRowCodec::Conversion& conversion : conversions) {
        if (conversion.email)
            emails.append(std::move(*conversion.email));
    }
    return emails;
}

} // namespace

EmailBackgroundReads::EmailBackgroundReads(QString storePath, const EncryptionService& encryptionService)
    : m_storePath(std::move(storePath))
    , m_encryptionService(&encryptionService)
{
}

QList<Email> EmailBackgroundReads::allEmails() const
{
    const Logger& log = AppLogger::general();
    SqliteConnection connection = PersistentContainer::openReadConnection(m_storePath);
    QList<EmailRow> rows = EmailRow::select(connection, u"ORDER BY receivedDate DESC"_s, {});
    log.info(u"Fetched %1 total email entities from database"_s, rows.size());

    QList<EmailRowCodec::Conversion> conversions = EmailRowCodec::convertAll(std::move(rows), *m_encryptionService);
    qsizetype skipped = 0;
    for (const EmailRowCodec::Conversion& conversion : conversions) {
        if (!conversion.error)
            continue;
        if (++skipped <= loggedSkips)
            log.debug(u"Skipping email entity with conversion error: %1"_s, describe(conversion.error));
    }
    QList<Email> emails = convertedOnly(std::move(conversions));
    if (skipped > 0) {
        log.info(u"Skipped %1 emails due to conversion errors (loaded %2 successfully)"_s, skipped,
                 emails.size());
    }
    return emails;
}

QList<Email> EmailBackgroundReads::conversation(const QString& conversationId, const QUuid& accountId) const
{
    SqliteConnection connection = PersistentContainer::openReadConnection(m_storePath);
    QList<EmailRow> rows =
        EmailRow::select(connection, u"WHERE conversationId = ? AND providerAccountId = ? ORDER BY receivedDate ASC"_s,
                         [&](SqliteStatement& s) { s.bindAll(conversationId, accountId); });
    const QList<EmailRowCodec::Conversion> conversions =
        EmailRowCodec::convertAll(std::move(rows), *m_encryptionService);

    const Logger& log = AppLogger::email();
    QList<Email> emails;
    for (const EmailRowCodec::Conversion& conversion : conversions) {
        if (conversion.email) {
            emails.append(*conversion.email);
            continue;
        }
        try {
            std::rethrow_exception(conversion.error);
        } catch (const DatabaseError& error) {
            if (error.errorCode() != DatabaseError::Code::invalidEntityData)
                throw;
            log.error(u"DatabaseService.fetchConversationEmails: Skipping entity with invalid data for "
                      u"conversationId=%1"_s,
                      pub(conversationId));
        } catch (...) {
            log.error(u"DatabaseService.fetchConversationEmails: Failed to convert EmailEntity for "
                      u"conversationId=%1: %2"_s,
                      pub(conversationId), pub(describe(conversion.error)));
            throw;
        }
    }
    return emails;
}

QList<Email> EmailBackgroundReads::needingStatusVerification(const QUuid& accountId, int limit) const
{
    if (limit < 1)
        return {};
    SqliteConnection connection = PersistentContainer::openReadConnection(m_storePath);
    QList<EmailRow> rows = EmailRow::select(
        connection, u"WHERE providerAccountId = ? AND "_s + inInboxClause + u" ORDER BY lastSyncedAt ASC LIMIT ?"_s,
        [&](SqliteStatement& s) { s.bindAll(accountId, limit); });
    AppLogger::general().debug(u"Found %1 emails needing status verification for account %2"_s, rows.size(),
                               pub(json::uuidText(accountId)));
    return convertedOnly(EmailRowCodec::convertAll(std::move(rows), *m_encryptionService));
}

QList<Email> EmailBackgroundReads::recentForStatusCheck(const QUuid& accountId, int limit,
                                                        const QDateTime& cutoff) const
{
    if (limit < 1)
        return {};
    SqliteConnection connection = PersistentContainer::openReadConnection(m_storePath);
    QList<EmailRow> rows = EmailRow::select(
        connection,
        u"WHERE providerAccountId = ? AND "_s + inInboxClause
            + u" AND receivedDate >= ? ORDER BY receivedDate DESC LIMIT ?"_s,
        [&](SqliteStatement& s) { s.bindAll(accountId, cutoff, limit); });
    AppLogger::general().debug(u"Found %1 recent emails for status check (account: %2)"_s, rows.size(),
                               pub(json::uuidText(accountId)));
    return convertedOnly(EmailRowCodec::convertAll(std::move(rows), *m_encryptionService));
}

QList<Email> EmailBackgroundReads::inWindowForStatusCheck(const QUuid& accountId, const QDateTime& from,
                                                          const QDateTime& to, int limit) const
{
    if (limit < 1)
        return {};
    SqliteConnection connection = PersistentContainer::openReadConnection(m_storePath);
    QList<EmailRow> rows = EmailRow::select(
        connection,
        u"WHERE providerAccountId = ? AND "_s + inInboxClause
            + u" AND receivedDate >= ? AND receivedDate < ? ORDER BY receivedDate ASC LIMIT ?"_s,
        [&](SqliteStatement& s) { s.bindAll(accountId, from, to, limit); });
    AppLogger::general().debug(u"Found %1 emails in status check window [%2, %3) for account %4"_s, rows.size(),
                               json::formatIso8601(from), json::formatIso8601(to), pub(json::uuidText(accountId)));
    return convertedOnly(EmailRowCodec::convertAll(std::move(rows), *m_encryptionService));
}

QList<Email> EmailBackgroundReads::archived(const QDateTime& cutoff) const
{
    SqliteConnection connection = PersistentContainer::openReadConnection(m_storePath);
    QList<EmailRow> rows =
        EmailRow::select(connection, u"WHERE inInbox = 0 AND archivedAt IS NOT NULL AND archivedAt < ?"_s,
                         [&](SqliteStatement& s) { s.bindAll(cutoff); });
    AppLogger::general().debug(u"Found %1 archived emails older than %2"_s, rows.size(), json::formatIso8601(cutoff));
    return convertedOnly(EmailRowCodec::convertAll(std::move(rows), *m_encryptionService));
}

} // namespace qm
