#include "services/store/StoreSchema.h"

#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteMigrationLadder.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qm::StoreSchema {

namespace {

// STRICT tables reject a value of the wrong storage class, so a row can never
// hold text where a date belongs.
const QString emailTable = uR"(CREATE TABLE EmailEntity (
    id TEXT NOT NULL,
    fromAddress TEXT NOT NULL,
    subject TEXT NOT NULL,
    snippet TEXT NOT NULL,
    category TEXT,
    fromName TEXT,
    conversationId TEXT,
    messageId TEXT,
    inReplyTo TEXT,
    "references" TEXT,
    replyTo TEXT,
    returnPath TEXT,
    authenticationResults TEXT,
    xMailer TEXT,
    phishingRisk TEXT,
    phishingLLMReason TEXT,
    receivedDate INTEGER NOT NULL,
    lastSyncedAt INTEGER NOT NULL,
    isRead INTEGER NOT NULL DEFAULT 0 CHECK (isRead IN (0, 1)),
    hasAttachments INTEGER NOT NULL DEFAULT 0 CHECK (hasAttachments IN (0, 1)),
    isSentByUser INTEGER NOT NULL DEFAULT 0 CHECK (isSentByUser IN (0, 1)),
    inInbox INTEGER CHECK (inInbox IN (0, 1)),
    archivedAt INTEGER,
    providerAccountId TEXT NOT NULL,
    encryptedBody BLOB NOT NULL,
    toAddresses TEXT NOT NULL CHECK (json_type(toAddresses) = 'array'),
    toNames TEXT CHECK (toNames IS NULL OR json_type(toNames) = 'array'),
    ccAddresses TEXT CHECK (ccAddresses IS NULL OR json_type(ccAddresses) = 'array'),
    ccNames TEXT CHECK (ccNames IS NULL OR json_type(ccNames) = 'array'),
    labels TEXT CHECK (labels IS NULL OR json_type(labels) = 'array'),
    secondaryLabels TEXT CHECK (secondaryLabels IS NULL OR json_type(secondaryLabels) = 'array'),
    customLabelIds TEXT CHECK (customLabelIds IS NULL OR json_type(customLabelIds) = 'array'),
    extractedLinkDomains TEXT CHECK (extractedLinkDomains IS NULL OR json_type(extractedLinkDomains) = 'array'),
    phishingSignalsData BLOB,
    lastActionVerb INTEGER,
    UNIQUE (id, providerAccountId)
) STRICT)"_s;

const QString taskTable = uR"(CREATE TABLE TaskEntity (
    id TEXT NOT NULL UNIQUE,
    emailId TEXT NOT NULL,
    sourceCategory TEXT,
    waitingFor TEXT,
    waitingForEmail TEXT,
    actionSummary TEXT,
    emailSubject TEXT,
    emailSenderName TEXT,
    emailSenderAddress TEXT,
    createdDate INTEGER NOT NULL,
    modifiedDate INTEGER NOT NULL,
    completedDate INTEGER,
    dueDate INTEGER,
    waitingStartDate INTEGER,
    isAIDetected INTEGER NOT NULL DEFAULT 0 CHECK (isAIDetected IN (0, 1)),
    isManuallyCreated INTEGER NOT NULL DEFAULT 0 CHECK (isManuallyCreated IN (0, 1)),
    replyDetected INTEGER NOT NULL DEFAULT 0 CHECK (replyDetected IN (0, 1)),
    priority INTEGER NOT NULL DEFAULT 0 CHECK (priority BETWEEN -32768 AND 32767),
    stage INTEGER NOT NULL DEFAULT 0 CHECK (stage BETWEEN -32768 AND 32767),
    providerAccountId TEXT NOT NULL
) STRICT)"_s;

const QString newsletterSenderTable = uR"(CREATE TABLE NewsletterSenderEntity (
    id TEXT NOT NULL,
    senderAddress TEXT NOT NULL UNIQUE,
    senderName TEXT NOT NULL,
    unsubscribeLink TEXT,
    unsubscribeStatus TEXT,
    unsubscribeSourceEmailId TEXT,
    emailCount INTEGER NOT NULL DEFAULT 0 CHECK (emailCount BETWEEN -2147483648 AND 2147483647),
    lastEmailDate INTEGER NOT NULL,
    lastScannedDate INTEGER,
    unsubscribeLinkConfidence REAL DEFAULT 0.0,
    sampleSubjects TEXT CHECK (sampleSubjects IS NULL OR json_type(sampleSubjects) = 'array')
) STRICT)"_s;

const QString bulkOperationTable = uR"(CREATE TABLE BulkOperationEntity (
    id TEXT NOT NULL UNIQUE,
    actionType TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    lastError TEXT,
    totalCount INTEGER NOT NULL DEFAULT 0 CHECK (totalCount BETWEEN -2147483648 AND 2147483647),
    retryCount INTEGER NOT NULL DEFAULT 0 CHECK (retryCount BETWEEN -32768 AND 32767),
    createdDate INTEGER NOT NULL,
    lastUpdatedDate INTEGER NOT NULL,
    completedEmailIds TEXT CHECK (completedEmailIds IS NULL OR json_type(completedEmailIds) = 'array'),
    failedEmailIds TEXT CHECK (failedEmailIds IS NULL OR json_type(failedEmailIds) = 'array'),
    pendingEmailIds TEXT CHECK (pendingEmailIds IS NULL OR json_type(pendingEmailIds) = 'array'),
    accountIds TEXT CHECK (accountIds IS NULL OR json_type(accountIds) = 'array')
) STRICT)"_s;

const QString metadataTableSql = uR"(CREATE TABLE StoreMetadata (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
) STRICT)"_s;

// The per-account window reads and the status checks filter by account and
// order by date; the unique pair already indexes lookups by id.
const QString emailIndexes = uR"(CREATE INDEX EmailEntity_account_received
    ON EmailEntity (providerAccountId, receivedDate))"_s;

QString versionHashes(const QList<std::pair<QString, QString>>& tables)
{
    QJsonObject hashes;
    for (const auto& [name, sql] : tables)
        hashes.insert(name,
                      QString::fromLatin1(QCryptographicHash::hash(sql.toUtf8(), QCryptographicHash::Sha256).toHex()));
    return QString::fromUtf8(QJsonDocument(hashes).toJson(QJsonDocument::Compact));
}

void createVersion1(SqliteConnection& db)
{
    const QList<std::pair<QString, QString>> tables{
        {emailEntity.toString(), emailTable},
        {taskEntity.toString(), taskTable},
        {newsletterSenderEntity.toString(), newsletterSenderTable},
        {bulkOperationEntity.toString(), bulkOperationTable},
    };
    for (const auto& table : tables)
        db.execute(table.second);
    db.execute(emailIndexes);
    db.execute(metadataTableSql);
    db.prepare(u"INSERT INTO StoreMetadata (key, value) VALUES (?, ?), (?, ?)"_s)
        .bindAll(storeTypeKey.toString(), u"SQLite"_s, modelVersionHashesKey.toString(), versionHashes(tables))
        .run();
}

// One row per message whose category still has to reach its mailbox: written
// before the provider is asked, removed once every request of the write-back
// succeeded. The revision tells a newer write of the same message from an
// older one that finishes late.
const QString pendingWriteBackTable = uR"(CREATE TABLE PendingWriteBack (
    revision INTEGER PRIMARY KEY AUTOINCREMENT,
    messageId TEXT NOT NULL,
    providerAccountId TEXT NOT NULL,
    category TEXT NOT NULL,
    secondaryLabels TEXT NOT NULL CHECK (json_type(secondaryLabels) = 'array'),
    UNIQUE (messageId, providerAccountId)
) STRICT)"_s;

// Whatever path deletes a message, its pending write goes with it; a message
// moved to another account takes its pending write along.
const QString pendingWriteBackFollowsDeletion = uR"(CREATE TRIGGER EmailEntity_drops_pending_write_back
    AFTER DELETE ON EmailEntity
    WHEN NOT EXISTS (SELECT 1 FROM EmailEntity WHERE id = OLD.id AND providerAccountId = OLD.providerAccountId)
    BEGIN
        DELETE FROM PendingWriteBack WHERE messageId = OLD.id AND providerAccountId = OLD.providerAccountId;
    END)"_s;

const QString pendingWriteBackFollowsMove = uR"(CREATE TRIGGER EmailEntity_moves_pending_write_back
    AFTER UPDATE OF id, providerAccountId ON EmailEntity
    WHEN OLD.id IS NOT NEW.id OR OLD.providerAccountId IS NOT NEW.providerAccountId
    BEGIN
        UPDATE OR REPLACE PendingWriteBack SET messageId = NEW.id, providerAccountId = NEW.providerAccountId
            WHERE messageId = OLD.id AND providerAccountId = OLD.providerAccountId;
    END)"_s;

void addPendingWriteBacks(SqliteConnection& db)
{
    db.execute(pendingWriteBackTable);
    db.execute(pendingWriteBackFollowsDeletion);
    db.execute(pendingWriteBackFollowsMove);
}

// What the service said a message's body is: "html", "plain", or NULL for a
// message stored before it was recorded.
void addBodyFormat(SqliteConnection& db)
{
    db.execute(u"ALTER TABLE EmailEntity ADD COLUMN bodyFormat TEXT"_s);
}

// The provider's version of a message that its stored `labels` were read at;
// NULL where none came with them.
void addLabelsVersion(SqliteConnection& db)
{
    db.execute(u"ALTER TABLE EmailEntity ADD COLUMN labelsVersion TEXT"_s);
}

// How often a pending write failed in a row, and the earliest time it is
// tried again: a write that keeps failing is tried less and less often.
void addWriteBackFailures(SqliteConnection& db)
{
    db.execute(u"ALTER TABLE PendingWriteBack ADD COLUMN failures INTEGER NOT NULL DEFAULT 0 CHECK (failures >= 0)"_s);
    db.execute(u"ALTER TABLE PendingWriteBack ADD COLUMN retryAfter INTEGER"_s);
}

// The messages of a bulk run's request whose answer never came, recorded
// before it goes out; NULL for a run stored before they were.
void addUnansweredBulkEmails(SqliteConnection& db)
{
    db.execute(u"ALTER TABLE BulkOperationEntity ADD COLUMN unansweredEmails TEXT "
               u"CHECK (unansweredEmails IS NULL OR json_type(unansweredEmails) = 'array')"_s);
}

} // namespace

QStringList entityNames()
{
    return {emailEntity.toString(), taskEntity.toString(), newsletterSenderEntity.toString(),
            bulkOperationEntity.toString()};
}

const SqliteMigrationLadder& ladder()
{
    static const SqliteMigrationLadder steps({&createVersion1, &addPendingWriteBacks, &addBodyFormat, &addLabelsVersion,
                                              &addWriteBackFailures, &addUnansweredBulkEmails});
    return steps;
}

int currentVersion()
{
    return ladder().targetVersion();
}

QHash<QString, QString> readMetadata(SqliteConnection& connection)
{
    QHash<QString, QString> metadata;
    SqliteStatement rows = connection.prepare(u"SELECT key, value FROM StoreMetadata"_s);
    while (rows.step())
        metadata.insert(rows.text(0), rows.text(1));
    return metadata;
}

} // namespace qm::StoreSchema
