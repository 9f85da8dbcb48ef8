/*
 * Checks the loggers by what reaches a LogCapture, and LogStore by writing to a file in a
 * temporary directory and reading it back. A fresh capture is set up before each test and each
 * data row, so the logger tests can count exact numbers of entries. The store tests use their own
 * LogStore and call append() directly, without going through a logger.
 */
#include "TestMain.h"

#include "log/LogCapture.h"

#include "core/AppLogger.h"
#include "platform/LogStore.h"

#include <QTemporaryDir>

#include <optional>

namespace tst_logger {

using namespace qm;
using namespace Qt::StringLiterals;

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void loggersUseTheirCategoryNames_data();
    void loggersUseTheirCategoryNames();
    void detailedFollowsTheSwitch_data();
    void detailedFollowsTheSwitch();
    void detailedIsFilteredWithDebugOutput();
    void percentSignsAreStoredUnchanged_data();
    void percentSignsAreStoredUnchanged();
    void privateArgumentsAreRedacted();
    void storeRotatesAtItsCapAndReadsBackInOrder();
    void storeSkipsUnreadableLines();

private:
    QList<LogEntry> newEntries();
    // Optional so that init() can destroy the old capture and build a new one in place.
    std::optional<test::LogCapture> m_log;
};

// Qt Test calls this before each test and each data row. Filter rules are global to the process,
// so the rule set in detailedIsFilteredWithDebugOutput would otherwise silence later tests.
void TestLogger::init()
{
    QLoggingCategory::setFilterRules({});
    m_log.emplace();
}

QList<LogEntry> TestLogger::newEntries()
{
    return m_log->entries();
}

// The numbers index the array of accessors in the test below, so both must keep the same order.
void TestLogger::loggersUseTheirCategoryNames_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("category");
    QTest::addRow("auth") << 0 << u"authentication"_s;
    QTest::addRow("email") << 1 << u"email"_s;
    QTest::addRow("llm") << 2 << u"llm"_s;
    QTest::addRow("ui") << 3 << u"ui"_s;
    QTest::addRow("general") << 4 << u"general"_s;
    QTest::addRow("unsubscribe") << 5 << u"unsubscribe"_s;
}

void TestLogger::loggersUseTheirCategoryNames()
{
    QFETCH(int, which);
    QFETCH(QString, category);
    const std::array loggers{&AppLogger::auth, &AppLogger::email,   &AppLogger::llm,
                             &AppLogger::ui,   &AppLogger::general, &AppLogger::unsubscribe};
    const Logger& logger = loggers[which]();
    QCOMPARE(logger.category(), category);
    logger.error(u"Something failed"_s);
    const auto entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].subsystem, u"com.quillmarsh.app"_s);
    QCOMPARE(entries[0].category, category);
    QCOMPARE(entries[0].level, LogLevel::error);
    QCOMPARE(entries[0].message, u"Something failed"_s);
    // The distance is taken either way, with a minute's leeway for a slow run.
    QVERIFY(qAbs(entries[0].time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
}

void TestLogger::detailedFollowsTheSwitch_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("enabled");
    QTest::addRow("switched off") << u"token refreshed"_s << false;
    QTest::addRow("switched on") << u"token refreshed for a@b.c"_s << true;
    // An empty message still makes an entry, holding the prefix alone.
    QTest::addRow("empty message") << QString() << true;
}

// Switched off, the call must leave no entry at all; switched on, it logs at debug level with a
// prefix.
void TestLogger::detailedFollowsTheSwitch()
{
    QFETCH(QString, message);
    QFETCH(bool, enabled);
    AppLogger::llm().detailed(message, enabled);
    const auto entries = newEntries();
    if (!enabled) {
        QVERIFY(entries.isEmpty());
        return;
    }
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].level, LogLevel::debug);
    QCOMPARE(entries[0].category, u"llm"_s);
    QCOMPARE(entries[0].message, u"[DETAILED] "_s + message);
}

void TestLogger::detailedIsFilteredWithDebugOutput()
{
    // The rule names the subsystem, the category and the level joined by dots. It must win even
    // though the call below passes true, while the auth logger stays unaffected.
    QLoggingCategory::setFilterRules(u"com.quillmarsh.app.email.debug=false"_s);
    AppLogger::email().detailed(u"hidden"_s, true);
    AppLogger::auth().detailed(u"shown"_s, true);
    const auto entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].message, u"[DETAILED] shown"_s);
}

void TestLogger::percentSignsAreStoredUnchanged_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::addRow("no arguments") << u"100% done %s %1 %@"_s << u"100% done %s %1 %@"_s;
    // The arguments are the text %2 and the number 10. Filling the placeholders one after the
    // other would give "Saved 10 of 10", as the inserted %2 would be replaced in turn; the
    // expected text needs them filled in one pass.
    QTest::addRow("argument holding a placeholder") << u"Saved %1 of %2"_s << u"Saved %2 of 10"_s;
}

void TestLogger::percentSignsAreStoredUnchanged()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // Only the row with two placeholders passes arguments. The other must keep its %1 as it
    // stands, since nothing is given to fill it.
    if (message.contains(u"%2"))
        AppLogger::general().info(message, pub(u"%2"_s), 10);
    else
        AppLogger::general().info(message);
    AppLogger::general().detailed(u"50% of %d"_s, true);
    const auto entries = newEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].message, expected);
    QCOMPARE(entries[1].message, u"[DETAILED] 50% of %d"_s);
}

// A plain string argument is replaced by a marker unless it is wrapped in pub(), while the bool
// and the number appear as they are.
void TestLogger::privateArgumentsAreRedacted()
{
    AppLogger::auth().notice(u"Account %1 (%2) refreshed: %3, %4 s"_s, u"secret@example.com"_s, pub(u"Gmail"_s), true,
                             3599);
    const auto entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].level, LogLevel::notice);
    QCOMPARE(entries[0].message, u"Account <private> (Gmail) refreshed: true, 3599 s"_s);
}

void TestLogger::storeRotatesAtItsCapAndReadsBackInOrder()
{
    // Declared before the store so that it is destroyed after it; its destructor removes the
    // directory.
    QTemporaryDir dir;
    LogStore store(dir.path() + u"/log.jsonl"_s, 2000);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Entries are one second apart, so the strict comparison of times below is enough to prove
    // their order.
    for (int i = 0; i < 40; ++i)
        store.append({start.addSecs(i), u"com.quillmarsh.app"_s, u"general"_s, LogLevel::info, u"entry %1"_s.arg(i)});
    QVERIFY(QFileInfo(store.filePath()).size() <= 2000);
    QVERIFY(QFileInfo::exists(store.filePath() + u".1"_s));
    const auto entries = store.entries();
    // Forty entries do not fit in what the store keeps, so the oldest must be gone while the
    // newest remains.
    QVERIFY(entries.size() < 40);
    QCOMPARE(entries.last().message, u"entry 39"_s);
    for (qsizetype i = 1; i < entries.size(); ++i)
        QVERIFY(entries[i - 1].time < entries[i].time);
    // The bound is inclusive and leaves entries 38 and 39. A stored time cut to whole seconds
    // could fall before the bound and lose entry 38.
    const auto recent = store.entries(start.addSecs(38));
    QCOMPARE(recent.size(), 2);
}

void TestLogger::storeSkipsUnreadableLines()
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/log.jsonl"_s;
    LogStore store(path);
    store.append({QDateTime::currentDateTimeUtc(), u"com.quillmarsh.app"_s, u"ui"_s, LogLevel::fault, u"one"_s});
    {
        // The inner block closes the file, which flushes its buffer, so the broken line lies on
        // disk before the next append.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // Ends in the middle of a key but still with a line break; without that, the next entry
        // would join the broken line and be lost with it.
        file.write("{\"time\":\"2024-01-01T00:00:00Z\",\"subsys\n");
    }
    store.append({QDateTime::currentDateTimeUtc(), u"com.quillmarsh.app"_s, u"ui"_s, LogLevel::debug, u"two"_s});
    const auto entries = store.entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].message, u"one"_s);
    QCOMPARE(entries[1].message, u"two"_s);
}

QM_TEST_MAIN(TestLogger)

} // namespace tst_logger
#include "tst_logger.moc"
