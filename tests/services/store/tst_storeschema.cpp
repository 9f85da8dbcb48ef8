#include "TestMain.h"

#include "platform/sqlite/SqliteError.h"
#include "services/store/PersistentContainer.h"
#include "services/store/StoreFile.h"
#include "services/store/StoreSchema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace tst_storeschema {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// "name type [required] [=default]" per column, in table order.
QStringList describeColumns(SqliteConnection& db, const QString& table)
{
    QStringList columns;
    SqliteStatement info = db.prepare(u"SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?)"_s);
    info.bindAll(table);
    while (info.step()) {
        QString column = info.text(0) + u' ' + info.text(1);
        if (info.integer(2) != 0)
            column += u" required"_s;
        if (!info.isNull(3))
            column += u" ="_s + info.text(3);
        columns << column;
    }
    return columns;
}

QByteArray digestOfFolder(const QString& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        hash.addData(name.toUtf8());
        hash.addData(file.readAll());
    }
    return hash.result();
}

} // namespace

class TestStoreSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void tablesHoldEveryAttributeInModelOrder_data();
    void tablesHoldEveryAttributeInModelOrder();
    void uniquenessAndDefaultsAreEnforced();
    void requiredAttributesAndStoredFormsAreEnforced();
    void storeIsWriteAheadLoggedAndVersioned();
    void unusableFileIsRefusedAndLeftUntouched_data();
    void unusableFileIsRefusedAndLeftUntouched();
    void reopeningAStoreKeepsItsRows();
    void storeOfTheFirstVersionGainsPendingWriteBacks();
    void storeOfTheSecondVersionGainsBodyFormats();

private:
    [[nodiscard]] QString storePath() const { return m_dir->filePath(u"QuillmarshModel.sqlite"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStoreSchema::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestStoreSchema::tablesHoldEveryAttributeInModelOrder_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");

    QTest::addRow("EmailEntity") << u"EmailEntity"_s
                                 << QStringList{u"id TEXT required"_s,
                                                u"fromAddress TEXT required"_s,
                                                u"subject TEXT required"_s,
                                                u"snippet TEXT required"_s,
                                                u"category TEXT"_s,
                                                u"fromName TEXT"_s,
                                                u"conversationId TEXT"_s,
                                                u"messageId TEXT"_s,
                                                u"inReplyTo TEXT"_s,
                                                u"references TEXT"_s,
                                                u"replyTo TEXT"_s,
                                                u"returnPath TEXT"_s,
                                                u"authenticationResults TEXT"_s,
                                                u"xMailer TEXT"_s,
                                                u"phishingRisk TEXT"_s,
                                                u"phishingLLMReason TEXT"_s,
                                                u"receivedDate INTEGER required"_s,
                                                u"lastSyncedAt INTEGER required"_s,
                                                u"isRead INTEGER required =0"_s,
                                                u"hasAttachments INTEGER required =0"_s,
                                                u"isSentByUser INTEGER required =0"_s,
                                                u"inInbox INTEGER"_s,
                                                u"archivedAt INTEGER"_s,
                                                u"providerAccountId TEXT required"_s,
                                                u"encryptedBody BLOB required"_s,
                                                u"toAddresses TEXT required"_s,
                                                u"toNames TEXT"_s,
                                                u"ccAddresses TEXT"_s,
                                                u"ccNames TEXT"_s,
                                                u"labels TEXT"_s,
                                                u"secondaryLabels TEXT"_s,
                                                u"customLabelIds TEXT"_s,
                                                u"extractedLinkDomains TEXT"_s,
                                                u"phishingSignalsData BLOB"_s,
                                                u"lastActionVerb INTEGER"_s,
                                                u"bodyFormat TEXT"_s,
                                                u"labelsVersion TEXT"_s};
    QTest::addRow("TaskEntity") << u"TaskEntity"_s
                                << QStringList{u"id TEXT required"_s,
                                               u"emailId TEXT required"_s,
                                               u"sourceCategory TEXT"_s,
                                               u"waitingFor TEXT"_s,
                                               u"waitingForEmail TEXT"_s,
                                               u"actionSummary TEXT"_s,
                                               u"emailSubject TEXT"_s,
                                               u"emailSenderName TEXT"_s,
                                               u"emailSenderAddress TEXT"_s,
                                               u"createdDate INTEGER required"_s,
                                               u"modifiedDate INTEGER required"_s,
                                               u"completedDate INTEGER"_s,
                                               u"dueDate INTEGER"_s,
                                               u"waitingStartDate INTEGER"_s,
                                               u"isAIDetected INTEGER required =0"_s,
                                               u"isManuallyCreated INTEGER required =0"_s,
                                               u"replyDetected INTEGER required =0"_s,
                                               u"priority INTEGER required =0"_s,
                                               u"stage INTEGER required =0"_s,
                                               u"providerAccountId TEXT required"_s};
    QTest::addRow("NewsletterSenderEntity") << u"NewsletterSenderEntity"_s
                                            << QStringList{u"id TEXT required"_s,
                                                           u"senderAddress TEXT required"_s,
                                                           u"senderName TEXT required"_s,
                                                           u"unsubscribeLink TEXT"_s,
                                                           u"unsubscribeStatus TEXT"_s,
                                                           u"unsubscribeSourceEmailId TEXT"_s,
                                                           u"emailCount INTEGER required =0"_s,
                                                           u"lastEmailDate INTEGER required"_s,
                                                           u"lastScannedDate INTEGER"_s,
                                                           u"unsubscribeLinkConfidence REAL =0.0"_s,
                                                           u"sampleSubjects TEXT"_s};
    QTest::addRow("BulkOperationEntity") << u"BulkOperationEntity"_s
                                         << QStringList{u"id TEXT required"_s,
                                                        u"actionType TEXT required"_s,
                                                        u"status TEXT required ='pending'"_s,
                                                        u"lastError TEXT"_s,
                                                        u"totalCount INTEGER required =0"_s,
                                                        u"retryCount INTEGER required =0"_s,
                                                        u"createdDate INTEGER required"_s,
                                                        u"lastUpdatedDate INTEGER required"_s,
                                                        u"completedEmailIds TEXT"_s,
                                                        u"failedEmailIds TEXT"_s,
                                                        u"pendingEmailIds TEXT"_s,
                                                        u"accountIds TEXT"_s,
                                                        u"unansweredEmails TEXT"_s};
    QTest::addRow("PendingWriteBack") << u"PendingWriteBack"_s << QStringList{u"revision INTEGER"_s,
                                                                              u"messageId TEXT required"_s,
                                                                              u"providerAccountId TEXT required"_s,
                                                                              u"category TEXT required"_s,
                                                                              u"secondaryLabels TEXT required"_s,
                                                                              u"failures INTEGER required =0"_s,
                                                                              u"retryAfter INTEGER"_s};
}

void TestStoreSchema::tablesHoldEveryAttributeInModelOrder()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    PersistentContainer container(storePath());
    QVERIFY(container.isLoaded());
    QCOMPARE(describeColumns(container.connection(), table), columns);
}

void TestStoreSchema::uniquenessAndDefaultsAreEnforced()
{
    PersistentContainer container(storePath());
    SqliteConnection& db = container.connection();
    const QString insertEmail = u"INSERT INTO EmailEntity (id, fromAddress, subject, snippet, receivedDate, "
                                u"lastSyncedAt, providerAccountId, encryptedBody, toAddresses) "
                                u"VALUES (?, 'a@b', 's', 'p', 0, 0, ?, x'00', '[]')"_s;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    db.prepare(insertEmail).bindAll(u"m1"_s, first).run();
    db.prepare(insertEmail).bindAll(u"m1"_s, second).run();
    try {
        db.prepare(insertEmail).bindAll(u"m1"_s, first).run();
        QFAIL("the pair must be unique");
    } catch (const SqliteError& error) {
        QCOMPARE(error.code(), SQLITE_CONSTRAINT_UNIQUE);
    }

    db.execute(u"INSERT INTO BulkOperationEntity (id, actionType, createdDate, lastUpdatedDate) "
               u"VALUES ('B', 'archive', 0, 0)"_s);
    SqliteStatement bulk = db.prepare(u"SELECT status, totalCount, retryCount FROM BulkOperationEntity"_s);
    QVERIFY(bulk.step());
    QCOMPARE(bulk.text(0), u"pending"_s);
    QCOMPARE(bulk.integer(1), 0);
    QCOMPARE(bulk.integer(2), 0);

    db.execute(u"INSERT INTO NewsletterSenderEntity (id, senderAddress, senderName, lastEmailDate) "
               u"VALUES ('N1', 'news@x', 'News', 0)"_s);
    QVERIFY_THROWS_EXCEPTION(SqliteError, db.execute(u"INSERT INTO NewsletterSenderEntity (id, senderAddress, "
                                                     u"senderName, lastEmailDate) VALUES ('N2', 'news@x', 'N', 0)"_s));
    db.execute(u"INSERT INTO TaskEntity (id, emailId, createdDate, modifiedDate, providerAccountId) "
               u"VALUES ('T', 'm1', 0, 0, 'A')"_s);
    QVERIFY_THROWS_EXCEPTION(SqliteError,
                             db.execute(u"INSERT INTO TaskEntity (id, emailId, createdDate, "
                                        u"modifiedDate, providerAccountId) VALUES ('T', 'm2', 0, 0, 'A')"_s));
}

void TestStoreSchema::requiredAttributesAndStoredFormsAreEnforced()
{
    PersistentContainer container(storePath());
    SqliteConnection& db = container.connection();
    const QStringList refused{
        // a task without its account
        u"INSERT INTO TaskEntity (id, emailId, createdDate, modifiedDate) VALUES ('T', 'm', 0, 0)"_s,
        // a date stored as text
        u"INSERT INTO TaskEntity (id, emailId, createdDate, modifiedDate, providerAccountId) "
        u"VALUES ('T', 'm', '2025-01-01', 0, 'A')"_s,
        // a Boolean that is neither 0 nor 1
        u"INSERT INTO TaskEntity (id, emailId, createdDate, modifiedDate, providerAccountId, replyDetected) "
        u"VALUES ('T', 'm', 0, 0, 'A', 2)"_s,
        // a 16-bit attribute out of range
        u"INSERT INTO TaskEntity (id, emailId, createdDate, modifiedDate, providerAccountId, stage) "
        u"VALUES ('T', 'm', 0, 0, 'A', 70000)"_s,
        // a list that is no JSON array
        u"INSERT INTO EmailEntity (id, fromAddress, subject, snippet, receivedDate, lastSyncedAt, "
        u"providerAccountId, encryptedBody, toAddresses) VALUES ('m', 'a', 's', 'p', 0, 0, 'A', x'00', '\"a\"')"_s,
    };
    for (const QString& sql : refused) {
        bool threw = false;
        try {
            db.execute(sql);
        } catch (const SqliteError&) {
            threw = true;
        }
        QVERIFY2(threw, qPrintable(sql));
    }
    // Optional snapshot attributes may stay empty.
    db.execute(u"INSERT INTO TaskEntity (id, emailId, createdDate, modifiedDate, providerAccountId) "
               u"VALUES ('T', 'm', 0, 0, 'A')"_s);
}

void TestStoreSchema::storeIsWriteAheadLoggedAndVersioned()
{
    PersistentContainer container(storePath());
    SqliteConnection& db = container.connection();
    SqliteStatement mode = db.prepare(u"PRAGMA journal_mode"_s);
    QVERIFY(mode.step());
    QCOMPARE(mode.text(0), u"wal"_s);
    QCOMPARE(db.userVersion(), StoreSchema::currentVersion());
    const QHash<QString, QString> metadata = StoreSchema::readMetadata(db);
    QCOMPARE(metadata.value(StoreSchema::storeTypeKey.toString()), u"SQLite"_s);
    QVERIFY(metadata.value(StoreSchema::modelVersionHashesKey.toString()).contains(u"EmailEntity"_s));
}

void TestStoreSchema::unusableFileIsRefusedAndLeftUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");

    QTest::addRow("text file") << u"bytes"_s << QByteArray("these are my notes, not a database\n");
    QTest::addRow("shorter than the header") << u"bytes"_s << QByteArray("SQLite for");
    QTest::addRow("damaged header") << u"bytes"_s << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x5a');
    QTest::addRow("store of a newer version") << u"newerStore"_s << QByteArray();
    QTest::addRow("database of another program") << u"foreignDatabase"_s << QByteArray();
}

void TestStoreSchema::unusableFileIsRefusedAndLeftUntouched()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    if (kind == u"newerStore") {
        {
            PersistentContainer container(storePath());
        }
        SqliteConnection db = SqliteConnection::open(storePath(), SqliteConnection::OpenMode::readWrite);
        db.setUserVersion(StoreSchema::currentVersion() + 1);
    } else if (kind == u"foreignDatabase") {
        SqliteConnection db = SqliteConnection::open(storePath(), SqliteConnection::OpenMode::readWriteCreate);
        db.execute(u"CREATE TABLE notes (text TEXT)"_s);
        db.execute(u"INSERT INTO notes VALUES ('keep me')"_s);
    } else {
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QByteArray before = digestOfFolder(m_dir->path());
    const QStringList filesBefore = QDir(m_dir->path()).entryList(QDir::Files);

    PersistentContainer container(storePath());

    QVERIFY(!container.isLoaded());
    QVERIFY(container.loadError().has_value());
    QVERIFY_THROWS_EXCEPTION(Error, (void)container.connection());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), filesBefore);
    QCOMPARE(digestOfFolder(m_dir->path()), before);
}

void TestStoreSchema::reopeningAStoreKeepsItsRows()
{
    // Characters that mean something in a URI must not confuse the inspection.
    const QString path = m_dir->filePath(u"a b?#%20/QuillmarshModel.sqlite"_s);
    {
        PersistentContainer container(path);
        QVERIFY(container.isLoaded());
        container.connection().execute(u"INSERT INTO BulkOperationEntity (id, actionType, createdDate, "
                                       u"lastUpdatedDate) VALUES ('B', 'spam', 0, 0)"_s);
    }
    // A clean close folds the log back into the file.
    for (const QString& companion : StoreFile::companionPaths(path))
        QVERIFY(!QFile::exists(companion));
    PersistentContainer reopened(path);
    QVERIFY(reopened.isLoaded());
    SqliteStatement count = reopened.connection().prepare(u"SELECT count(*) FROM BulkOperationEntity"_s);
    QVERIFY(count.step());
    QCOMPARE(count.integer(0), 1);
}

void TestStoreSchema::storeOfTheFirstVersionGainsPendingWriteBacks()
{
    const QString message = u"INSERT INTO EmailEntity (id, fromAddress, subject, snippet, receivedDate, lastSyncedAt, "
                            u"providerAccountId, encryptedBody, toAddresses) "
                            u"VALUES ('%1', 'a', 's', 'p', 0, 0, 'A', x'00', '[]')"_s;
    {
        PersistentContainer container(storePath());
        SqliteConnection& db = container.connection();
        // Back to what the first version of the store held.
        db.execute(u"ALTER TABLE BulkOperationEntity DROP COLUMN unansweredEmails"_s);
        db.execute(u"ALTER TABLE EmailEntity DROP COLUMN labelsVersion"_s);
        db.execute(u"ALTER TABLE EmailEntity DROP COLUMN bodyFormat"_s);
        db.execute(u"DROP TRIGGER EmailEntity_drops_pending_write_back"_s);
        db.execute(u"DROP TRIGGER EmailEntity_moves_pending_write_back"_s);
        db.execute(u"DROP TABLE PendingWriteBack"_s);
        db.setUserVersion(1);
        db.execute(message.arg(u"m1"_s));
        db.execute(message.arg(u"m2"_s));
    }

    PersistentContainer migrated(storePath());

    QVERIFY(migrated.isLoaded());
    SqliteConnection& db = migrated.connection();
    QCOMPARE(db.userVersion(), StoreSchema::currentVersion());
    const auto count = [&db](const QString& table) {
        SqliteStatement statement = db.prepare(u"SELECT count(*) FROM "_s + table);
        statement.step();
        return statement.integer(0);
    };
    QCOMPARE(count(u"EmailEntity"_s), 2);
    db.execute(u"INSERT INTO PendingWriteBack (messageId, providerAccountId, category, secondaryLabels) "
               u"VALUES ('m1', 'A', 'Work', '[]'), ('m2', 'A', 'Work', '[\"Finance\"]')"_s);
    db.execute(u"DELETE FROM EmailEntity WHERE id = 'm1'"_s);
    QCOMPARE(count(u"PendingWriteBack WHERE messageId = 'm2'"_s), 1);
    QCOMPARE(count(u"PendingWriteBack"_s), 1);
}

// Messages stored before the body's format was kept read as of no named
// format; new ones keep theirs.
void TestStoreSchema::storeOfTheSecondVersionGainsBodyFormats()
{
    {
        PersistentContainer container(storePath());
        SqliteConnection& db = container.connection();
        db.execute(u"ALTER TABLE BulkOperationEntity DROP COLUMN unansweredEmails"_s);
        db.execute(u"ALTER TABLE PendingWriteBack DROP COLUMN retryAfter"_s);
        db.execute(u"ALTER TABLE PendingWriteBack DROP COLUMN failures"_s);
        db.execute(u"ALTER TABLE EmailEntity DROP COLUMN labelsVersion"_s);
        db.execute(u"ALTER TABLE EmailEntity DROP COLUMN bodyFormat"_s);
        db.setUserVersion(2);
        db.execute(u"INSERT INTO EmailEntity (id, fromAddress, subject, snippet, receivedDate, lastSyncedAt, "
                   u"providerAccountId, encryptedBody, toAddresses) "
                   u"VALUES ('m1', 'a', 's', 'p', 0, 0, 'A', x'00', '[]')"_s);
    }

    PersistentContainer migrated(storePath());

    QVERIFY(migrated.isLoaded());
    SqliteConnection& db = migrated.connection();
    QCOMPARE(db.userVersion(), StoreSchema::currentVersion());
    SqliteStatement formats = db.prepare(u"SELECT count(*) FROM EmailEntity WHERE bodyFormat IS NULL"_s);
    QVERIFY(formats.step());
    QCOMPARE(formats.integer(0), 1);
    // Nor were the versions of their provider names kept: a write of them reads them first.
    SqliteStatement versions = db.prepare(u"SELECT count(*) FROM EmailEntity WHERE labelsVersion IS NULL"_s);
    QVERIFY(versions.step());
    QCOMPARE(versions.integer(0), 1);
    // A pending write recorded before failures were counted has none, and is due at once.
    db.execute(u"INSERT INTO PendingWriteBack (messageId, providerAccountId, category, secondaryLabels) "
               u"VALUES ('m1', 'A', 'Work', '[]')"_s);
    SqliteStatement due = db.prepare(u"SELECT failures, retryAfter IS NULL FROM PendingWriteBack"_s);
    QVERIFY(due.step());
    QCOMPARE(due.integer(0), 0);
    QCOMPARE(due.integer(1), 1);
}

QM_TEST_MAIN(TestStoreSchema)

} // namespace tst_storeschema
#include "tst_storeschema.moc"
