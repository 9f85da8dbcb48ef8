/*
 * Exercises swapping a live SQLite store for a restored one, using two temporary folders as the
 * two sides. A replacement sets the live files aside under ".pre-restore" names, copies the
 * restored files in, and keeps a list of the safety copies it made. The tests follow that path
 * through success, a name already taken, a failed copy and the final clean-up. File contents tell
 * which side a file came from, and the folder listing shows that nothing else is left over.
 */
#include "ManualClock.h"
#include "TestMain.h"

#include "services/backup/BackupError.h"
#include "services/backup/StoreFileReplacement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tst_storefilereplacement {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// This instant shows up in file names as "20250320-120000", so changing it means changing the
// expected names as well.
const QDateTime start(QDate(2025, 3, 20), QTime(12, 0), QTimeZone::utc());

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened apart from an empty one, and a failed comparison
// then shows which it was.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Files are named by their suffix: "" the store, "-wal" and "-shm" its
// companions; the live ones hold "live<suffix>", the restored ones
// "restored<suffix>".
class TestStoreFileReplacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void replacement_data();
    void replacement();
    void earlierSafetyCopyIsKeptUnderADatedName();
    void failedCopyPutsEverythingBack();
    void discardRemovesOnlyThisRunsCopies();

private:
    [[nodiscard]] QString live(const QString& suffix) const
    {
        return m_live->filePath(u"QuillmarshModel.sqlite"_s + suffix);
    }
    [[nodiscard]] QString restored(const QString& suffix) const
    {
        return m_restored->filePath(u"QuillmarshModel.sqlite"_s + suffix);
    }
    // Lists plain files by name. "-" sorts before ".", so "sqlite-wal.pre-restore" comes ahead of
    // "sqlite.pre-restore", and the expected lists have to be written in that order.
    [[nodiscard]] QStringList liveFolder() const { return QDir(m_live->path()).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<QTemporaryDir> m_live;
    std::unique_ptr<QTemporaryDir> m_restored;
    test::ManualClock m_clock{start};
};

// Fresh folders for each test function and data row, so safety copies from one run cannot turn up
// in the next.
void TestStoreFileReplacement::init()
{
    m_live = std::make_unique<QTemporaryDir>();
    m_restored = std::make_unique<QTemporaryDir>();
}

void TestStoreFileReplacement::replacement_data()
{
    QTest::addColumn<QStringList>("liveFiles");
    QTest::addColumn<QStringList>("restoredFiles");
    QTest::addColumn<QStringList>("after");
    const QString store = u"QuillmarshModel.sqlite"_s;
    QTest::newRow("store only, both sides")
        << QStringList{QString()} << QStringList{QString()} << QStringList{store, store + u".pre-restore"_s};
    // The old "-wal" must not stay beside the new store, because SQLite would take it for that
    // store's own log. Live companions are therefore set aside even when the restored side has
    // none to put in their place.
    QTest::newRow("live companions, none restored: no foreign log stays")
        << QStringList{QString(), u"-wal"_s, u"-shm"_s} << QStringList{QString()}
        << QStringList{store, store + u"-shm.pre-restore"_s, store + u"-wal.pre-restore"_s, store + u".pre-restore"_s};
    QTest::newRow("companions restored") << QStringList{QString()} << QStringList{QString(), u"-wal"_s, u"-shm"_s}
                                         << QStringList{store, store + u"-shm"_s, store + u"-wal"_s,
                                                        store + u".pre-restore"_s};
}

void TestStoreFileReplacement::replacement()
{
    QFETCH(QStringList, liveFiles);
    QFETCH(QStringList, restoredFiles);
    QFETCH(QStringList, after);
    for (const QString& suffix : liveFiles)
        writeFile(live(suffix), "live" + suffix.toUtf8());
    for (const QString& suffix : restoredFiles)
        writeFile(restored(suffix), "restored" + suffix.toUtf8());
    // Only the path of the store is passed in; the companions are found from it by their suffixes.
    StoreFileReplacement replacement(live({}), m_clock.clock());

    replacement.replaceFrom(m_restored->path());

    // Comparing the whole listing also catches files that should have gone, which checks on single
    // files would miss.
    QCOMPARE(liveFolder(), after);
    for (const QString& suffix : restoredFiles)
        QCOMPARE(readFile(live(suffix)), "restored" + suffix.toUtf8());
    for (const QString& suffix : liveFiles)
        QCOMPARE(readFile(live(suffix) + u".pre-restore"_s), "live" + suffix.toUtf8());
    // One safety copy for each live file. A companion that exists only on the restored side
    // replaces nothing and adds no copy.
    QCOMPARE(replacement.safetyCopies().size(), liveFiles.size());
}

void TestStoreFileReplacement::earlierSafetyCopyIsKeptUnderADatedName()
{
    writeFile(live({}), "live");
    writeFile(live({}) + u".pre-restore"_s, "earlier");
    writeFile(restored({}), "restored");

    // The temporary object is destroyed at the end of this statement, and the copies are still
    // there below, so its destruction does not discard them.
    StoreFileReplacement(live({}), m_clock.clock()).replaceFrom(m_restored->path());

    // The newest copy always gets the plain name, and the earlier one moves to a name with the
    // clock's time. Neither overwrites the other.
    QCOMPARE(readFile(live({}) + u".pre-restore"_s), QByteArray("live"));
    QCOMPARE(readFile(live({}) + u".pre-restore-20250320-120000"_s), QByteArray("earlier"));
}

void TestStoreFileReplacement::failedCopyPutsEverythingBack()
{
    for (const QString& suffix : {QString(), u"-wal"_s, u"-shm"_s})
        writeFile(live(suffix), "live" + suffix.toUtf8());
    // A folder where the restored store should be: the copy fails.
    QVERIFY(QDir().mkpath(restored({})));
    StoreFileReplacement replacement(live({}), m_clock.clock());

    // Hands the caught error out as a value so that its code can be checked below. No exception
    // gives nullopt, and an exception of another type passes through and fails the test.
    const auto failure = [&]() -> std::optional<BackupError> {
        try {
            replacement.replaceFrom(m_restored->path());
        } catch (const BackupError& error) {
            return error;
        }
        return std::nullopt;
    }();

    QVERIFY(failure);
    QCOMPARE(failure->code(), BackupError::Code::fileSystemError);
    // The three original names and no ".pre-restore" file: the safety copies were moved back, not
    // duplicated.
    QCOMPARE(liveFolder(), (QStringList{u"QuillmarshModel.sqlite"_s, u"QuillmarshModel.sqlite-shm"_s,
                                        u"QuillmarshModel.sqlite-wal"_s}));
    for (const QString& suffix : {QString(), u"-wal"_s, u"-shm"_s})
        QCOMPARE(readFile(live(suffix)), "live" + suffix.toUtf8());
    // After the rollback the list must be empty, or a later discard would go by names that no
    // longer exist.
    QVERIFY(replacement.safetyCopies().isEmpty());
}

// Two safety copies exist by the time of the discard: "live" under the plain name from this run,
// and "earlier", which the run moved to the dated name. Just the first belongs to this run, so the
// dated one has to survive.
void TestStoreFileReplacement::discardRemovesOnlyThisRunsCopies()
{
    writeFile(live({}), "live");
    writeFile(live({}) + u".pre-restore"_s, "earlier");
    writeFile(restored({}), "restored");
    StoreFileReplacement replacement(live({}), m_clock.clock());
    replacement.replaceFrom(m_restored->path());

    replacement.discardSafetyCopies();

    QCOMPARE(liveFolder(),
             (QStringList{u"QuillmarshModel.sqlite"_s, u"QuillmarshModel.sqlite.pre-restore-20250320-120000"_s}));
}

QM_TEST_MAIN(TestStoreFileReplacement)

} // namespace tst_storefilereplacement
#include "tst_storefilereplacement.moc"
