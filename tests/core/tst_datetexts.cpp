#include "TestMain.h"

#include "core/DateTexts.h"

#include <QLocale>

namespace tst_datetexts {

using namespace qm;
using namespace Qt::StringLiterals;

class TestDateTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The renderings must not follow the user's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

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

    void fixedEnglishRenderings()
    {
        const QDateTime afternoon = QDateTime(QDate(2025, 3, 5), QTime(14, 7)).toUTC();
        const QDateTime pastMidnight = QDateTime(QDate(2025, 3, 5), QTime(0, 5)).toUTC();
        QCOMPARE(emailDateString(afternoon), u"Mar 5, 2025 2:07 PM"_s);
        QCOMPARE(emailDateString(pastMidnight), u"Mar 5, 2025 12:05 AM"_s);
        QCOMPARE(taskDateString(afternoon), u"Mar 5, 2025"_s);
    }
};

QM_TEST_MAIN(TestDateTexts)

} // namespace tst_datetexts
#include "tst_datetexts.moc"
