#include "TestMain.h"

#include "core/MediumDate.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace tst_mediumdate {

using namespace qm;
using namespace Qt::StringLiterals;

class TestMediumDate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dropsTheWeekdayAndShortensTheMonth_data();
    void dropsTheWeekdayAndShortensTheMonth();
    void shortTimeStopsAtTheMinute_data();
    void shortTimeStopsAtTheMinute();
};

void TestMediumDate::dropsTheWeekdayAndShortensTheMonth_data()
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

void TestMediumDate::dropsTheWeekdayAndShortensTheMonth()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);

    QCOMPARE(mediumDate(QDate(2025, 3, 10), QLocale(locale)), expected);
}

void TestMediumDate::shortTimeStopsAtTheMinute_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");

    // The C locale's short form has seconds.
    QTest::addRow("C") << QLocale::c() << u"14:05"_s;
    QTest::addRow("en_US") << QLocale(u"en_US"_s) << u"2:05 PM"_s;
    QTest::addRow("de_DE") << QLocale(u"de_DE"_s) << u"14:05"_s;
    QTest::addRow("fi_FI") << QLocale(u"fi_FI"_s) << u"14.05"_s;
}

void TestMediumDate::shortTimeStopsAtTheMinute()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);

    // Newer locale data joins the hour and "PM" with a narrow space.
    QCOMPARE(shortTime(QTime(14, 5, 59), locale).replace(u'\u202F', u' '), expected);
}

QM_TEST_MAIN(TestMediumDate)

} // namespace tst_mediumdate
#include "tst_mediumdate.moc"
