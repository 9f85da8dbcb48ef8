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

bool hasPhishingVerdict(const Email& email)
{
    return email.phishingRisk != PhishingRisk::none || !email.phishingSignals.isEmpty() || email.phishingLLMReason;
}

// Anything but a stored 0 or 1 counts as no report yet.
std::optional<bool> storedInbox(const std::optional<qint64>& value)
{
    return value && (*value == 0 || *value == 1) ? std::optional<bool>(*value == 1) : std::nullopt;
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
    , m_findDecisions(connection.prepare(u"SELECT category, secondaryLabels, customLabelIds, phishingRisk, "
                                         u"phishingLLMReason, phishingSignalsData FROM EmailEntity WHERE rowid = ?"_s))
    , m_restorePhishing(connection.prepare(u"UPDATE EmailEntity SET phishingRisk = ?, phishingLLMReason = ?, "
                                           u"phishingSignalsData = ? WHERE rowid = ?"_s))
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

    if (rowId) {
        writeRow(*rowId, email, sealedBody, labels);
        return;
    }
    m_insert.reset();
    (void)EmailRowCodec::bindWritten(m_insert, 1, email, sealedBody, labels, m_now);
    m_insert.run();
}

void EmailRowWriter::writeRow(qint64 rowId, const Email& email, const QByteArray& sealedBody,
                              const EmailRowCodec::LabelColumns& labels)
{
    m_update.reset();
    const int next = EmailRowCodec::bindWritten(m_update, 1, email, sealedBody, labels, m_now);
    m_update.bind(next, rowId);
    m_update.run();
}

void EmailRowWriter::saveFetched(const Email& email, const QByteArray& sealedBody)
{
    const auto existing = findPair(email.id, email.providerAccountId);
    if (!existing) {
        save(email, sealedBody);
        return;
    }
    AppLogger::general().debug(u"Updating existing email: %1"_s, email.id);
    const StoredDecisions stored = findDecisions(existing->rowId);
    EmailRowCodec::LabelColumns labels = EmailRowCodec::labelColumns(email);
    if (!isNonEmpty(email.category))
        labels.category = stored.labels.category;
    if (email.secondaryLabels.isEmpty())
        labels.secondaryLabels = stored.labels.secondaryLabels;
    if (email.customLabelIds.isEmpty())
        labels.customLabelIds = stored.labels.customLabelIds;
    Email merged = email;
    mergeInboxState(*existing, email, &merged);
    writeRow(existing->rowId, merged, sealedBody, labels);
    if (hasPhishingVerdict(email))
        return;
    m_restorePhishing.reset();
    m_restorePhishing
        .bindAll(stored.phishingRisk, stored.phishingLLMReason, stored.phishingSignalsData, existing->rowId)
        .run();
}

EmailRowWriter::StoredDecisions EmailRowWriter::findDecisions(qint64 rowId)
{
    m_findDecisions.reset();
    m_findDecisions.bindAll(rowId);
    StoredDecisions stored;
    if (m_findDecisions.step()) {
        stored = {{m_findDecisions.optionalText(0), m_findDecisions.optionalText(1), m_findDecisions.optionalText(2)},
                  m_findDecisions.optionalText(3),
                  m_findDecisions.optionalText(4),
                  m_findDecisions.optionalBlob(5)};
    }
    m_findDecisions.reset();
    return stored;
}

void EmailRowWriter::mergeInboxState(const StoredRow& row, const Email& fetched, Email* merged) const
{
    std::optional<qint64> archivedAt = row.archivedAt;
    if (fetched.inInbox)
        (void)applyInboxReport(row, *fetched.inInbox, &archivedAt);
    else
        merged->inInbox = storedInbox(row.inInbox);
    merged->archivedAt = archivedAt ? std::optional<QDateTime>(SqliteStatement::dateFromStored(*archivedAt))
                                    : std::nullopt;
}

EmailRowWriter::InboxChange EmailRowWriter::applyInboxReport(const StoredRow& row, bool inInbox,
                                                             std::optional<qint64>* archivedAt) const
{
    const std::optional<bool> before = storedInbox(row.inInbox);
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
    // never unread; an empty label list carries no labels. The stored names'
    // version goes with the names: kept labels lose it, since the copy's
    // version is newer than they are.
    const bool writesRead = !(email.subject.isEmpty() && !email.isRead);
    std::optional<qint64> archivedAt = row->archivedAt;
    std::optional<qint64> inInbox = row->inInbox;
    if (email.inInbox) {
        inInbox = *email.inInbox ? 1 : 0;
        (void)applyInboxReport(*row, *email.inInbox, &archivedAt);
    }
    const std::optional<QString> labels =
        email.labels.isEmpty() ? std::nullopt : std::optional<QString>(EmailRowCodec::textListJson(email.labels));
    const std::optional<QString> labelsVersion = labels ? email.labelsVersion : std::nullopt;
    SqliteStatement update = m_connection.prepare(
        u"UPDATE EmailEntity SET isRead = CASE WHEN ? THEN ? ELSE isRead END, "
        u"labels = COALESCE(?, labels), labelsVersion = ?, inInbox = ?, archivedAt = ?, lastSyncedAt = ? "
        u"WHERE rowid = ?"_s);
    update.bindAll(writesRead, email.isRead, labels, labelsVersion, inInbox, archivedAt, m_now, row->rowId);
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
