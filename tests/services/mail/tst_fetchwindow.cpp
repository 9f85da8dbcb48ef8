#include "TestMain.h"

#include "services/mail/FetchWindow.h"

namespace tst_fetchwindow {

using namespace qm;
using namespace Qt::StringLiterals;

class TestFetchWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coversWholeLocalDays_data();
    void coversWholeLocalDays();
};

void TestFetchWindow::coversWholeLocalDays_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("startDate");
    QTest::addColumn<QDateTime>("endDate");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    const auto utc = [](int day, int hour) { return QDateTime(QDate(2025, 3, day), QTime(hour, 0), QTimeZone::utc()); };
    QTest::addRow("afternoon to morning in UTC")
        << QByteArray("UTC") << utc(8, 15) << utc(10, 8) << u"2025-03-08T00:00:00Z"_s << u"2025-03-10T23:59:59Z"_s;
    QTest::addRow("an hour ahead of UTC") << QByteArray("Europe/Berlin") << utc(3, 9) << utc(3, 9)
                                          << u"2025-03-02T23:00:00Z"_s << u"2025-03-03T22:59:59Z"_s;
    QTest::addRow("the local date, not the UTC one") << QByteArray("Europe/Berlin") << utc(2, 23) << utc(2, 23)
                                                     << u"2025-03-02T23:00:00Z"_s << u"2025-03-03T22:59:59Z"_s;
    QTest::addRow("clocks go forward") << QByteArray("Europe/Berlin") << utc(30, 12) << utc(30, 12)
                                       << u"2025-03-29T23:00:00Z"_s << u"2025-03-30T21:59:59Z"_s;
}

void TestFetchWindow::coversWholeLocalDays()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, startDate);
    QFETCH(QDateTime, endDate);
    const FetchWindow window = FetchWindow::days(startDate, endDate, QTimeZone(zone));
    QTEST(window.start.toUTC().toString(Qt::ISODate), "start");
    QTEST(window.end.toUTC().toString(Qt::ISODate), "end");
}

QM_TEST_MAIN(TestFetchWindow)

} // namespace tst_fetchwindow
#include "tst_fetchwindow.moc"
