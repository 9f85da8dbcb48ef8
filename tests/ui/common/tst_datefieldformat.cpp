#include "TestMain.h"
#include "helpers/LocalZone.h"

#include "core/DateTexts.h"
#include "ui/common/DateFieldFormat.h"

#include <QLocale>
#include <QTimeZone>

namespace tst_datefieldformat {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// 15:00 on a day of 2025 in Berlin, where the clocks go forward on 30 March.
QDateTime berlin(int month, int day, int hour = 15)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, 0), QTimeZone("Europe/Berlin"));
}

} // namespace

class TestDateFieldFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A day chosen or typed keeps the local clock time of the date it
    // replaces, also across the change to summer time; a text that names no
    // day, or a day that does not exist, gives no date.
    void aNewDayKeepsTheClockTime_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDateTime>("expected");

        QTest::addRow("ISO, after the clock change") << u"2025-04-02"_s << berlin(4, 2);
        QTest::addRow("ISO, earlier") << u" 2025-01-31 "_s << berlin(1, 31);
        QTest::addRow("the medium text shown") << shownDate(QDate(2025, 2, 14)) << berlin(2, 14);
        QTest::addRow("no such day") << u"2025-02-30"_s << QDateTime();
        QTest::addRow("no day at all") << u"soon"_s << QDateTime();
    }

    void aNewDayKeepsTheClockTime()
    {
        QFETCH(QString, typed);
        QFETCH(QDateTime, expected);
        const test::LocalZone zone("Europe/Berlin");
        const QDateTime reference = berlin(3, 10);
        const QDateTime parsed = DateFieldFormat::parse(typed, reference);
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(parsed, expected);
            QCOMPARE(parsed.toLocalTime().time(), QTime(15, 0));
            QCOMPARE(DateFieldFormat::text(parsed), shownDate(expected.date()));
            QCOMPARE(DateFieldFormat::onDay(reference, expected.date().year(), expected.date().month(),
                                            expected.date().day()),
                     expected);
        }
    }

    void daysAfterTheLimit()
    {
        const test::LocalZone zone("Europe/Berlin");
        QVERIFY(DateFieldFormat::isAfterDay(berlin(3, 11, 0), berlin(3, 10, 23)));
        QVERIFY(!DateFieldFormat::isAfterDay(berlin(3, 10, 23), berlin(3, 10, 1)));
        QVERIFY(!DateFieldFormat::isAfterDay(berlin(3, 11), QDateTime()));
        QVERIFY(DateFieldFormat::text(QDateTime()).isEmpty());
    }
};

QM_TEST_MAIN(TestDateFieldFormat)

} // namespace tst_datefieldformat

#include "tst_datefieldformat.moc"
