#include "TestMain.h"
#include "helpers/LocalZone.h"

#include "core/DateTexts.h"

#include <QLocale>
#include <QScopeGuard>

namespace tst_datetexts {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Newer locale data joins the hour and "PM" with a narrow space.
QString withPlainSpaces(QString text)
{
    return text.replace(u'\u202F', u' ');
}

} // namespace

class TestDateTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endOfDayIsTheLastWholeSecond()
    {
        const QTimeZone zone("Europe/Berlin");
        const QDateTime morning(QDate(2025, 3, 5), QTime(10, 0), zone);
        QCOMPARE(endOfDay(morning, zone), QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59), zone));
        const QDateTime lateFraction(QDate(2025, 3, 5), QTime(23, 59, 59, 500), zone);
        QVERIFY(lateFraction > endOfDay(lateFraction, zone));
        // The day the clocks go forward has 23 hours; its end is still 23:59:59.
        const QDateTime springForward(QDate(2025, 3, 30), QTime(12, 0), zone);
        QCOMPARE(endOfDay(springForward, zone), QDateTime(QDate(2025, 3, 30), QTime(23, 59, 59), zone));
    }

    void dropsTheWeekdayAndShortensTheMonth_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // Weekday first, joined by a comma.
        QTest::addRow("en_US") << u"en_US"_s << u"Mar 10, 2025"_s;
        QTest::addRow("de_DE") << u"de_DE"_s << u"10. März 2025"_s;
        // Joined by a space only.
        QTest::addRow("fr_FR") << u"fr_FR"_s << u"10 mars 2025"_s;
        // Quoted literals kept as they are.
        QTest::addRow("es_ES") << u"es_ES"_s << u"10 de mar de 2025"_s;
        // Weekday last: the full stop after the day stays.
        QTest::addRow("hu_HU") << u"hu_HU"_s << u"2025. márc. 10."_s;
        // Weekday last without a separator, month already numeric.
        QTest::addRow("ja_JP") << u"ja_JP"_s << u"2025年3月10日"_s;
    }

    void dropsTheWeekdayAndShortensTheMonth()
    {
        QFETCH(QString, locale);
        QTEST(shownDate(QDate(2025, 3, 10), QLocale(locale)), "expected");
    }

    void timesStopAtTheMinute_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        // The C locale's short form has seconds.
        QTest::addRow("C") << QLocale::c() << u"14:05"_s;
        QTest::addRow("en_US") << QLocale(u"en_US"_s) << u"2:05 PM"_s;
        QTest::addRow("de_DE") << QLocale(u"de_DE"_s) << u"14:05"_s;
        QTest::addRow("fi_FI") << QLocale(u"fi_FI"_s) << u"14.05"_s;
    }

    void timesStopAtTheMinute()
    {
        QFETCH(QLocale, locale);
        QTEST(withPlainSpaces(shownTime(QTime(14, 5, 59), locale)), "expected");
    }

    // One instant as every kind of text reads it under the system's locale,
    // on the local clock, or on the clock of a zone given.
    void oneInstantInTheSystemLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("inTokyo");
        QTest::addRow("American English")
            << u"en_US"_s << u"Mar 9, 2025"_s << u"Mar 9, 2025 2:34 PM"_s << u"Mar 9, 2025 10:34 PM"_s;
        QTest::addRow("British English") << u"en_GB"_s << u"9 Mar 2025"_s << u"9 Mar 2025 14:34"_s
                                         << u"9 Mar 2025 22:34"_s;
    }

    void oneInstantInTheSystemLocale()
    {
        QFETCH(QString, locale);
        const test::LocalZone berlin("Europe/Berlin");
        const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
        QLocale::setDefault(QLocale(locale));
        const QDateTime at = QDateTime(QDate(2025, 3, 9), QTime(13, 34), QTimeZone::utc());

        QTEST(shownDate(at), "date");
        QTEST(shownDate(at.toLocalTime().date()), "date");
        QTEST(withPlainSpaces(shownDateTime(at)), "dateTime");
        QTEST(withPlainSpaces(shownDateTime(at, QTimeZone("Asia/Tokyo"))), "inTokyo");
        QCOMPARE(shownDateTime(QDateTime()), QString());
        QCOMPARE(shownDate(QDateTime()), QString());
    }

    // Late in the evening in UTC is already the next day on a clock east of it.
    void theDateIsTheLocalClocks()
    {
        const test::LocalZone tokyo("Asia/Tokyo");
        const QDateTime lateInUtc(QDate(2025, 3, 9), QTime(23, 30), QTimeZone::utc());
        QCOMPARE(shownDate(lateInUtc, QLocale(u"en_US"_s)), u"Mar 10, 2025"_s);
    }
};

QM_TEST_MAIN(TestDateTexts)

} // namespace tst_datetexts
#include "tst_datetexts.moc"
