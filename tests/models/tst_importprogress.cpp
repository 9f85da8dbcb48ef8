/*
 * Checks the record of how far back the mail of an account has been imported: which stretch comes
 * next, how finished stretches are merged, the share done and days left, and the JSON form. Import
 * runs backwards in time: nextImportRange() gives the stretch just before the oldest imported
 * date, recordImport() stores it and moves that date back, and this repeats until nothing is left.
 * Days are calendar days in the zone passed in, not blocks of 24 hours, so many dates lie around a
 * clock change. The zone and the current time are arguments, which keeps the results independent
 * of the machine.
 */
#include "TestMain.h"

#include "core/JsonCoding.h"
#include "models/ImportMode.h"
#include "models/ImportProgress.h"

#include <QJsonArray>

namespace tst_importprogress {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Clocks go forward on 30 March 2025 at 02:00, so the days around it are 23
// hours long when counted in this zone.
const QTimeZone berlin("Europe/Berlin");
const QUuid accountId = QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_s);

// The time is local Berlin time in 2025, so equal clock times on different days are whole calendar
// days apart even when an hour is lost between them.
QDateTime at(int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute, second), berlin);
}

// Starts with no imported ranges, even when the oldest date suggests some, so the ranges seen
// later are those the test recorded.
ImportProgress record(const QDateTime& importFrom, const QDateTime& oldest)
{
    return {accountId, importFrom, oldest, {}, std::nullopt, true};
}

using Range = ImportProgress::DateRange;
using Ranges = QList<Range>;

} // namespace

class TestImportProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void freshRecordAndItsOnlyChunk();
    void nextImportRange_data();
    void nextImportRange();
    void chunksCoverTheHistoryWithoutGaps();
    void recordImportMerges_data();
    void recordImportMerges();
    void progressAndRemainingDays_data();
    void progressAndRemainingDays();
    void jsonRoundTrip();
    void jsonRequiresEveryKeyButLastRefreshed();
    void importModeRawText();
};

// Qt Test runs this slot first and skips the other tests if it fails. Without the zone's rules the
// expected dates would mean nothing; the second check makes sure that the short day is known.
void TestImportProgress::initTestCase()
{
    QVERIFY(berlin.isValid());
    QCOMPARE(at(3, 29, 15).secsTo(at(3, 30, 15)), 23 * 3600);
}

void TestImportProgress::freshRecordAndItsOnlyChunk()
{
    const QDateTime now = at(4, 2, 15);
    ImportProgress progress = ImportProgress::fresh(accountId, now, berlin);
    QCOMPARE(progress.accountId, accountId);
    // Seven calendar days before now, at the same clock time. That is 167 hours, since the change
    // lies between.
    QCOMPARE(progress.importFromDate, at(3, 26, 15));
    QCOMPARE(progress.oldestImportedDate, now);
    QVERIFY(progress.importedRanges.isEmpty() && !progress.lastRefreshed && progress.smartImportEnabled);
    QCOMPARE(progress.progressPercentage(now, berlin), 0.0);
    QCOMPARE(progress.remainingDays(berlin), 7);

    const std::optional<Range> chunk = progress.nextImportRange(7, berlin);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // argument at the comma inside the braces. If the chunk is empty the check fails and returns,
    // so the uses of it below hold a value.
    QCOMPARE(chunk, (Range{at(3, 26, 15), now}));
    progress.recordImport(chunk->start, chunk->end, berlin);
    QCOMPARE(progress.oldestImportedDate, at(3, 26, 15));
    QCOMPARE(progress.importedRanges, Ranges{*chunk});
    QVERIFY(progress.isComplete());
    // A finished history gives no chunk, which is the signal to stop asking.
    QCOMPARE(progress.nextImportRange(7, berlin), std::nullopt);
    QCOMPARE(progress.progressPercentage(now, berlin), 1.0);
    QCOMPARE(progress.remainingDays(berlin), 0);

    // A start date that is passed in replaces the default of seven days.
    const ImportProgress chosen = ImportProgress::fresh(accountId, now, berlin, at(1, 1, 0));
    QCOMPARE(chosen.importFromDate, at(1, 1, 0));
}

void TestImportProgress::nextImportRange_data()
{
    QTest::addColumn<QDateTime>("importFrom");
    QTest::addColumn<QDateTime>("oldest");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<std::optional<Range>>("expected");

    const QDateTime from = at(3, 1, 15);
    // Seven calendar days before 3 April 15:00 is 27 March 15:00. Counting 168 hours would give
    // 14:00.
    QTest::addRow("a week back over the clock change")
        << from << at(4, 3, 15) << 7 << std::optional(Range{at(3, 27, 15), at(4, 3, 15)});
    // Seven days back would be 25 February, before the wanted start, so the chunk begins on 1
    // March instead.
    QTest::addRow("clamped to the wanted history")
        << from << at(3, 4, 15) << 7 << std::optional(Range{from, at(3, 4, 15)});
    // Five hours are left, less than one whole day, and they must still be given out or the
    // history would never be complete.
    QTest::addRow("less than a day left") << from << at(3, 1, 20) << 7 << std::optional(Range{from, at(3, 1, 20)});
    QTest::addRow("complete") << from << from << 7 << std::optional<Range>();
    // The oldest date already lies before the wanted start; the answer is none, not a range that
    // runs backwards.
    QTest::addRow("beyond the wanted history") << from << at(2, 20, 15) << 7 << std::optional<Range>();
    // A size of 0 would give an empty range that moves nothing, and a loop over the chunks would
    // never end.
    QTest::addRow("chunk of no days") << from << at(4, 3, 15) << 0 << std::optional<Range>();
}

void TestImportProgress::nextImportRange()
{
    QFETCH(QDateTime, importFrom);
    QFETCH(QDateTime, oldest);
    QFETCH(int, chunkSize);
    QFETCH(std::optional<Range>, expected);
    QCOMPARE(record(importFrom, oldest).nextImportRange(chunkSize, berlin), expected);
}

void TestImportProgress::chunksCoverTheHistoryWithoutGaps()
{
    ImportProgress progress = record(at(3, 10, 15), at(4, 3, 15));
    QList<Range> chunks;
    for (std::optional<Range> chunk = progress.nextImportRange(7, berlin); chunk;
         chunk = progress.nextImportRange(7, berlin)) {
        chunks.append(*chunk);
        progress.recordImport(chunk->start, chunk->end, berlin);
        // Five checks would do for this history; the limit ends the loop if the oldest date stops
        // moving.
        QVERIFY(chunks.size() < 10);
    }
    QCOMPARE(chunks, (Ranges{{at(3, 27, 15), at(4, 3, 15)},
                             {at(3, 20, 15), at(3, 27, 15)},
                             {at(3, 13, 15), at(3, 20, 15)},
                             {at(3, 10, 15), at(3, 13, 15)}}));
    // Neighbouring chunks share an end point, so the four merge into one range with no gap.
    QCOMPARE(progress.importedRanges, (Ranges{{at(3, 10, 15), at(4, 3, 15)}}));
    QVERIFY(progress.isComplete());
}

void TestImportProgress::recordImportMerges_data()
{
    QTest::addColumn<Ranges>("recorded");
    QTest::addColumn<Ranges>("expected");
    QTest::addColumn<QDateTime>("oldest");

    // The ranges do not touch: one ends on 29 March at 15:00 and the other starts a day later. A
    // gap of up to one calendar day is still closed.
    QTest::addRow("a calendar day apart across the clock change")
        << Ranges{{at(3, 25, 15), at(3, 29, 15)}, {at(3, 30, 15), at(4, 2, 15)}}
        << Ranges{{at(3, 25, 15), at(4, 2, 15)}} << at(3, 25, 15);
    // This gap is 23 hours and one second, less than 24 hours, yet more than the calendar day from
    // 29 to 30 March. The ranges must stay apart.
    QTest::addRow("a second more stays apart")
        << Ranges{{at(3, 25, 15), at(3, 29, 15)}, {at(3, 30, 15, 0, 1), at(4, 2, 15)}}
        << Ranges{{at(3, 25, 15), at(3, 29, 15)}, {at(3, 30, 15, 0, 1), at(4, 2, 15)}} << at(3, 25, 15);
    // The first two ranges are a week apart. The third overlaps both, so merging must go on past
    // the first match and end with a single range.
    QTest::addRow("a bridge joins two ranges")
        << Ranges{{at(5, 20, 15), at(5, 25, 15)}, {at(6, 1, 15), at(6, 5, 15)}, {at(5, 24, 15), at(6, 2, 15)}}
        << Ranges{{at(5, 20, 15), at(6, 5, 15)}} << at(5, 20, 15);
    QTest::addRow("inside another is absorbed") << Ranges{{at(5, 20, 15), at(6, 5, 15)}, {at(5, 24, 15), at(5, 26, 15)}}
                                                << Ranges{{at(5, 20, 15), at(6, 5, 15)}} << at(5, 20, 15);
    // Recording moves the oldest date only to an earlier one: 12 June lies after 10 June, so it
    // stays.
    QTest::addRow("a later start leaves the oldest date")
        << Ranges{{at(6, 12, 15), at(6, 14, 15)}} << Ranges{{at(6, 12, 15), at(6, 14, 15)}} << at(6, 10, 15);
}

void TestImportProgress::recordImportMerges()
{
    QFETCH(Ranges, recorded);
    QFETCH(Ranges, expected);
    QFETCH(QDateTime, oldest);
    // The oldest date starts at 10 June 15:00, and the expected dates in the rows are to be read
    // against that.
    ImportProgress progress = record(at(1, 1, 0), at(6, 10, 15));
    for (const Range& range : recorded)
        progress.recordImport(range.start, range.end, berlin);
    QCOMPARE(progress.importedRanges, expected);
    QCOMPARE(progress.oldestImportedDate, oldest);
}

void TestImportProgress::progressAndRemainingDays_data()
{
    QTest::addColumn<QDateTime>("importFrom");
    QTest::addColumn<QDateTime>("oldest");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<double>("percentage");
    QTest::addColumn<qint64>("remaining");

    // Of 10 wanted days, 4 are done: from 5 June 16:00 to 10 June 15:00 is an hour short of 5, and
    // only whole days count. The days left run from 31 May 15:00 to 5 June 16:00, which makes 5.
    QTest::addRow("summer") << at(5, 31, 15) << at(6, 5, 16) << at(6, 10, 15) << 0.4 << qint64(5);
    QTest::addRow("over the clock change") << at(3, 26, 15) << at(3, 30, 15) << at(4, 2, 15) << 3.0 / 7.0 << qint64(4);
    QTest::addRow("a 23-hour day is whole") << at(3, 29, 15) << at(3, 30, 15) << at(4, 2, 15) << 3.0 / 4.0 << qint64(1);
    // At 14:30 the day from 29 March 15:00 is not full, so no day is left, although the share done
    // is still 3 of 4.
    QTest::addRow("half an hour short of it")
        << at(3, 29, 15) << at(3, 30, 14, 30) << at(4, 2, 15) << 3.0 / 4.0 << qint64(0);
    // The wanted span has 0 whole days. It counts as done, where a plain division would divide by
    // zero.
    QTest::addRow("less than a day wanted") << at(6, 10, 1) << at(6, 10, 15) << at(6, 10, 15) << 1.0 << qint64(0);
    QTest::addRow("wanted history in the future")
        << at(6, 12, 15) << at(6, 10, 15) << at(6, 10, 15) << 1.0 << qint64(0);
    // The quotient would be 21 / 9 and the days left -12; they are held to 1.0 and 0.
    QTest::addRow("past the wanted history") << at(6, 1, 15) << at(5, 20, 15) << at(6, 10, 15) << 1.0 << qint64(0);
    // The oldest date is 2 days after now, so the share would be negative and is held to 0.0. The
    // days left do not depend on now and stay at 11.
    QTest::addRow("oldest date ahead of the clock")
        << at(6, 1, 15) << at(6, 12, 15) << at(6, 10, 15) << 0.0 << qint64(11);
}

void TestImportProgress::progressAndRemainingDays()
{
    QFETCH(QDateTime, importFrom);
    QFETCH(QDateTime, oldest);
    QFETCH(QDateTime, now);
    QFETCH(double, percentage);
    QFETCH(qint64, remaining);
    const ImportProgress progress = record(importFrom, oldest);
    QCOMPARE(progress.progressPercentage(now, berlin), percentage);
    QCOMPARE(progress.remainingDays(berlin), remaining);
}

void TestImportProgress::jsonRoundTrip()
{
    // The number form of dates counts seconds from this moment, so it must come out as exactly
    // 0.0, and 1500 milliseconds later as 1.5.
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const ImportProgress progress{
        accountId, epoch, epoch.addMSecs(1500), {{epoch.addMSecs(1500), epoch.addSecs(86400)}}, std::nullopt, false};
    const QJsonObject json = progress.toJson();
    QCOMPARE(json.value(u"accountId"_s).toString(), u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);
    QCOMPARE(json.value(u"importFromDate"_s), QJsonValue(0.0));
    QCOMPARE(json.value(u"oldestImportedDate"_s), QJsonValue(1.5));
    QCOMPARE(json.value(u"importedRanges"_s).toArray().first().toObject().value(u"end"_s), QJsonValue(86400.0));
    QVERIFY(!json.contains(u"lastRefreshed"_s));
    QCOMPARE(json.value(u"smartImportEnabled"_s), QJsonValue(false));
    QCOMPARE(ImportProgress::fromJson(json), progress);

    ImportProgress refreshed = progress;
    refreshed.lastRefreshed = epoch.addSecs(-60);
    // Dates before the zero point are written as negative seconds and must be read back as such.
    QCOMPARE(refreshed.toJson().value(u"lastRefreshed"_s), QJsonValue(-60.0));
    QCOMPARE(ImportProgress::fromJson(refreshed.toJson()), refreshed);
}

void TestImportProgress::jsonRequiresEveryKeyButLastRefreshed()
{
    // A fresh record has no lastRefreshed, so that key is not among those looped over, and each
    // key that is there must be required.
    const QJsonObject json = ImportProgress::fresh(accountId, at(6, 10, 15), berlin).toJson();
    for (const QString& key : json.keys()) {
        // Each round removes one key from a new copy, so the error can only come from that key.
        QJsonObject without = json;
        without.remove(key);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, (void)ImportProgress::fromJson(without));
    }
    QJsonObject nullRefreshed = json;
    nullRefreshed.insert(u"lastRefreshed"_s, QJsonValue::Null);
    QCOMPARE(ImportProgress::fromJson(nullRefreshed).lastRefreshed, std::nullopt);
    QJsonObject badRange = json;
    // The range has a start but no end. An error inside the list must reject the whole record, not
    // just drop the range.
    badRange.insert(u"importedRanges"_s, QJsonArray{QJsonObject{{u"start"_s, 0.0}}});
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, (void)ImportProgress::fromJson(badRange));
}

void TestImportProgress::importModeRawText()
{
    // The order of the cases is fixed too, since the arrays are compared element by element.
    QCOMPARE(allCases<ImportMode>(), (std::array{ImportMode::smart, ImportMode::manual}));
    QCOMPARE(enumToString(ImportMode::smart), u"smart"_s);
    QCOMPARE(enumFromString<ImportMode>(u"manual"), ImportMode::manual);
    // The text must match in case as well; an unknown text gives none and not a default mode.
    QCOMPARE(enumFromString<ImportMode>(u"Manual"), std::nullopt);
}

QM_TEST_MAIN(TestImportProgress)

} // namespace tst_importprogress
#include "tst_importprogress.moc"
