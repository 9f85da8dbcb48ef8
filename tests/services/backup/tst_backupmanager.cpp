/*
 * Exercises the backup manager on real files in a temporary folder: loading and saving the
 * manifest, recovering from a damaged one, adding and removing backups, and thinning them out by
 * age. Short codes such as "d3" or "w14" become metadata records dated back from one fixed
 * instant, so inputs and expected results can be written as plain lists. A typical test puts
 * manifest entries or archives in place, makes one call, then loads the manifest again and looks
 * at which files are left. Some tests compare log lines word for word, so a changed message breaks
 * them.
 */
#include "ManualClock.h"
#include "TestMain.h"
#include "log/LogCapture.h"

#include "core/JsonDecodeError.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupFiles.h"
#include "services/backup/BackupManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace tst_backupmanager {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A fixed UTC instant keeps the ages exact: going back whole days never meets a daylight saving
// change.
const QDateTime start(QDate(2025, 3, 20), QTime(12, 0), QTimeZone::utc());

// "d3" is a daily backup made 3 days before `start`, "w1" a weekly one a
// day before, "m12" a monthly one, "x" manual, "e" emergency; a trailing
// "=" gives the entry the same date as the one listed before it.
BackupMetadata entry(const QString& code, const BackupMetadata* previous)
{
    // A code must start with one of these five letters, because value() returns a zero-initialised
    // type for any other letter instead of failing.
    static const QHash<QChar, BackupType> types{{u'd', BackupType::daily},
                                                {u'w', BackupType::weekly},
                                                {u'm', BackupType::monthly},
                                                {u'x', BackupType::manual},
                                                {u'e', BackupType::emergency}};
    BackupMetadata backup;
    backup.id = QUuid::createUuid();
    backup.filename = code + u".qmbackup"_s;
    backup.type = types.value(code.at(0));
    const bool sameDate = code.endsWith(u'=');
    // Takes the digits between the letter and an optional "=": "m12" has size 3 and gives mid(1,
    // 2), so 12, while "d5=" gives mid(1, 1), so 5.
    const int days = QStringView(code).mid(1, code.size() - (sameDate ? 2 : 1)).toInt();
    // With "=" the date is copied from the previous entry and the digits only show in the file
    // name. When there is no previous entry, the digits set the date after all.
    backup.createdAt = sameDate && previous ? previous->createdAt : start.addDays(-days);
    backup.appVersion = u"1.0"_s;
    return backup;
}

// The order of the codes is kept. The pointer to the last element is used up inside entry() before
// append() can move the list's storage, so it must not be stored there.
QList<BackupMetadata> entries(const QStringList& codes)
{
    QList<BackupMetadata> backups;
    for (const QString& code : codes)
        backups.append(entry(code, backups.isEmpty() ? nullptr : &backups.last()));
    return backups;
}

// Turns records back into their codes by cutting the 9 characters of ".qmbackup": "d1.qmbackup"
// becomes "d1".
QStringList names(const QList<BackupMetadata>& backups)
{
    QStringList result;
    for (const BackupMetadata& backup : backups)
        result.append(backup.filename.chopped(9));
    return result;
}

// Returns just the permission bits, without the file type that st_mode also carries. A path that
// cannot be examined gives -1, which equals no real mode, so a comparison with it fails.
int modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Creates the parent folders too, so a test can write an archive into a type folder that does not
// exist yet. The file is closed on return, so its bytes are on disk before the manager looks at
// it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestBackupManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void noFileGivesTheDefaultAndSaveCreatesThePrivateFolder();
    void emptyFileGivesTheDefaultWithAnErrorLine();
    void undecodableManifestIsKeptAsideAndRebuiltFromTheArchives();
    void unreadableManifestFailsWithoutChange();
    void addBackupTakesTheNewDateEvenWhenOlder();
    void removeBackupDeletesArchiveAndEntry();
    void removeBackupOfAMissingArchiveDropsTheEntry();
    void retention_data();
    void retention();
    void retentionCountsAMissingSurplusArchiveAsDeleted();

private:
    // Declared before the manager and so destroyed after it: the folder outlives the object that
    // works in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BackupManager> m_manager;
    // No test here moves this clock, so for the manager it stays at `start`.
    test::ManualClock m_clock{start};
};

// Qt Test calls this before each test function and each data row. Replacing the QTemporaryDir
// deletes the previous folder with its contents, so nothing carries over. The "Backups" folder is
// only named here, not created, which the first test depends on.
void TestBackupManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_manager = std::make_unique<BackupManager>(m_dir->filePath(u"Backups"_s), m_clock.clock());
}

void TestBackupManager::noFileGivesTheDefaultAndSaveCreatesThePrivateFolder()
{
    QCOMPARE(m_manager->loadManifest(), BackupManifest());
    // Loading has no side effect on disk: with no manifest it returns the default without creating
    // the folder.
    QVERIFY(!QFileInfo::exists(m_manager->backupBaseDirectory()));

    m_manager->saveManifest(BackupManifest());
    // The modes are octal: the folder is open to its owner alone, and the manifest can be read and
    // written by its owner alone.
    QCOMPARE(modeOf(m_manager->backupBaseDirectory()), 0700);
    QCOMPARE(modeOf(m_manager->manifestPath()), 0600);
    QCOMPARE(m_manager->loadManifest(), BackupManifest());
}

void TestBackupManager::emptyFileGivesTheDefaultWithAnErrorLine()
{
    writeFile(m_manager->manifestPath(), {});
    const test::LogCapture log;
    QCOMPARE(m_manager->loadManifest(), BackupManifest());
    QVERIFY(log.contains(u"general"_s, u"Backup manifest file exists but is empty, returning default manifest"_s,
                         LogLevel::error));
    // Still zero bytes, so the default manifest was returned without being written over the empty
    // file.
    QCOMPARE(QFileInfo(m_manager->manifestPath()).size(), 0);
}

// A manifest holding a single line break is not empty, so it takes the recovery path and not the
// default one: the file is renamed aside, the list is rebuilt from the metadata.json inside each
// archive, and the result is saved.
void TestBackupManager::undecodableManifestIsKeptAsideAndRebuiltFromTheArchives()
{
    // One real archive in its type folder, with the record inside it.
    BackupMetadata made = entry(u"d2"_s, nullptr);
    const QString archive = m_manager->filePath(made);
    BackupFiles::makePrivateFolder(QFileInfo(archive).path());
    const QString content = m_dir->filePath(u"settings.json"_s);
    writeFile(content, "{}");
    BackupArchive::create(archive, {{u"settings.json"_s, content}});
    // The size and hash recorded inside the archive differ from the real ones. Adding
    // metadata.json changes the archive, so it cannot contain its own final hash, and the rebuild
    // has to measure the finished file.
    made.fileSize = 11;
    made.sha256Hash = u"hash before metadata"_s;
    BackupArchive::addEntry(archive, u"metadata.json"_s, made.metadataDocument());
    writeFile(m_manager->manifestPath(), "\n");

    const BackupManifest rebuilt = m_manager->loadManifest();

    QCOMPARE(rebuilt.backups.size(), 1);
    const BackupMetadata& listed = rebuilt.backups.constFirst();
    QCOMPARE(listed.id, made.id);
    QCOMPARE(listed.fileSize, QFileInfo(archive).size());
    QCOMPARE(listed.sha256Hash, BackupFiles::sha256OfFile(archive));
    QCOMPARE(rebuilt.lastBackupDate, made.createdAt);
    // The damaged file is kept as it was, and the new one is readable.
    const QStringList aside = QDir(m_manager->backupBaseDirectory()).entryList({u"manifest.json.damaged-*"_s});
    QCOMPARE(aside.size(), 1);
    QFile kept(QDir(m_manager->backupBaseDirectory()).filePath(aside.constFirst()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("\n"));
    QCOMPARE(m_manager->loadManifest(), rebuilt);
}

// A manifest that cannot be read is handled differently from a damaged one: nothing is set aside
// or rebuilt. addBackup() fails as well, so an existing manifest is not replaced by one that lists
// just the new entry.
void TestBackupManager::unreadableManifestFailsWithoutChange()
{
    // A folder in the manifest's place cannot be read as a file.
    QVERIFY(QDir().mkpath(m_manager->manifestPath()));
    QVERIFY_THROWS_EXCEPTION(Error, (void)m_manager->loadManifest());
    QVERIFY_THROWS_EXCEPTION(Error, m_manager->addBackup(entry(u"d1"_s, nullptr)));
    QVERIFY(QFileInfo(m_manager->manifestPath()).isDir());
}

// The last backup date follows the order of the calls and not the latest date: adding the backup
// of 19 March and then that of 15 March leaves 15 March. The entries also stay in the order they
// were added.
void TestBackupManager::addBackupTakesTheNewDateEvenWhenOlder()
{
    const QList<BackupMetadata> backups = entries({u"d1"_s, u"d5"_s});
    m_manager->addBackup(backups[0]);
    m_manager->addBackup(backups[1]);
    const BackupManifest manifest = m_manager->loadManifest();
    QCOMPARE(manifest.backups, backups);
    QCOMPARE(manifest.lastBackupDate, backups[1].createdAt);
}

void TestBackupManager::removeBackupDeletesArchiveAndEntry()
{
    const QList<BackupMetadata> backups = entries({u"d1"_s, u"x3"_s});
    for (const BackupMetadata& backup : backups) {
        // Three bytes that form no real archive are enough, as removal works without reading the
        // contents.
        writeFile(m_manager->filePath(backup), "zip");
        m_manager->addBackup(backup);
    }
    m_manager->removeBackup(backups[0]);
    QVERIFY(!QFileInfo::exists(m_manager->filePath(backups[0])));
    const BackupManifest manifest = m_manager->loadManifest();
    QCOMPARE(manifest.backups, QList<BackupMetadata>{backups[1]});
    QCOMPARE(manifest.lastBackupDate, backups[1].createdAt);
}

// No archive is written here, so removal meets a missing file and must still drop the entry. With
// the last entry gone the date is unset, so no date of a deleted backup stays behind.
void TestBackupManager::removeBackupOfAMissingArchiveDropsTheEntry()
{
    const BackupMetadata backup = entry(u"x1"_s, nullptr);
    m_manager->addBackup(backup);
    m_manager->removeBackup(backup);
    const BackupManifest manifest = m_manager->loadManifest();
    QVERIFY(manifest.backups.isEmpty());
    QVERIFY(!manifest.lastBackupDate);
}

// Each row lists the stored codes in manifest order, then the codes expected afterwards in their
// new order. The limits behind the rows are 5 daily, 3 weekly and 12 monthly; manual and emergency
// backups have none.
void TestBackupManager::retention_data()
{
    QTest::addColumn<QStringList>("manifest");
    QTest::addColumn<QStringList>("kept");

    // The oldest is listed first, so this row fails if retention goes by position instead of date.
    // The survivors come back newest first.
    QTest::newRow("six daily: the oldest goes") << QStringList{u"d6"_s, u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s}
                                                << QStringList{u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s};
    QTest::newRow("five daily: all stay") << QStringList{u"d5"_s, u"d4"_s, u"d3"_s, u"d2"_s, u"d1"_s}
                                          << QStringList{u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s};
    QTest::newRow("four weekly") << QStringList{u"w7"_s, u"w14"_s, u"w21"_s, u"w28"_s}
                                 << QStringList{u"w7"_s, u"w14"_s, u"w21"_s};
    // Builds m30, m60 and so on up to m390. The first 12 run to m360, so m390 alone is expected to
    // go.
    QStringList monthly;
    for (int month = 1; month <= 13; ++month)
        monthly.append(u"m%1"_s.arg(month * 30));
    QTest::newRow("thirteen monthly") << monthly << monthly.mid(0, 12);
    QTest::newRow("equal dates at the limit: the earlier listed stays")
        << QStringList{u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s, u"d6"_s, u"d5="_s}
        << QStringList{u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s};
    // The daily ones come first, sorted newest first as d2 and d9; x100 and e400 follow in the
    // order the manifest had them.
    QTest::newRow("permanent ones stay, after the automatic ones")
        << QStringList{u"x100"_s, u"d9"_s, u"d2"_s, u"e400"_s} << QStringList{u"d2"_s, u"d9"_s, u"x100"_s, u"e400"_s};
    // Nine permanent entries with the oldest, x900, in front. They must come back unchanged, so
    // this group is neither limited nor sorted by date.
    QStringList many{u"x900"_s};
    for (int day = 1; day <= 8; ++day)
        many.append(u"e%1"_s.arg(day * 50));
    QTest::newRow("any number of manual and emergency") << many << many;
}

void TestBackupManager::retention()
{
    QFETCH(QStringList, manifest);
    QFETCH(QStringList, kept);
    const QList<BackupMetadata> backups = entries(manifest);
    BackupManifest stored;
    stored.backups = backups;
    // In the row with six daily backups this is the date of d6, the one that gets deleted.
    // Retention must leave the date alone even then.
    stored.lastBackupDate = backups.constFirst().createdAt;
    m_manager->saveManifest(stored);
    for (const BackupMetadata& backup : backups)
        writeFile(m_manager->filePath(backup), backup.filename.toUtf8());

    m_manager->applyRetentionPolicy();

    const BackupManifest after = m_manager->loadManifest();
    QCOMPARE(names(after.backups), kept);
    QCOMPARE(after.lastBackupDate, stored.lastBackupDate);
    // Checks both directions: a listed backup still has its archive, and a dropped one has lost
    // it.
    for (const BackupMetadata& backup : backups) {
        const bool listed = after.backups.contains(backup);
        QCOMPARE(QFileInfo::exists(m_manager->filePath(backup)), listed);
    }
}

// No archives exist on disk, so deleting the surplus d6 finds nothing. That is logged as an error,
// yet the entry is dropped and counted in "Deleted: 1", so a lost file cannot block the policy.
void TestBackupManager::retentionCountsAMissingSurplusArchiveAsDeleted()
{
    const QList<BackupMetadata> backups = entries({u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s, u"d6"_s});
    BackupManifest stored;
    stored.backups = backups;
    m_manager->saveManifest(stored);
    const test::LogCapture log;

    m_manager->applyRetentionPolicy();

    QCOMPARE(names(m_manager->loadManifest().backups), (QStringList{u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s}));
    QVERIFY(log.contains(u"general"_s, u"Backup file not found (already deleted?): <private>"_s, LogLevel::error));
    // The figures are taken after the deletion: six daily backups went in, and the line says 5/5.
    QVERIFY(log.contains(u"general"_s,
                         u"Retention policy applied:\nDaily: 5/5\nWeekly: 0/3\nMonthly: 0/12\nManual/Emergency: 0\n"
                         u"Deleted: 1 backup(s)"_s,
                         LogLevel::info));
}

QM_TEST_MAIN(TestBackupManager)

} // namespace tst_backupmanager
#include "tst_backupmanager.moc"
