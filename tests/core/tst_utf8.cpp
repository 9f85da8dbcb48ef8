#include "TestMain.h"

#include "core/Utf8.h"

namespace tst_utf8 {

using namespace qm;
using namespace Qt::StringLiterals;

class TestUtf8 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loneSurrogatesAreReplaced_data();
    void loneSurrogatesAreReplaced();
};

void TestUtf8::loneSurrogatesAreReplaced_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QChar high(0xD83D);
    const QChar low(0xDC4B);
    const QChar replacement(QChar::ReplacementCharacter);
    QTest::addRow("plain text") << u"Grüße"_s << u"Grüße"_s;
    QTest::addRow("pair kept") << u"hi 👋"_s << u"hi 👋"_s;
    QTest::addRow("lone high inside") << (u"a"_s + high + u"b"_s) << (u"a"_s + replacement + u"b"_s);
    QTest::addRow("lone high at the end") << (u"a"_s + high) << (u"a"_s + replacement);
    QTest::addRow("lone low at the start") << (QString(low) + u"a"_s) << (QString(replacement) + u"a"_s);
    QTest::addRow("pair in the wrong order") << (QString(low) + high) << (QString(replacement) + replacement);
    QTest::addRow("two highs then a low") << (QString(high) + high + low) << (QString(replacement) + high + low);
}

void TestUtf8::loneSurrogatesAreReplaced()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString replaced = Utf8::replacingLoneSurrogates(text);
    QCOMPARE(replaced, expected);
    QVERIFY(Utf8::encode(replaced));
    QCOMPARE(Utf8::decode(*Utf8::encode(replaced)), expected);
}

QM_TEST_MAIN(TestUtf8)

} // namespace tst_utf8
#include "tst_utf8.moc"
