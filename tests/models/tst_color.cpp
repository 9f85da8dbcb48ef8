/*
 * Checks how Color reads hex text and writes it back, that the named colours survive that trip,
 * and how EmailCategory is stored as JSON. Each _data slot fills a table, and Qt Test calls the
 * slot of the same name once for each row. Reading and writing are pinned down separately before a
 * loop joins them over the byte values. The slots share no state, so they can run in any order.
 */
#include "TestMain.h"

#include "core/JsonDecodeError.h"
#include "models/Color.h"
#include "models/EmailCategory.h"
#include "models/NamedColor.h"

#include <QJsonObject>

namespace tst_color {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Lets rows state channels as bytes: 136 becomes 136 / 255.0, about 0.533. The divisor must stay a
// double, since 136 / 255 in int would give 0.
Color rgba(int red, int green, int blue, int alpha = 255)
{
    return {red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0};
}

} // namespace

class TestColor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsHexText_data();
    void readsHexText();
    void writesTruncatedUpperCaseHex_data();
    void writesTruncatedUpperCaseHex();
    void sixDigitsRoundTripForEveryByte();
    void namedColoursAreFixed();
    void categoryJson();
};

void TestColor::readsHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Color>>("expected");
    // Streamed values must have exactly the column's type, so the empty case needs a typed
    // variable rather than std::nullopt.
    const std::optional<Color> none;
    const Color orange = rgba(255, 136, 0);
    QTest::addRow("hash sign") << u"#FF8800"_s << std::optional(orange);
    QTest::addRow("no hash sign") << u"FF8800"_s << std::optional(orange);
    QTest::addRow("lower case, spaces and semicolon") << u"  #ff8800;"_s << std::optional(orange);
    QTest::addRow("alpha first") << u"#80FF8800"_s << std::optional(rgba(255, 136, 0, 128));
    QTest::addRow("eight digits read as AARRGGBB") << u"FF880080"_s << std::optional(rgba(136, 0, 128, 255));
    QTest::addRow("three digits") << u"#F80"_s << none;
    QTest::addRow("seven characters") << u"#FF88001"_s << none;
    QTest::addRow("nine characters") << u"#FF8800112"_s << none;
    QTest::addRow("empty") << QString() << none;
    QTest::addRow("punctuation only") << u"#;"_s << none;
    // Eight characters select the form with opacity, but the digits stop at the first space. The
    // value is then 0xFF, which as 000000FF means opacity 0 and blue 255.
    QTest::addRow("inner spaces count") << u"#FF 88 00"_s << std::optional(rgba(0, 0, 255, 0));
    QTest::addRow("no leading digit") << u"GHIJKL"_s << std::optional(rgba(0, 0, 0));
    // Six characters, read as the number 0x1234: red 0, green 0x12, blue 0x34.
    QTest::addRow("0x prefix counts") << u"0x1234"_s << std::optional(rgba(0, 0x12, 0x34));
    QTest::addRow("emoji trimmed") << u"\U0001F600#FF8800\U0001F600"_s << std::optional(orange);
    QTest::addRow("non-latin letters are kept") << u"FF88\u00e900"_s << none;
    // The text has seven UTF-16 units, so a length check on units would reject it like the
    // seven-character row.
    QTest::addRow("combining mark is one character") << u"FF8800\u0301"_s << std::optional(orange);
}

void TestColor::readsHexText()
{
    QFETCH(QString, text);
    QFETCH(std::optional<Color>, expected);
    QCOMPARE(Color::fromHex(text), expected);
}

void TestColor::writesTruncatedUpperCaseHex_data()
{
    QTest::addColumn<Color>("color");
    QTest::addColumn<QString>("expected");
    QTest::addRow("pure red") << Color{1.0, 0.0, 0.0, 1.0} << u"#FF0000"_s;
    // 0.5 * 255 is 127.5 and gives 7F, 0.25 * 255 is 63.75 and gives 3F; rounding would give 80
    // and 40.
    QTest::addRow("truncated halves") << Color{0.5, 0.25, 1.0, 1.0} << u"#7F3FFF"_s;
    QTest::addRow("opacity ignored") << Color{0.0, 0.0, 1.0, 0.2} << u"#0000FF"_s;
    QTest::addRow("extended range clamps") << Color{1.2, -0.1, 0.5, 1.0} << u"#FF007F"_s;
    QTest::addRow("not a number") << Color{std::nan(""), 1.0, 0.0, 1.0} << u"#00FF00"_s;
}

void TestColor::writesTruncatedUpperCaseHex()
{
    QFETCH(Color, color);
    QFETCH(QString, expected);
    QCOMPARE(color.toHex(), expected);
}

// Truncation is why each byte is tried: a fraction that multiplied back to slightly less than its
// byte would come out one too low. For value 200 the text is #C83764.
void TestColor::sixDigitsRoundTripForEveryByte()
{
    for (int value = 0; value < 256; ++value) {
        const QString hex = QString::asprintf("#%02X%02X%02X", value, 255 - value, value / 2);
        const auto color = Color::fromHex(hex.toLower());
        // Leaves the slot on an empty result, so the next line never dereferences one.
        QVERIFY(color);
        QCOMPARE(color->toHex(), hex);
    }
    // Eight digits lose their opacity on the way back.
    QCOMPARE(Color::fromHex(u"80FF8800")->toHex(), u"#FF8800"_s);
}

void TestColor::namedColoursAreFixed()
{
    QCOMPARE(colorValue(NamedColor::blue).toHex(), u"#007AFF"_s);
    QCOMPARE(colorValue(NamedColor::gray).toHex(), u"#8E8E93"_s);
    // The trip drops opacity and truncates channels, so equality needs named colours that are
    // opaque and lie on whole byte steps.
    for (const NamedColor name : allCases<NamedColor>())
        QCOMPARE(Color::fromHex(colorValue(name).toHex()), colorValue(name));
}

void TestColor::categoryJson()
{
    const EmailCategory category{QUuid::fromString(u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s), u"Work"_s, std::nullopt,
                                 u"#007AFF"_s};
    const QJsonObject object = category.toJson();
    QVERIFY(!object.contains(u"description"));
    QCOMPARE(object.value(u"id").toString(), u"7C9E6679-7425-40DE-944B-E07FC1F90AE7"_s);
    QCOMPARE(EmailCategory::fromJson(object), category);

    EmailCategory described = category;
    described.description = u"Colleagues"_s;
    QVERIFY(described != category);
    QVERIFY(qHash(described) != qHash(category));
    QCOMPARE(EmailCategory::fromJson(described.toJson()), described);

    QJsonObject noColour = object;
    noColour.remove(u"colorHex");
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, (void)EmailCategory::fromJson(noColour));
}

QM_TEST_MAIN(TestColor)

} // namespace tst_color
#include "tst_color.moc"
