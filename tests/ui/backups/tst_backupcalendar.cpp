/*
 * Checks the month grid of the backup calendar, together with the count, size and date texts and
 * the label and colour of a backup type. The model gets a ManualClock and a time zone, so the
 * tests decide what today is and on which day a backup falls. Cells are looked up by date through
 * rowOf() and at(), and then read through the model's roles or tapped to see whether backupChosen
 * is emitted. Tests that depend on the process-wide zone or locale set it themselves before they
 * format or build anything.
 */
#include "ManualClock.h"
#include "TestMain.h"
#include "helpers/LocalZone.h"

#include "core/CountText.h"
#include "core/UuidText.h"
#include "models/BackupMetadata.h"
#include "ui/backups/BackupCalendarModel.h"
#include "ui/backups/BackupTexts.h"
#include "ui/common/BackupTypeStyle.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

namespace tst_backupcalendar {

using namespace qm;
using namespace Qt::StringLiterals;

using test::LocalZone;

namespace {

// The number goes into both the id and the file name, so records with different numbers differ in
// both. It is padded to the twelve digits of the last UUID group: 5 becomes 000000000005. Without
// the padding the text would be no valid UUID, and fromString() would give a null one.
BackupMetadata backup(BackupType type, const QDateTime& createdAt, int number = 1)
{
    BackupMetadata made;
    made.id = QUuid::fromString(u"7C8F2D9E-0000-4000-8000-%1"_s.arg(number, 12, 10, QLatin1Char('0')));
    made.filename = u"backup-%1.qmbackup"_s.arg(number);
    made.type = type;
    made.createdAt = createdAt;
    return made;
}

// The default hour is noon, which is the same calendar date in UTC and in Berlin; tests about a
// day's edge pass their own hour.
QDateTime utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// Gives -1 for a day that the shown grid does not hold.
int rowOf(const BackupCalendarModel& model, QDate day)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.dateAt(row) == day)
            return row;
    }
    return -1;
}

// A day outside the grid asks for row -1. An invalid index reads as an empty QVariant, whose
// toBool() is false, so a check that something is not set means little unless the day is known to
// be in the grid.
QVariant at(const BackupCalendarModel& model, QDate day, int role)
{
    return model.index(rowOf(model, day)).data(role);
}

} // namespace

class TestBackupCalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void typeStyle_data();
    void typeStyle();
    void gridStartsOnTheSundayOnOrBeforeTheFirst_data();
    void gridStartsOnTheSundayOnOrBeforeTheFirst();
    void backupsBelongToTheLocalDayOfTheShownMonth();
    void aBusyDayShowsThreeDotsAndTheRest();
    void monthsStepByTheCalendar();
    void daysStepAcrossAClockChange();
};

// One table serves three formatters, and the kind column picks which of them a row goes to. The
// value is a QVariant because it holds a number in some rows and a date in others.
void TestBackupCalendar::texts_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("locale");
    // "count", "size" or "date" of `value`.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    // One instant for two zones. Tokyo is nine hours ahead of UTC, so 23:30 on 10 March becomes
    // 8:30 on 11 March there, and both the day and the hour must follow the zone.
    const QVariant lateEvening = utc(2025, 3, 10, 23, 30);
    // Counts are written as on every other screen: plain digits, whatever the locale.
    QTest::addRow("a count under de_DE") << QByteArray("UTC") << u"de_DE"_s << u"count"_s << QVariant(2500)
                                         << u"2500"_s;
    QTest::addRow("a count of millions") << QByteArray("UTC") << u"fr_FR"_s << u"count"_s << QVariant(1234567)
                                         << u"1234567"_s;
    QTest::addRow("a count of 0") << QByteArray("UTC") << u"en_US"_s << u"count"_s << QVariant(0) << u"0"_s;
    QTest::addRow("0 bytes") << QByteArray("UTC") << u"en_US"_s << u"size"_s << QVariant(0) << u"0 bytes"_s;
    // 2,160,000 bytes are 2.16 MB in steps of 1000 and round to 2.2; steps of 1024 would give 2.1,
    // so the row tells the two apart.
    QTest::addRow("decimal units") << QByteArray("UTC") << u"en_US"_s << u"size"_s << QVariant(2'160'000)
                                   << u"2.2 MB"_s;
    QTest::addRow("23:30 UTC in Tokyo") << QByteArray("Asia/Tokyo") << u"en_US"_s << u"date"_s << lateEvening
                                        << u"Mar 11, 2025 8:30 AM"_s;
    QTest::addRow("23:30 UTC in UTC") << QByteArray("UTC") << u"en_US"_s << u"date"_s << lateEvening
                                      << u"Mar 10, 2025 11:30 PM"_s;
    // The C locale's short time has seconds; a listed time stops at the minute.
    QTest::addRow("the C locale") << QByteArray("UTC") << u"C"_s << u"date"_s << QVariant(utc(2025, 3, 10, 23, 30, 45))
                                  << u"10 Mar 2025 23:30"_s;
}

void TestBackupCalendar::texts()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, locale);
    QFETCH(QString, kind);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    // Has to come before the systemTimeZone() call below, which is to answer with this row's zone.
    const LocalZone local(zone);
    QLocale::setDefault(QLocale(locale));

    QString shown;
    if (kind == u"count"_s)
        shown = numberText(value.toLongLong());
    else if (kind == u"size"_s)
        shown = BackupTexts::size(value.toLongLong());
    else
        shown = BackupTexts::dateTime(value.toDateTime(), QTimeZone::systemTimeZone());
    // Put back before the comparison, because a failing QCOMPARE returns from the function at once
    // and would leave the row's locale set for the tests that follow.
    QLocale::setDefault(QLocale::c());
    // Locale data may put a narrow no-break space before the day period.
    shown.replace(u'\u202F', u' ');

    QCOMPARE(shown, expected);
}

// The colours are written out as numbers and not taken from BackupTypeStyle, so a change to either
// a label or a colour there has to be repeated here.
void TestBackupCalendar::typeStyle_data()
{
    QTest::addColumn<BackupType>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("color");
    QTest::addRow("daily") << BackupType::daily << u"Daily"_s << QColor(0x28, 0xa7, 0x45);
    QTest::addRow("weekly") << BackupType::weekly << u"Weekly"_s << QColor(0x00, 0x7a, 0xff);
    QTest::addRow("monthly") << BackupType::monthly << u"Monthly"_s << QColor(0xff, 0x95, 0x00);
    QTest::addRow("manual") << BackupType::manual << u"Manual"_s << QColor(0xaf, 0x52, 0xde);
    QTest::addRow("emergency") << BackupType::emergency << u"Emergency"_s << QColor(0xff, 0x3b, 0x30);
}

void TestBackupCalendar::typeStyle()
{
    QFETCH(BackupType, type);
    QFETCH(QString, label);
    QFETCH(QColor, color);
    QCOMPARE(BackupTypeStyle::label(type), label);
    QCOMPARE(BackupTypeStyle::color(type), color);
}

void TestBackupCalendar::gridStartsOnTheSundayOnOrBeforeTheFirst_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("firstCell");
    QTest::addColumn<QString>("title");
    // 1 June 2025 is a Sunday; 1 March 2025 a Saturday.
    QTest::addRow("a month from a Sunday") << QDate(2025, 6, 18) << QDate(2025, 6, 1) << u"June 2025"_s;
    // The first of the month sits in the last column here, so six days lead in: 23 February is the
    // Sunday, 28 February the Friday.
    QTest::addRow("a month from a Saturday") << QDate(2025, 3, 10) << QDate(2025, 2, 23) << u"March 2025"_s;
}

void TestBackupCalendar::gridStartsOnTheSundayOnOrBeforeTheFirst()
{
    QFETCH(QDate, today);
    QFETCH(QDate, firstCell);
    QFETCH(QString, title);
    const test::ManualClock clock(QDateTime(today, QTime(9, 0), QTimeZone::utc()));
    BackupCalendarModel model(clock.clock(), QTimeZone::utc());
    QAbstractItemModelTester tester(&model);

    // Six weeks of seven days, whatever the month needs. June 2025 starts in the first cell and
    // would fit into five weeks, yet it gets 42 cells as well.
    QCOMPARE(model.rowCount(), 42);
    QCOMPARE(model.dateAt(0), firstCell);
    // For March 2025 the last cell is 5 April, 41 days after 23 February.
    QCOMPARE(model.dateAt(41), firstCell.addDays(41));
    QCOMPARE(model.monthTitle(), title);
    QCOMPARE(model.weekdaySymbols().constFirst(), u"Sun"_s);
    QCOMPARE(model.weekdaySymbols().constLast(), u"Sat"_s);
    QCOMPARE(model.index(0).data(BackupCalendarModel::DayNumberRole).toInt(), firstCell.day());
    // True for June, whose first cell is the 1st, and false for March, whose first cell still
    // belongs to February.
    QCOMPARE(model.index(0).data(BackupCalendarModel::IsCurrentMonthRole).toBool(), firstCell.month() == today.month());
    // Today is the clock's, and nothing else.
    QVERIFY(at(model, today, BackupCalendarModel::IsTodayRole).toBool());
    // The next day, 19 June or 11 March, is inside the same grid, so this reads a real cell.
    QVERIFY(!at(model, today.addDays(1), BackupCalendarModel::IsTodayRole).toBool());
}

void TestBackupCalendar::backupsBelongToTheLocalDayOfTheShownMonth()
{
    const test::ManualClock clock(utc(2025, 3, 10));
    BackupCalendarModel model(clock.clock(), QTimeZone::utc());
    // Attached before the backups are set, so that it also checks the signals the model sends for
    // that change.
    QAbstractItemModelTester tester(&model);
    // The two backups are 31 minutes apart on either side of midnight, so a day boundary that is
    // slightly off would put one of them on the wrong date.
    const BackupMetadata firstOfMonth = backup(BackupType::daily, utc(2025, 3, 1, 0, 30), 1);
    const BackupMetadata lastOfFebruary = backup(BackupType::manual, utc(2025, 2, 28, 23, 59), 2);
    model.setBackups({firstOfMonth, lastOfFebruary});
    QSignalSpy chosen(&model, &BackupCalendarModel::backupChosen);

    QCOMPARE(model.backupsAt(rowOf(model, QDate(2025, 3, 1))), QList<BackupMetadata>{firstOfMonth});
    // The leading cell of 28 February shows the day, never its backups.
    QVERIFY(rowOf(model, QDate(2025, 2, 28)) >= 0);
    QVERIFY(!at(model, QDate(2025, 2, 28), BackupCalendarModel::HasBackupsRole).toBool());
    // Two cells with nothing to choose: 28 February has a backup on its date but lies outside the
    // shown month, and 2 March is simply empty. Neither tap may emit backupChosen.
    model.tap(rowOf(model, QDate(2025, 2, 28)));
    model.tap(rowOf(model, QDate(2025, 3, 2)));
    QVERIFY(chosen.isEmpty());

    // The selection marks its day, also in a neighbouring month's cell.
    model.setSelected(lastOfFebruary);
    QVERIFY(at(model, QDate(2025, 2, 28), BackupCalendarModel::IsSelectedRole).toBool());
    QVERIFY(!at(model, QDate(2025, 3, 1), BackupCalendarModel::IsSelectedRole).toBool());
}

void TestBackupCalendar::aBusyDayShowsThreeDotsAndTheRest()
{
    const test::ManualClock clock(utc(2025, 3, 10));
    BackupCalendarModel model(clock.clock(), QTimeZone::utc());
    QAbstractItemModelTester tester(&model);
    // Newest first, as the tab lists them.
    const QList<BackupMetadata> day{
        backup(BackupType::daily, utc(2025, 3, 5, 23), 1), backup(BackupType::manual, utc(2025, 3, 5, 18), 2),
        backup(BackupType::manual, utc(2025, 3, 5, 9), 3), backup(BackupType::emergency, utc(2025, 3, 5, 1), 4)};
    model.setBackups(day + QList<BackupMetadata>{backup(BackupType::weekly, utc(2025, 3, 6), 5)});
    QSignalSpy chosen(&model, &BackupCalendarModel::backupChosen);

    const QVariantList dots = at(model, QDate(2025, 3, 5), BackupCalendarModel::DotColorsRole).toList();
    // The dots follow the order of the list, one for each backup and not one for each type, so
    // manual appears twice. The fourth backup, the emergency one, gets no dot and is counted in
    // the +1. The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(dots, (QVariantList{BackupTypeStyle::color(BackupType::daily), BackupTypeStyle::color(BackupType::manual),
                                 BackupTypeStyle::color(BackupType::manual)}));
    QCOMPARE(at(model, QDate(2025, 3, 5), BackupCalendarModel::MoreTextRole).toString(), u"+1"_s);
    // A day whose backups all have a dot leaves the text empty and does not say +0.
    QCOMPARE(at(model, QDate(2025, 3, 6), BackupCalendarModel::DotColorsRole).toList().size(), 1);
    QCOMPARE(at(model, QDate(2025, 3, 6), BackupCalendarModel::MoreTextRole).toString(), QString());

    model.tap(rowOf(model, QDate(2025, 3, 5)));

    QCOMPARE(chosen.size(), 1);
    // A tap on a day with several backups chooses the first in the list, here the newest, and the
    // signal carries its id as text.
    QCOMPARE(chosen.constFirst().constFirst().toString(), json::uuidText(day.constFirst().id));
}

void TestBackupCalendar::monthsStepByTheCalendar()
{
    // Today is a 31st on purpose: February has none, so a step that kept the day number could land
    // in the wrong month.
    const test::ManualClock clock(utc(2025, 3, 31));
    BackupCalendarModel model(clock.clock(), QTimeZone::utc());
    QAbstractItemModelTester tester(&model);
    QSignalSpy changed(&model, &BackupCalendarModel::monthChanged);

    model.previousMonth();
    QCOMPARE(model.monthTitle(), u"February 2025"_s);
    // 1 February 2025 is a Saturday, so the grid starts on the Sunday six days earlier.
    QCOMPARE(model.dateAt(0), QDate(2025, 1, 26));
    model.nextMonth();
    QCOMPARE(model.monthTitle(), u"March 2025"_s);
    QCOMPARE(changed.size(), 2);

    // Chosen again, the calendar comes back to the month of today.
    model.nextMonth();
    // The step before this left March for April, so there is a month to come back from.
    model.showCurrentMonth();
    QCOMPARE(model.monthTitle(), u"March 2025"_s);
}

void TestBackupCalendar::daysStepAcrossAClockChange()
{
    // Makes Berlin the zone that systemTimeZone() returns for the model below, so it has to be set
    // first.
    const LocalZone berlin("Europe/Berlin");
    const test::ManualClock clock(utc(2025, 3, 20));
    BackupCalendarModel model(clock.clock(), QTimeZone::systemTimeZone());
    // 00:30 on 31 March in Berlin, the day after clocks went forward.
    const BackupMetadata afterTheChange = backup(BackupType::daily, utc(2025, 3, 30, 22, 30), 1);
    model.setBackups({afterTheChange});

    // 30 March has only 23 hours in Berlin, so the cells have to advance by date and not by a
    // fixed number of seconds.
    for (int row = 1; row < model.rowCount(); ++row)
        QCOMPARE(model.dateAt(row), model.dateAt(row - 1).addDays(1));
    QCOMPARE(model.dateAt(0), QDate(2025, 2, 23));
    QCOMPARE(model.backupsAt(rowOf(model, QDate(2025, 3, 31))), QList<BackupMetadata>{afterTheChange});
    QVERIFY(!at(model, QDate(2025, 3, 30), BackupCalendarModel::HasBackupsRole).toBool());
}

QM_TEST_GUI_MAIN(TestBackupCalendar)

} // namespace tst_backupcalendar
#include "tst_backupcalendar.moc"
