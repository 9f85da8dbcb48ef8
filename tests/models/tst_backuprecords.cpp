#include "TestMain.h"

#include "core/ByteCountText.h"
#include "core/JsonDecodeError.h"
#include "models/BackupManifest.h"
#include "services/backup/BackupError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tst_backuprecords {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR) + u"/backup/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return file.readAll();
}

QJsonObject objectOf(const QByteArray& document)
{
    return QJsonDocument::fromJson(document).object();
}

BackupMetadata golden()
{
    BackupMetadata backup;
    backup.id = QUuid(u"5b1d4e2a-7c3f-4a8b-9e6d-0f1a2b3c4d5e"_s);
    backup.filename = u"2025-03-14T00-00-07-9F3A01BC.qmbackup"_s;
    backup.type = BackupType::daily;
    backup.createdAt = QDateTime(QDate(2025, 3, 14), QTime(0, 0, 7, 250), QTimeZone::utc());
    backup.appVersion = u"1.4.2"_s;
    backup.emailCount = 1250;
    backup.taskCount = 31;
    backup.accountCount = 2;
    backup.categoriesCount = 7;
    backup.fileSize = 2048576;
    backup.sha256Hash = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
    backup.encryptionEnabled = true;
    backup.masterKeyRequired = false;
    return backup;
}

BackupMetadata dated(const QString& name, int day)
{
    BackupMetadata backup = golden();
    backup.id = QUuid::createUuid();
    backup.filename = name;
    backup.createdAt = QDateTime(QDate(2025, 3, day), QTime(0, 0), QTimeZone::utc());
    return backup;
}

} // namespace

class TestBackupRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void manifestMatchesTheGoldenFile();
    void metadataMatchesTheGoldenFile();
    void manifestWithoutDateHasNoDateMember();
    void undecodableDocumentsFail_data();
    void undecodableDocumentsFail();
    void removeBackupDropsEveryEntryOfTheIdAndRecomputesTheDate();
    void errorTexts_data();
    void errorTexts();
    void byteCounts_data();
    void byteCounts();
};

void TestBackupRecords::manifestMatchesTheGoldenFile()
{
    BackupManifest manifest;
    manifest.backups = {golden()};
    manifest.lastBackupDate = QDateTime(QDate(2025, 3, 15), QTime(0, 0, 7), QTimeZone::utc());

    QCOMPARE(objectOf(manifest.encode()), objectOf(fixture(u"golden-manifest.json"_s)));
    QCOMPARE(BackupManifest::decode(fixture(u"golden-manifest.json"_s)), manifest);
    // Pretty-printed, one member per line.
    QVERIFY(manifest.encode().count('\n') > 15);
}

void TestBackupRecords::metadataMatchesTheGoldenFile()
{
    BackupMetadata backup = golden();
    QCOMPARE(objectOf(backup.metadataDocument()), objectOf(fixture(u"golden-metadata.json"_s)));
    // The archive's copy keeps whole seconds only.
    backup.createdAt = backup.createdAt.addMSecs(-250);
    QCOMPARE(BackupMetadata::fromMetadataDocument(fixture(u"golden-metadata.json"_s)), backup);
}

void TestBackupRecords::manifestWithoutDateHasNoDateMember()
{
    BackupManifest manifest;
    manifest.backups = {golden()};
    manifest.removeBackup(golden());

    const QJsonObject written = objectOf(manifest.encode());
    QVERIFY(!written.contains(u"lastBackupDate"_s));
    QCOMPARE(written.value(u"version"_s).toString(), u"1.0"_s);
    QCOMPARE(BackupManifest::decode(manifest.encode()), BackupManifest());
}

void TestBackupRecords::undecodableDocumentsFail_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("zero bytes") << QByteArray();
    QTest::newRow("a lone line break") << QByteArray("\n");
    QTest::newRow("no backups") << fixture(u"golden-manifest.json"_s).replace("\"backups\"", "\"backup\"");
    QTest::newRow("no version") << fixture(u"golden-manifest.json"_s).replace("\"version\"", "\"versions\"");
    QTest::newRow("an entry without its hash")
        << fixture(u"golden-manifest.json"_s).replace("\"sha256Hash\"", "\"sha256\"");
    QTest::newRow("an unknown type") << fixture(u"golden-manifest.json"_s).replace("\"daily\"", "\"yearly\"");
    QTest::newRow("a count as text") << fixture(u"golden-manifest.json"_s).replace("1250", "\"1250\"");
    QTest::newRow("a date as text") << fixture(u"golden-manifest.json"_s).replace("763603207.25", "\"763603207.25\"");
}

void TestBackupRecords::undecodableDocumentsFail()
{
    QFETCH(QByteArray, document);
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, (void)BackupManifest::decode(document));
}

void TestBackupRecords::removeBackupDropsEveryEntryOfTheIdAndRecomputesTheDate()
{
    const BackupMetadata older = dated(u"older"_s, 1);
    const BackupMetadata newer = dated(u"newer"_s, 9);
    const BackupMetadata middle = dated(u"middle"_s, 5);
    BackupManifest manifest;
    manifest.backups = {older, newer, middle, newer};
    manifest.lastBackupDate = newer.createdAt;

    BackupMetadata sameIdOtherHash = newer;
    sameIdOtherHash.sha256Hash = u"different"_s;
    manifest.removeBackup(sameIdOtherHash);
    QCOMPARE(manifest.backups, (QList<BackupMetadata>{older, middle}));
    QCOMPARE(manifest.lastBackupDate, middle.createdAt);

    // An unknown id changes no entry but still recomputes the date.
    manifest.lastBackupDate = QDateTime(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc());
    manifest.removeBackup(dated(u"unknown"_s, 2));
    QCOMPARE(manifest.backups.size(), 2);
    QCOMPARE(manifest.lastBackupDate, middle.createdAt);
}

void TestBackupRecords::errorTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const auto add = [](const char* name, const BackupError& error, const QString& expected) {
        QTest::newRow(name) << error.message() << expected;
    };
    add("insufficient space", BackupError::insufficientSpace(2'000'000'000, 1'500'000'000),
        u"Not enough disk space. Need 2 GB, have 1.5 GB."_s);
    add("incompatible version", BackupError::incompatibleVersion(u"2.1"_s, u"1.9"_s),
        u"This backup was created with version 2.1. Please update to version 2.1 or later to restore "
        u"(current version: 1.9)."_s);
    add("verification", BackupError::verificationFailed(1250, 1249),
        u"Backup verification failed. Expected 1250 entities, found 1249."_s);
    add("corrupted", BackupError::corruptedBackup(u"a.qmbackup"_s),
        u"Backup file 'a.qmbackup' is corrupted. SHA-256 hash verification failed."_s);
    add("compression", BackupError::compressionFailed(u"disk full"_s), u"Failed to compress backup: disk full"_s);
    add("extraction", BackupError::extractionFailed(u"Required file missing: settings.json"_s),
        u"Failed to extract backup: Required file missing: settings.json"_s);
    add("rolled back",
        BackupError::restoreFailedRolledBack(std::make_exception_ptr(BackupError::verificationFailed(2, 1))),
        u"Restore failed and was rolled back to previous state. Error: Backup verification failed. Expected 2 "
        u"entities, found 1."_s);
    add("file system",
        BackupError::fileSystemError(std::make_exception_ptr(Error(u"FileSystem"_s, 2, u"No such file"_s))),
        u"File system error: No such file"_s);
    add("not found", BackupError::plain(BackupError::Code::backupNotFound),
        u"Backup file not found at expected location"_s);
    add("already running", BackupError::plain(BackupError::Code::backupAlreadyInProgress),
        u"A backup is already in progress. Please wait."_s);
    add("sync timeout", BackupError::plain(BackupError::Code::syncTimeoutExceeded),
        u"Email sync is taking too long. Please try again later."_s);
    add("restore running", BackupError::plain(BackupError::Code::restoreInProgress),
        u"A restore operation is already in progress. Please wait."_s);
    add("invalid store", BackupError::plain(BackupError::Code::invalidDatabaseFile),
        u"The backup contains an invalid or corrupted database file. Restore aborted to protect your data."_s);
}

void TestBackupRecords::errorTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestBackupRecords::byteCounts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << qint64(0) << u"0 bytes"_s;
    QTest::newRow("one") << qint64(1) << u"1 byte"_s;
    QTest::newRow("below a kilobyte") << qint64(999) << u"999 bytes"_s;
    QTest::newRow("kilobytes, decimal") << qint64(1000) << u"1 kB"_s;
    QTest::newRow("kilobytes rounded") << qint64(12'600) << u"13 kB"_s;
    QTest::newRow("rounding up a unit") << qint64(999'600) << u"1 MB"_s;
    QTest::newRow("megabytes") << qint64(3'450'000) << u"3.5 MB"_s;
    QTest::newRow("two gigabytes") << qint64(2'000'000'000) << u"2 GB"_s;
    QTest::newRow("one and a half") << qint64(1'500'000'000) << u"1.5 GB"_s;
    QTest::newRow("gigabytes, two places") << qint64(2'148'000'000) << u"2.15 GB"_s;
}

void TestBackupRecords::byteCounts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(fileStyleByteCount(bytes), expected);
}

QM_TEST_MAIN(TestBackupRecords)

} // namespace tst_backuprecords
#include "tst_backuprecords.moc"
