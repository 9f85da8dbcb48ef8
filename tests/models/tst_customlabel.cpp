/*
 * Checks CustomLabel and the CodableColor inside it: the trip through JSON text, refusal of bad
 * documents, capture of a Color, equality with hash, and the order of the categories. A fixed
 * sample label serves the round trip and equality tests, while the rejection rows are put together
 * from raw text. The capture test also encodes and decodes each result, because a captured colour
 * must be storable whatever numbers went in.
 */
#include "TestMain.h"

#include "core/JsonCoding.h"
#include "models/CustomLabel.h"

#include <QJsonDocument>

#include <cmath>

namespace tst_customlabel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

CustomLabel sampleLabel()
{
    return {QUuid::fromString(u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s),
            u"Kids' school"_s,
            CustomLabel::LabelCategory::lifestyle,
            {0.25, 0.5, 0.75, 0.5},
            u"graduationcap"_s};
}

} // namespace

class TestCustomLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripsUnchanged();
    void rejectsBadDocuments_data();
    void rejectsBadDocuments();
    void capturesColours_data();
    void capturesColours();
    void equalityAndHash();
    void categoriesInOrder();
};

void TestCustomLabel::roundTripsUnchanged()
{
    CustomLabel label = sampleLabel();
    // The sum is 0.30000000000000004, which needs 17 significant digits; printed with 15 it would
    // come back as 0.3 and fail the comparison.
    label.color.red = 0.1 + 0.2; // not representable as a short decimal
    const QByteArray bytes = QJsonDocument(label.toJson()).toJson();
    const CustomLabel decoded = CustomLabel::fromJson(JsonReader::parseObject(bytes));
    QCOMPARE(decoded, label);
    QCOMPARE(qHash(decoded), qHash(label));
    QCOMPARE(label.toJson().value(u"category").toString(), u"Lifestyle"_s);
    QCOMPARE(label.toJson().value(u"id").toString(), u"7C9E6679-7425-40DE-944B-E07FC1F90AE7"_s);
}

void TestCustomLabel::rejectsBadDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    // This piece ends in a comma and colour has none at its ends, so each row supplies the commas
    // that follow. Keep the joined text valid JSON, so that a row is refused for the member it
    // names and not for its syntax.
    const QByteArray head = R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"n",)";
    const QByteArray colour = R"("color":{"red":0,"green":0,"blue":0,"opacity":1})";
    QTest::addRow("category in other case") << head + R"("category":"financial",)" + colour + R"(,"icon":"tag"})";
    QTest::addRow("no icon") << head + R"("category":"Financial",)" + colour + "}";
    QTest::addRow("colour without opacity")
        << head + R"("category":"Financial","color":{"red":0,"green":0,"blue":0},"icon":"tag"})";
    QTest::addRow("component as text")
        << head + R"("category":"Financial","color":{"red":"0","green":0,"blue":0,"opacity":1},"icon":"tag"})";
    QTest::addRow("null colour") << head + R"("category":"Financial","color":null,"icon":"tag"})";
    // Writes its own opening because head already holds a valid id.
    QTest::addRow("id not a uuid") << R"({"id":"label","name":"n","category":"Financial",)" + colour
                                          + R"(,"icon":"tag"})";
}

void TestCustomLabel::rejectsBadDocuments()
{
    QFETCH(QByteArray, document);
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, (void)CustomLabel::fromJson(JsonReader::parseObject(document)));
}

void TestCustomLabel::capturesColours_data()
{
    QTest::addColumn<Color>("color");
    QTest::addColumn<CodableColor>("expected");
    QTest::addRow("half transparent keeps its opacity")
        << Color{1.0, 0.0, 0.0, 0.5} << CodableColor{1.0, 0.0, 0.0, 0.5};
    QTest::addRow("extended range kept as is") << Color{1.25, -0.5, 0.0, 1.0} << CodableColor{1.25, -0.5, 0.0, 1.0};
    // One component that is not finite replaces the whole colour, opacity included, not just that
    // component. JSON has no form for NaN or infinity, so such a value could not be read back as a
    // number.
    QTest::addRow("not a number becomes mid grey")
        << Color{std::nan(""), 0.0, 0.0, 1.0} << CodableColor{0.5, 0.5, 0.5, 1.0};
    QTest::addRow("infinite opacity becomes mid grey")
        << Color{0.0, 0.0, 0.0, INFINITY} << CodableColor{0.5, 0.5, 0.5, 1.0};
}

void TestCustomLabel::capturesColours()
{
    QFETCH(Color, color);
    QFETCH(CodableColor, expected);
    const CodableColor captured = CodableColor::capture(color);
    QCOMPARE(captured, expected);
    // What is captured can always be stored and read back.
    QCOMPARE(CodableColor::fromJson(JsonReader::parseObject(QJsonDocument(captured.toJson()).toJson())), captured);
    // Receives the raw colour, not the captured one, so create has to apply the same replacement:
    // the NaN row must give mid grey here too.
    const CustomLabel made = CustomLabel::create(u"Trips"_s, CustomLabel::LabelCategory::other, color, u"airplane"_s);
    QVERIFY(!made.id.isNull());
    QCOMPARE(made.color.color(), expected.color());
}

void TestCustomLabel::equalityAndHash()
{
    const CustomLabel base = sampleLabel();
    CustomLabel opaque = base;
    opaque.color.opacity = 1.0;
    QVERIFY(opaque != base);
    QVERIFY(qHash(opaque) != qHash(base));
    CustomLabel renamed = base;
    renamed.name = u"School"_s;
    QVERIFY(renamed != base);
    QVERIFY(qHash(renamed) != qHash(base));

    // 0.0 and -0.0 compare equal but differ in their sign bit. A hash taken over the raw bytes
    // would tell them apart and break the rule that equal values hash alike.
    const CodableColor positive{0.0, 0.0, 0.0, 1.0};
    const CodableColor negative{-0.0, 0.0, -0.0, 1.0};
    QCOMPARE(negative, positive);
    QCOMPARE(qHash(negative, 3), qHash(positive, 3));
}

void TestCustomLabel::categoriesInOrder()
{
    // The list fixes both order and spelling. These texts are also the stored form, matched with
    // exact case, so changing one would make labels already saved under it unreadable.
    QStringList texts;
    for (const auto category : allCases<CustomLabel::LabelCategory>())
        texts.append(enumToString(category));
    QCOMPARE(texts, (QStringList{u"Financial"_s, u"Lifestyle"_s, u"Health"_s, u"Professional"_s, u"Communication"_s,
                                 u"Other"_s}));
}

QM_TEST_MAIN(TestCustomLabel)

} // namespace tst_customlabel
#include "tst_customlabel.moc"
