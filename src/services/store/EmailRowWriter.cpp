#include "services/store/EmailRowWriter.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "platform/sqlite/SqliteConnection.h"
#include "services/store/DatabaseError.h"
#include "services/store/EmailRowCodec.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString insertSql()
{
    const QStringList& columns = EmailRowCodec::writtenColumns();
    QStringList marks;
    marks.fill(u"?"_s, columns.size());
    return u"INSERT INTO EmailEntity (%1) VALUES (%2)"_s.arg(columns.join(u", "), marks.join(u", "));
}

QString updateSql()
{
    QStringList assignments;
    for (const QString& column : EmailRowCodec::writtenColumns())
        assignments.append(column + u" = ?"_s);
    return u"UPDATE EmailEntity SET %1 WHERE rowid = ?"_s.arg(assignments.join(u", "));
}

bool isNonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

EmailRowWriter::EmailRowWriter(SqliteConnection& connection, QSet<QUuid> activeAccountIds, QDateTime now)
    : m_connection(connection)
    , m_activeAccountIds(std::move(activeAccountIds))
    , m_now(std::move(now))
    , m_findPair(connection.prepare(u"SELECT rowid, inInbox, archivedAt FROM EmailEntity "
                                    u"WHERE id = ? AND providerAccountId = ? LIMIT 1"_s))
    , m_findOther(connection.prepare(u"SELECT rowid, providerAccountId, category, secondaryLabels, customLabelIds "
                                     u"FROM EmailEntity WHERE id = ? AND providerAccountId <> ? ORDER BY rowid"_s))
    , m_insert(connection.prepare(insertSql()))
    , m_update(connection.prepare(updateSql()))
{
}

std::optional<EmailRowWriter::StoredRow> EmailRowWriter::findPair(const QString& emailId, const QUuid& accountId)
{
    m_findPair.reset();
    m_findPair.bindAll(emailId, accountId);
    if (!m_findPair.step())
        return std::nullopt;
    return StoredRow{m_findPair.integer(0), m_findPair.optionalInteger(1), m_findPair.optionalInteger(2)};
}

std::optional<qint64> EmailRowWriter::findLeftBehind(const QString& emailId, const QUuid& accountId,
                                                     std::optional<QString>* category,
                                                     std::optional<QString>* secondaryLabels,
                                                     std::optional<QString>* customLabelIds)
{
    if (m_activeAccountIds.isEmpty())
        return std::nullopt;
    m_findOther.reset();
    m_findOther.bindAll(emailId, accountId);
    while (m_findOther.step()) {
        // The same message id under a live account is that account's own copy.
        const auto owner = json::parseUuid(m_findOther.text(1));
        if (!owner || m_activeAccountIds.contains(*owner))
            continue;
        *category = m_findOther.optionalText(2);
        *secondaryLabels = m_findOther.optionalText(3);
        *customLabelIds = m_findOther.optionalText(4);
        return m_findOther.integer(0);
    }
    return std::nullopt;
}

void EmailRowWriter::save(const Email& email, const QByteArray& sealedBody)
{
    const Logger& log = AppLogger::general();
    EmailRowCodec::LabelColumns labels = EmailRowCodec::labelColumns(email);
    std::optional<qint64> rowId;
    if (const auto existing = findPair(email.id, email.providerAccountId)) {
        log.debug(u"Updating existing email: %1"_s, email.id);
        rowId = existing->rowId;
    } else {
        EmailRowCodec::LabelColumns stored;
        rowId = findLeftBehind(email.id, email.providerAccountId, &stored.category, &stored.secondaryLabels,
                               &stored.customLabelIds);
        if (rowId) {
            log.info(u"Reassociating orphaned email %1 to account %2"_s, email.id,
                     json::uuidText(email.providerAccountId));
            if (!isNonEmpty(email.category) && isNonEmpty(stored.category))
                labels = stored;
        } else {
            log.debug(u"Creating new email: %1"_s, email.id);
        }
    }

    SqliteStatement& statement = rowId ? m_update : m_insert;
    statement.reset();
    const int next = EmailRowCodec::bindWritten(statement, 1, email, sealedBody, labels, m_now);
    if (rowId)
        statement.bind(next, *rowId);
    statement.run();
}

EmailRowWriter::InboxChange EmailRowWriter::applyInboxReport(const StoredRow& row, bool inInbox,
                                                             std::optional<qint64>* archivedAt) const
{
    // Anything but a stored 0 or 1 counts as no report yet.
    const std::optional<bool> before =
        row.inInbox && (*row.inInbox == 0 || *row.inInbox == 1) ? std::optional<bool>(*row.inInbox == 1) : std::nullopt;
    *archivedAt = row.archivedAt;
    if (!inInbox && before != false) {
        *archivedAt = SqliteStatement::storedDate(m_now);
        return InboxChange::archived;
    }
    if (inInbox && before == false) {
        archivedAt->reset();
        return InboxChange::returned;
    }
    return InboxChange::none;
}

void EmailRowWriter::updateMetadata(const Email& email)
{
    const auto row = findPair(email.id, email.providerAccountId);
    if (!row)
        throw DatabaseError::emailNotFound(email.id);

    // An empty subject marks a sparse update that may mark a message read,
    // never unread; an empty label list carries no labels.
    const bool writesRead = !(email.subject.isEmpty() && !email.isRead);
    std::optional<qint64> archivedAt = row->archivedAt;
    std::optional<qint64> inInbox = row->inInbox;
    if (email.inInbox) {
        inInbox = *email.inInbox ? 1 : 0;
        (void)applyInboxReport(*row, *email.inInbox, &archivedAt);
    }
    const std::optional<QString> labels =
        email.labels.isEmpty() ? std::nullopt : std::optional<QString>(EmailRowCodec::textListJson(email.labels));
    SqliteStatement update = m_connection.prepare(
        u"UPDATE EmailEntity SET isRead = CASE WHEN ? THEN ? ELSE isRead END, "
        u"labels = COALESCE(?, labels), inInbox = ?, archivedAt = ?, lastSyncedAt = ? WHERE rowid = ?"_s);
    update.bindAll(writesRead, email.isRead, labels, inInbox, archivedAt, m_now, row->rowId);
    update.run();
}

EmailRowWriter::InboxChange EmailRowWriter::updateInboxStatus(const QString& emailId, const QUuid& accountId,
                                                              bool inInbox)
{
    const auto row = findPair(emailId, accountId);
    if (!row)
        throw DatabaseError::emailNotFound(emailId);
    std::optional<qint64> archivedAt;
    const InboxChange change = applyInboxReport(*row, inInbox, &archivedAt);
    SqliteStatement update =
        m_connection.prepare(u"UPDATE EmailEntity SET inInbox = ?, archivedAt = ?, lastSyncedAt = ? WHERE rowid = ?"_s);
    update.bindAll(inInbox, archivedAt, m_now, row->rowId);
    update.run();
    return change;
}

void EmailRowWriter::deleteEmail(const QString& emailId, const QUuid& accountId)
{
    SqliteStatement remove = m_connection.prepare(u"DELETE FROM EmailEntity WHERE id = ? AND providerAccountId = ?"_s);
    remove.bindAll(emailId, accountId);
    remove.run();
    if (m_connection.changes() == 0)
        throw DatabaseError::emailNotFound(emailId);
}

} // namespace qm
