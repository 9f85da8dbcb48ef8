#include "TestMain.h"

#include "core/CountText.h"
#include "core/GigabyteText.h"

#include <QLocale>

namespace tst_counttext {

using namespace qm;
using namespace Qt::StringLiterals;

// How every user text writes a count and a size.
class TestCountText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singularForOneOnly_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::addRow("0") << qint64(0) << u"0 queries"_s;
        QTest::addRow("1") << qint64(1) << u"1 query"_s;
        QTest::addRow("2") << qint64(2) << u"2 queries"_s;
        QTest::addRow("-1") << qint64(-1) << u"-1 queries"_s;
    }

    void singularForOneOnly()
    {
        QFETCH(qint64, count);
        QTEST(countText(count, u"query", u"queries"), "text");
    }

    // Plain digits whatever the locale: "10000" beside "50000", never "10,000" or "10.000".
    void numbersAreNotGrouped_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::addRow("en_US") << u"en_US"_s << qint64(10000) << u"10000"_s;
        QTest::addRow("de_DE") << u"de_DE"_s << qint64(1234567) << u"1234567"_s;
        QTest::addRow("fr_FR, negative") << u"fr_FR"_s << qint64(-50000) << u"-50000"_s;
    }

    void numbersAreNotGrouped()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, value);
        QLocale::setDefault(QLocale(locale));
        const QString shown = numberText(value);
        const QString counted = countText(value, u"call", u"calls");
        QLocale::setDefault(QLocale::c());
        QTEST(shown, "text");
        QCOMPARE(counted, shown + u" calls"_s);
    }

    // The nearest tenth, but a figure below a whole gigabyte never reads as
    // it, so none reads as a limit it falls short of.
    void gigabytesKeepBelowWholeOnes_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("7.96 GB") << 7'960'000'000ULL << u"7.9"_s;
        QTest::addRow("a byte short of 8") << 7'999'999'999ULL << u"7.9"_s;
        QTest::addRow("exactly 8") << 8'000'000'000ULL << u"8.0"_s;
        QTest::addRow("8.04 GB") << 8'040'000'000ULL << u"8.0"_s;
        QTest::addRow("8.06 GB rounds to the nearest") << 8'060'000'000ULL << u"8.1"_s;
        QTest::addRow("4.96 GB") << 4'960'000'000ULL << u"4.9"_s;
        QTest::addRow("15.96 GB, short of the larger models' 16") << 15'960'000'000ULL << u"15.9"_s;
        QTest::addRow("16 GiB rounds up within its gigabyte") << 17'179'869'184ULL << u"17.2"_s;
        QTest::addRow("25.36 GB") << 25'360'000'000ULL << u"25.4"_s;
        QTest::addRow("half a tenth") << 25'350'000'000ULL << u"25.4"_s;
        QTest::addRow("just under half a gigabyte") << 499'999'999ULL << u"0.5"_s;
        QTest::addRow("0.96 GB") << 960'000'000ULL << u"0.9"_s;
        QTest::addRow("a large disk") << 2'000'398'934'016ULL << u"2000.4"_s;
        QTest::addRow("nothing") << 0ULL << u"0.0"_s;
    }

    void gigabytesKeepBelowWholeOnes()
    {
        QFETCH(quint64, bytes);
        QTEST(gigabytesText(bytes), "text");
    }
};

QM_TEST_MAIN(TestCountText)

} // namespace tst_counttext
#include "tst_counttext.moc"
