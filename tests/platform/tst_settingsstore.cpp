/*
 * Checks a typed key-value store that keeps its values in a JSON document, with a last good copy
 * beside it. Most tests write through one store and then open a second one on the same path, which
 * stands for a restart and shows what really reached the disk. Others damage the document, limit
 * the file size or delete the file to see how loading and writing react. Synchronous setters
 * report the result of the write by their return value; background writes report failures through
 * handlers and need waitForBackgroundWrites() before the disk is looked at.
 */
#include "TestMain.h"
#include "helpers/FileSizeLimit.h"
#include "log/LogCapture.h"

#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace tst_settingsstore {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Opening with WriteOnly truncates the file, so old content never shows through behind shorter new
// bytes. The file is closed on return, before a store reads it. Comparing the count also turns a
// short write into false.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void typesSurviveARestart();
    void absentIsNotFalseOrZero();
    void settingNoneRemovesTheKey();
    void typeMismatchReadsAsNone();
    void replacesTheDocumentAtomically();
    void corruptDocumentIsKeptAsideAndStoreStartsEmpty_data();
    void corruptDocumentIsKeptAsideAndStoreStartsEmpty();
    void corruptDocumentFallsBackToTheLastGoodCopy_data();
    void corruptDocumentFallsBackToTheLastGoodCopy();
    void unreadableDateCostsOnlyItsOwnKey_data();
    void unreadableDateCostsOnlyItsOwnKey();
    void dateWithoutATextFormIsRefused();
    void inMemoryStoreWritesNoFile();
    void settingTheSameValueAgainWritesNothing();
    void backgroundWritesKeepTheNewestAndFinishBeforeTheStoreCloses();
    void failedBackgroundWriteCallsItsHandlersAndTheNextOneRecovers();

private:
    QString m_path;
};

// Qt Test calls this before each test function and before each data row. The path carries the
// function's name, so functions do not share a document, but the rows of one function do. The
// document, its good copy and the files set aside must therefore all go, or a row would load what
// the previous one left. Removing a missing file merely returns false, which is ignored here.
void TestSettingsStore::init()
{
    m_path = AppPaths::configFolder() + u"/test-%1.json"_s.arg(QTest::currentTestFunction());
    QFile::remove(m_path);
    QFile::remove(SettingsStore::goodCopyPath(m_path));
    const QDir folder = QFileInfo(m_path).absoluteDir();
    for (const QString& aside : folder.entryList({QFileInfo(m_path).fileName() + u".corrupt-*"_s}))
        QFile::remove(folder.filePath(aside));
}

void TestSettingsStore::typesSurviveARestart()
{
    // The 250 milliseconds show that the stored text keeps fractions of a second.
    const QDateTime when = QDateTime(QDate(2025, 1, 31), QTime(10, 0, 0, 250), QTimeZone::utc());
    const QJsonValue structured = QJsonObject{{u"a"_s, QJsonArray{1, u"two"_s}}};
    {
        // The inner scope closes this store before the next one opens the file.
        SettingsStore store(m_path);
        store.setBool(u"flag"_s, true);
        // This is 2^53 + 1, the first whole number a double cannot hold. Stored as a JSON number
        // read as double it would come back as 9007199254740992.
        store.setInteger(u"big"_s, Q_INT64_C(9007199254740993));
        store.setReal(u"ratio"_s, 0.1);
        store.setString(u"name"_s, u"Grüße"_s);
        // The explicit length 3 keeps the leading zero byte, and 0xff is not valid UTF-8, so the
        // bytes need an encoding to fit into JSON.
        store.setData(u"bytes"_s, QByteArray("\x00\xff\x10", 3));
        store.setDate(u"when"_s, when);
        store.setJson(u"doc"_s, structured);
    }
    const SettingsStore reopened(m_path);
    QVERIFY(reopened.loadError().isEmpty());
    QCOMPARE(reopened.boolValue(u"flag"_s), true);
    QCOMPARE(reopened.integer(u"big"_s), Q_INT64_C(9007199254740993));
    QCOMPARE(reopened.real(u"ratio"_s), 0.1);
    QCOMPARE(reopened.string(u"name"_s), u"Grüße"_s);
    QCOMPARE(reopened.data(u"bytes"_s), QByteArray("\x00\xff\x10", 3));
    QCOMPARE(reopened.date(u"when"_s), when);
    QCOMPARE(reopened.json(u"doc"_s), structured);
    // A value keeps its own type: the Boolean is not also a number or text.
    QVERIFY(!reopened.integer(u"flag"_s));
    QVERIFY(!reopened.string(u"flag"_s));
}

void TestSettingsStore::absentIsNotFalseOrZero()
{
    // Getters return an optional, so a caller can tell a setting never made from one set to false
    // or 0.
    SettingsStore store(m_path);
    QVERIFY(!store.boolValue(u"flag"_s).has_value());
    QVERIFY(!store.integer(u"count"_s).has_value());
    store.setBool(u"flag"_s, false);
    store.setInteger(u"count"_s, 0);
    // The first store is still open here: a synchronous setter has written the document by the
    // time it returns.
    const SettingsStore reopened(m_path);
    QCOMPARE(reopened.boolValue(u"flag"_s), false);
    QCOMPARE(reopened.integer(u"count"_s), 0);
    QVERIFY(reopened.contains(u"flag"_s));
}

void TestSettingsStore::settingNoneRemovesTheKey()
{
    SettingsStore store(m_path);
    store.setString(u"name"_s, u"x"_s);
    // Setting nullopt and calling remove() must have the same effect: the key is gone from the
    // document, not kept with an empty value.
    store.setString(u"name"_s, std::nullopt);
    store.setInteger(u"count"_s, 4);
    store.remove(u"count"_s);
    const SettingsStore reopened(m_path);
    QVERIFY(!reopened.contains(u"name"_s));
    QVERIFY(!reopened.contains(u"count"_s));
    QVERIFY(reopened.keys().isEmpty());
}

// Reading with the wrong getter gives no value and does not convert: the text "1" is neither the
// number 1 nor true. A whole number read as a real is the exception, so 3 gives 3.0.
void TestSettingsStore::typeMismatchReadsAsNone()
{
    SettingsStore store;
    store.setString(u"value"_s, u"1"_s);
    QVERIFY(!store.integer(u"value"_s));
    QVERIFY(!store.boolValue(u"value"_s));
    store.setInteger(u"whole"_s, 3);
    QCOMPARE(store.real(u"whole"_s), 3.0);
}

void TestSettingsStore::replacesTheDocumentAtomically()
{
    SettingsStore store(m_path);
    store.setString(u"name"_s, u"first"_s);
    QFile original(m_path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();

    // The next write fails part-way; the old document must stay whole.
    const bool written = [&store] {
        // The limit lasts as long as the lambda. At 20000 characters the new document cannot fit
        // into 4096 bytes, while the checks after it run without the limit.
        const test::FileSizeLimit limit(4096);
        return store.setString(u"name"_s, QString(20000, u'x'));
    }();

    QVERIFY(!written);
    // A failed write does not roll back the value in memory. The running program sees the new
    // text, and a store opened afresh reads "first".
    QCOMPARE(store.string(u"name"_s)->size(), 20000);
    QFile after(m_path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
    QCOMPARE(SettingsStore(m_path).string(u"name"_s), u"first"_s);
    // A failed write must not leave a temporary file behind. The pattern does not match the good
    // copy, because ".last-good" stands before ".json" in its name.
    const QStringList leftovers =
        QDir(QFileInfo(m_path).absolutePath()).entryList({QFileInfo(m_path).fileName() + u"*"_s}, QDir::Files);
    QCOMPARE(leftovers, QStringList{QFileInfo(m_path).fileName()});
}

// In these rows one fault condemns the whole document. Even " 12" does, since an integer is parsed
// strictly and a leading space is not accepted.
void TestSettingsStore::corruptDocumentIsKeptAsideAndStoreStartsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("not json") << QByteArray("{\"values\": {");
    QTest::addRow("not an object") << QByteArray("[1, 2]");
    QTest::addRow("value of unknown type")
        << QByteArray(R"({"version":1,"values":{"a":{"type":"colour","value":"red"}}})");
    QTest::addRow("integer that is not a number")
        << QByteArray(R"({"version":1,"values":{"a":{"type":"integer","value":" 12"}}})");
    QTest::addRow("values as a list") << QByteArray(R"({"version":1,"values":[{"type":"bool","value":true}]})");
    QTest::addRow("values as text") << QByteArray(R"({"version":1,"values":"a=1"})");
    QTest::addRow("values missing") << QByteArray(R"({"version":1})");
}

void TestSettingsStore::corruptDocumentIsKeptAsideAndStoreStartsEmpty()
{
    QFETCH(QByteArray, content);
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The constructor loads the document. init() has removed the good copy, so there is nothing to
    // fall back on and the store starts empty.
    SettingsStore store(m_path);
    QVERIFY(!store.loadError().isEmpty());
    QVERIFY(store.keys().isEmpty());
    const QStringList aside =
        QDir(QFileInfo(m_path).absolutePath()).entryList({QFileInfo(m_path).fileName() + u".corrupt-*"_s});
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(m_path).absolutePath() + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The damaged bytes must survive unchanged under the new name, so that nothing is lost to the
    // fresh document.
    QCOMPARE(kept.readAll(), content);
    kept.remove();
    // A failed load must not block later writes: the next setter creates a new document at the
    // usual path.
    QVERIFY(store.setBool(u"fresh"_s, true));
    QCOMPARE(SettingsStore(m_path).boolValue(u"fresh"_s), true);
}

void TestSettingsStore::corruptDocumentFallsBackToTheLastGoodCopy_data()
{
    // The column steers the test: empty leaves the good copy as the store wrote it, "-" deletes
    // it, and other bytes overwrite it.
    QTest::addColumn<QByteArray>("copy");
    // What the store holds after the start: the copy's name, or none.
    QTest::addColumn<QString>("name");

    QTest::addRow("whole copy") << QByteArray() << u"second"_s;
    QTest::addRow("damaged copy") << QByteArray("{\"values\": {") << QString();
    QTest::addRow("no copy") << QByteArray("-") << QString();
}

void TestSettingsStore::corruptDocumentFallsBackToTheLastGoodCopy()
{
    QFETCH(QByteArray, copy);
    QFETCH(QString, name);
    const QString copyPath = SettingsStore::goodCopyPath(m_path);
    QCOMPARE(QFileInfo(copyPath).fileName(), u"test-%1.last-good.json"_s.arg(QTest::currentTestFunction()));
    {
        SettingsStore store(m_path);
        QVERIFY(store.setString(u"name"_s, u"first"_s));
        // Two writes are needed to show that the copy holds the newest document and not the one
        // before it.
        QVERIFY(store.setString(u"name"_s, u"second"_s));
    }
    // The copy follows every write.
    QCOMPARE(SettingsStore(copyPath).string(u"name"_s), u"second"_s);
    if (copy == "-")
        QVERIFY(QFile::remove(copyPath));
    else if (!copy.isEmpty())
        QVERIFY(writeFile(copyPath, copy));
    // Cutting the document off in mid-value makes it invalid JSON, which forces the store to turn
    // to the copy.
    QVERIFY(writeFile(m_path, "{\"version\":1,\"values\":{\"name\":"));
    // Capture starts after the setup, just before the load whose message is checked.
    const test::LogCapture log;

    SettingsStore store(m_path);

    // A null name means no value is expected. It becomes nullopt here because an optional holding
    // an empty string would be a different answer.
    QCOMPARE(store.string(u"name"_s), name.isNull() ? std::nullopt : std::optional(name));
    const QStringList aside =
        QDir(QFileInfo(m_path).absolutePath()).entryList({QFileInfo(m_path).fileName() + u".corrupt-*"_s});
    QCOMPARE(aside.size(), 1);
    const QString asidePath = QFileInfo(m_path).absolutePath() + u'/' + aside.first();
    QVERIFY2(store.loadError().contains(asidePath), qPrintable(store.loadError()));
    // The error names the copy just when the settings were restored from it, so the message tells
    // the two outcomes apart.
    QCOMPARE(store.loadError().contains(copyPath), !name.isNull());
    QVERIFY(log.messages().contains(u"Failed to load settings: "_s + store.loadError()));
    // The restored settings are the document again, read without a fault.
    const SettingsStore next(m_path);
    QVERIFY(next.loadError().isEmpty());
    QCOMPARE(next.keys().size(), name.isNull() ? 0 : 1);
    QFile::remove(asidePath);
}

void TestSettingsStore::unreadableDateCostsOnlyItsOwnKey_data()
{
    QTest::addColumn<QString>("date");
    // 23:00 at five hours behind UTC is 04:00 on 1 January 10000 in UTC, one year too late.
    QTest::addRow("year 10000 in UTC") << u"9999-12-31T23:00:00-05:00"_s;
    // 00:30 at one hour ahead of UTC is 23:30 on the day before in UTC, which falls before year 1.
    QTest::addRow("before year 1 in UTC") << u"0001-01-01T00:30:00+01:00"_s;
    // What an earlier version wrote for such a date.
    QTest::addRow("empty text") << QString();
}

// A date outside the range is dropped alone: the other key stays, loadError() is empty, no file is
// set aside, and a log message names the dropped key.
void TestSettingsStore::unreadableDateCostsOnlyItsOwnKey()
{
    QFETCH(QString, date);
    const QJsonObject values{{u"until"_s, QJsonObject{{u"type"_s, u"date"_s}, {u"value"_s, date}}},
                             {u"name"_s, QJsonObject{{u"type"_s, u"string"_s}, {u"value"_s, u"kept"_s}}}};
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{u"version"_s, 1}, {u"values"_s, values}}).toJson());
    }
    const test::LogCapture log;

    SettingsStore store(m_path);

    QVERIFY(store.loadError().isEmpty());
    QCOMPARE(store.keys(), QStringList{u"name"_s});
    QCOMPARE(store.string(u"name"_s), u"kept"_s);
    QVERIFY(log.messages().contains(u"Ignored the setting \"until\": not a date in the years 1 to 9999"_s));
    const QStringList aside =
        QDir(QFileInfo(m_path).absolutePath()).entryList({QFileInfo(m_path).fileName() + u".corrupt-*"_s});
    QVERIFY(aside.isEmpty());
    // Writing once more shows that the document saved after the drop is readable and still has the
    // kept key.
    QVERIFY(store.setBool(u"flag"_s, true));
    const SettingsStore reopened(m_path);
    QVERIFY(reopened.loadError().isEmpty());
    QCOMPARE(reopened.string(u"name"_s), u"kept"_s);
    QCOMPARE(reopened.boolValue(u"flag"_s), true);
}

void TestSettingsStore::dateWithoutATextFormIsRefused()
{
    SettingsStore store(m_path);
    QVERIFY(store.setString(u"name"_s, u"kept"_s));
    const QDateTime unwritable(QDate(9999, 12, 31), QTime(23, 0), QTimeZone(-5 * 3600));
    // The local year is 9999, but in UTC the moment lies in year 10000. The setter refuses it, so
    // such a text never reaches the file.
    QVERIFY(!store.setDate(u"until"_s, unwritable));
    // An invalid date is refused as well, and is not taken as a request to remove the key.
    QVERIFY(!store.setDate(u"until"_s, QDateTime()));
    QVERIFY(!store.contains(u"until"_s));

    const SettingsStore reopened(m_path);
    QVERIFY(reopened.loadError().isEmpty());
    QCOMPARE(reopened.string(u"name"_s), u"kept"_s);
}

void TestSettingsStore::inMemoryStoreWritesNoFile()
{
    // Without a path the store lives in memory, and setters still report success.
    SettingsStore store;
    QVERIFY(store.setInteger(u"count"_s, 1));
    QCOMPARE(store.integer(u"count"_s), 1);
    QVERIFY(store.filePath().isEmpty());
}

void TestSettingsStore::settingTheSameValueAgainWritesNothing()
{
    SettingsStore store(m_path);
    QVERIFY(store.setBool(u"flag"_s, true));
    QVERIFY(QFile::remove(m_path));
    QVERIFY(store.setBool(u"flag"_s, true));
    QVERIFY(store.remove(u"absent"_s));
    // The key held a Boolean until now, so the data is a change and brings the deleted document
    // back. The second call repeats the value.
    store.setDataInBackground(u"flag"_s, "x");
    store.setDataInBackground(u"flag"_s, "x");
    store.waitForBackgroundWrites();
    QVERIFY(QFile::exists(m_path));
    // With the document deleted again, any write would recreate it. Its absence below shows that
    // neither the repeated data nor clearing a key that was never set wrote anything.
    QVERIFY(QFile::remove(m_path));
    store.setDataInBackground(u"flag"_s, "x");
    QVERIFY(store.setBool(u"other"_s, std::nullopt));
    store.waitForBackgroundWrites();
    QVERIFY(!QFile::exists(m_path));
    // A changed value writes the whole document again.
    QVERIFY(store.setBool(u"flag"_s, false));
    QCOMPARE(SettingsStore(m_path).boolValue(u"flag"_s), false);
}

void TestSettingsStore::backgroundWritesKeepTheNewestAndFinishBeforeTheStoreCloses()
{
    {
        SettingsStore store(m_path);
        // Quick writes in the background, others written at once between
        // them: whatever order the threads take, the last of each key wins.
        for (int i = 0; i < 40; ++i) {
            store.setDataInBackground(u"table"_s, QByteArray::number(i));
            // The new value is visible in memory at once, whether or not the background write has
            // run.
            QCOMPARE(store.data(u"table"_s), QByteArray::number(i));
            // Synchronous writes at 0, 10, 20 and 30 race with the queued ones. An older
            // background document that landed later would bring back stale values.
            if (i % 10 == 0)
                QVERIFY(store.setInteger(u"count"_s, i));
        }
        store.remove(u"count"_s);
        store.setDataInBackground(u"table"_s, "last");
        // Closed with that write most likely still under way.
    }
    // Leaving the scope must have finished the pending write, otherwise this store would read an
    // earlier number.
    const SettingsStore reopened(m_path);
    QVERIFY(reopened.loadError().isEmpty());
    QCOMPARE(reopened.data(u"table"_s), QByteArray("last"));
    QVERIFY(!reopened.contains(u"count"_s));
    QCOMPARE(SettingsStore(SettingsStore::goodCopyPath(m_path)).data(u"table"_s), QByteArray("last"));
}

void TestSettingsStore::failedBackgroundWriteCallsItsHandlersAndTheNextOneRecovers()
{
    SettingsStore store(m_path);
    store.setDataInBackground(u"table"_s, "first");
    // Waiting here puts a known good document on disk before the limit is set.
    store.waitForBackgroundWrites();

    // Atomic, so the handlers may count from another thread. The waits below also end the
    // handlers' use of this variable before it goes out of scope.
    std::atomic<int> failures = 0;
    {
        const test::FileSizeLimit limit(4096);
        store.setDataInBackground(u"table"_s, QByteArray(20000, 'x'), [&failures] { ++failures; });
        store.setDataInBackground(u"table"_s, QByteArray(30000, 'y'), [&failures] { ++failures; });
        // Must stay inside the scope, or the writes could run after the limit is lifted and
        // succeed.
        store.waitForBackgroundWrites();
    }

    // Each change the failed writes carried is reported once, and the
    // document on disk stays whole.
    QCOMPARE(failures.load(), 2);
    QCOMPARE(SettingsStore(m_path).data(u"table"_s), QByteArray("first"));
    store.setDataInBackground(u"table"_s, "second", [&failures] { ++failures; });
    store.waitForBackgroundWrites();
    // The handler is for failures, so the successful write leaves the count at 2.
    QCOMPARE(failures.load(), 2);
    QCOMPARE(SettingsStore(m_path).data(u"table"_s), QByteArray("second"));
}

QM_TEST_MAIN(TestSettingsStore)

} // namespace tst_settingsstore
#include "tst_settingsstore.moc"
