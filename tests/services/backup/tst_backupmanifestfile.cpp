/*
 * Checks how the list of backups is read from a manifest file. Loading runs as a task that the
 * tests wait for, while decoding is also called directly on raw bytes. Together the two tables
 * draw a line: a missing, empty or backup-free manifest gives an empty list, but content that does
 * not fit the expected JSON raises an error.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"

#include "core/JsonDecodeError.h"
#include "services/backup/BackupManifestFile.h"

#include <QFile>
#include <QTemporaryDir>

namespace tst_backupmanifestfile {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// QM_TEST_DATA_DIR has to be defined as a string literal by the build, since QStringLiteral works
// on it at compile time.
QString fixture(const QString& name)
{
    return QStringLiteral(QM_TEST_DATA_DIR) + u'/' + name;
}

} // namespace

class TestBackupManifestFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheBackupsInManifestOrder();
    void noBackupsWithoutAManifest_data();
    void noBackupsWithoutAManifest();
    void anythingButAManifestFails_data();
    void anythingButAManifestFails();
};

void TestBackupManifestFile::readsTheBackupsInManifestOrder()
{
    BackupManifestFile manifest(fixture(u"backup/manifest.json"_s));

    const QList<BackupMetadata> backups = test::waitForTask(manifest.loadManifest());

    QCOMPARE(backups.size(), 4);
    QCOMPARE(backups[0].filename, u"2025-03-01T02-00-00-5a1b6e2c.qmbackup"_s);
    QCOMPARE(backups[0].type, BackupType::daily);
    QCOMPARE(backups[0].createdAt, QDateTime(QDate(2025, 3, 1), QTime(2, 0), QTimeZone::utc()));
    QCOMPARE(backups[0].emailCount, 120);
    QCOMPARE(backups[0].taskCount, 4);
    QCOMPARE(backups[0].fileSize, 2048000);
    QCOMPARE(backups[2].type, BackupType::emergency);
    // The path is put together from the data folder alone; nothing has to exist there.
    QCOMPARE(BackupManifestFile::pathIn(u"/data"_s), u"/data/Backups/manifest.json"_s);
}

// The optional separates two cases that a plain byte array would merge: no value means no file is
// written, an empty array means a file of zero bytes. Only the second is worth an error line.
void TestBackupManifestFile::noBackupsWithoutAManifest_data()
{
    QTest::addColumn<std::optional<QByteArray>>("contents");
    QTest::addColumn<bool>("logged");

    QTest::addRow("no file") << std::optional<QByteArray>() << false;
    QTest::addRow("empty file") << std::optional<QByteArray>(QByteArray()) << true;
    QTest::addRow("no backups yet") << std::optional<QByteArray>(R"({"backups":[],"version":"1.0"})") << false;
}

void TestBackupManifestFile::noBackupsWithoutAManifest()
{
    QFETCH(std::optional<QByteArray>, contents);
    QFETCH(bool, logged);
    QTemporaryDir folder;
    const QString path = BackupManifestFile::pathIn(folder.path());
    // Without contents not even the "Backups" folder is made, so the load also has to cope with a
    // missing parent folder.
    if (contents) {
        QVERIFY(QDir().mkpath(folder.filePath(u"Backups"_s)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*contents);
    }
    test::LogCapture log;
    BackupManifestFile manifest(path);

    QVERIFY(test::waitForTask(manifest.loadManifest()).isEmpty());
    // Compared with the expected flag instead of just verified, so the rows with false also prove
    // that the line is absent.
    QCOMPARE(log.contains(u"general"_s, u"Backup manifest file exists but is empty, returning default manifest"_s,
                          LogLevel::error),
             logged);
}

// The "no version" row is the valid "no backups yet" manifest of the other table with its version
// left out, which shows that the field is required.
void TestBackupManifestFile::anythingButAManifestFails_data()
{
    QTest::addColumn<QByteArray>("contents");

    QTest::addRow("not JSON") << QByteArray("manifest");
    QTest::addRow("no version") << QByteArray(R"({"backups":[]})");
    // The date is a number here, so the type "hourly" is what does not fit. The next row turns
    // this round, with a known type and a date given as text.
    QTest::addRow("unknown kind") << QByteArray(
        R"({"version":"1.0","backups":[{"filename":"a","type":"hourly","createdAt":1,"emailCount":1,"taskCount":1,"fileSize":1}]})");
    QTest::addRow("date as text") << QByteArray(
        R"({"version":"1.0","backups":[{"filename":"a","type":"daily","createdAt":"2025","emailCount":1,"taskCount":1,"fileSize":1}]})");
}

void TestBackupManifestFile::anythingButAManifestFails()
{
    QFETCH(QByteArray, contents);
    QVERIFY(test::captureError<JsonDecodeError>([&] { (void)BackupManifestFile::decode(contents); }));
}

QM_TEST_MAIN(TestBackupManifestFile)

} // namespace tst_backupmanifestfile
#include "tst_backupmanifestfile.moc"
