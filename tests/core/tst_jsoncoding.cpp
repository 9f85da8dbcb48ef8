/*
 * Checks the JSON coding helpers through a sample record that is written with JsonWriter and read
 * back with JsonReader, and calls the date, UUID and enum functions directly for their finer
 * rules. Documents enter as bytes through JsonReader::parseObject, and Sample::fromJson then gives
 * either a whole record or a JsonDecodeError. The date form is not recorded in the document, so
 * the writer and the reader have to be handed the same DateCoding. Shade and its table of texts
 * supply the enum that the record and the table checks share.
 */
#include "TestMain.h"

#include "core/JsonCoding.h"

#include <QJsonDocument>

namespace tst_jsoncoding {

enum class Shade { light, dark };

} // namespace tst_jsoncoding

// A specialisation must stand in a namespace that encloses its template and be declared before the
// first use that needs it. That is why the test's namespace is closed above and reopened before
// Sample.
template <>
struct qm::EnumTraits<tst_jsoncoding::Shade>
{
    using Shade = tst_jsoncoding::Shade;
    // The order here is the order allCases gives back, which enumTablesMatchExactly pins down.
    static constexpr std::array entries{
        EnumEntry<Shade>{Shade::light, u"light"},
        EnumEntry<Shade>{Shade::dark, u"dark"},
    };
};

namespace tst_jsoncoding {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A small record using every kind of field the helpers read.
struct Sample
{
    // fromJson and the tests fill this record by position, so the order of the fields must match
    // their brace lists.
    QUuid id;
    QString name;
    qint64 count = 0;
    bool flag = false;
    QDateTime when;
    Shade shade = Shade::light;
    QList<Shade> shades;
    // Empty when the key is absent and also when its value is null; the record does not keep the
    // two apart.
    std::optional<QString> note;
    std::optional<QDateTime> until;

    // An empty optional leaves its key out instead of writing null, as
    // writesReferenceSecondsAndIsoText checks for note and until.
    [[nodiscard]] QJsonObject toJson(DateCoding dates) const
    {
        return JsonWriter(dates)
            .set(u"id", id)
            .set(u"name", name)
            .set(u"count", count)
            .set(u"flag", flag)
            .set(u"when", when)
            .set(u"shade", shade)
            .set(u"shades", shades)
            .set(u"note", note)
            .set(u"until", until)
            .object();
    }

    // The brace list is evaluated from left to right, so with several faulty members the error
    // thrown is that of the first in this order. A required member that is absent or null throws;
    // an optional one is then empty, but still throws when its value has the wrong type.
    static Sample fromJson(const QJsonObject& object, DateCoding dates)
    {
        const JsonReader r(object, dates);
        return {r.uuid(u"id"),
                r.string(u"name"),
                r.integer(u"count"),
                r.boolean(u"flag"),
                r.date(u"when"),
                r.enumeration<Shade>(u"shade"),
                r.enumerationList<Shade>(u"shades"),
                r.optionalString(u"note"),
                r.optionalDate(u"until")};
    }

    // Compares field by field. QDateTime compares instants, so 12:00 at +02:00 equals 10:00 UTC
    // and a date need not come back in the zone it was written in.
    friend bool operator==(const Sample&, const Sample&) = default;
};

} // namespace

// Qt Test runs the private slots; one whose name ends in _data fills the table for the slot of the
// same name, which then runs once per row.
class TestJsonCoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesGoodDocuments_data();
    void decodesGoodDocuments();
    void rejectsBadDocuments_data();
    void rejectsBadDocuments();
    void findsMembersByEveryKeyForm();
    void roundTripsBothDateForms_data();
    void roundTripsBothDateForms();
    void writesReferenceSecondsAndIsoText();
    void wholeSecondIsoCutsAndRefusesFractions();
    void parsesIsoVariants_data();
    void parsesIsoVariants();
    void writesUuidsUpperCaseAndReadsEitherCase();
    void enumTablesMatchExactly();
};

void TestJsonCoding::decodesGoodDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("hasNote");

    // Left without its outer braces so that each row can append members before closing the object.
    const QByteArray base = R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","count":3,"flag":true,)"
                            R"("when":1.5,"shade":"dark","shades":["light","dark"])";
    QTest::addRow("optionals absent") << "{" + base + "}" << false;
    // Null for an optional member has to decode exactly like the absent key in the row above.
    QTest::addRow("optionals null") << "{" + base + R"(,"note":null,"until":null})" << false;
    QTest::addRow("unknown keys ignored") << "{" + base + R"(,"extra":{"x":1}})" << false;
    QTest::addRow("optional present") << "{" + base + R"(,"note":"hi"})" << true;
}

void TestJsonCoding::decodesGoodDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, hasNote);
    const Sample sample = Sample::fromJson(JsonReader::parseObject(document), DateCoding::referenceSeconds);
    QCOMPARE(sample.count, 3);
    QCOMPARE(sample.shade, Shade::dark);
    QCOMPARE(sample.shades, (QList<Shade>{Shade::light, Shade::dark}));
    QCOMPARE(sample.note.has_value(), hasNote);
    QVERIFY(!sample.until);
    // The document's 1.5 counts seconds from the start of 2001 in UTC, which is 978307200 in Unix
    // time: one second more gives 978307201, and the half second is added as 500 ms.
    QCOMPARE(sample.when, QDateTime::fromSecsSinceEpoch(978307201, QTimeZone::utc()).addMSecs(500));
}

// Each row spoils one thing in an otherwise good document, so the error code can come from that
// fault alone. The codes travel through the table as int.
void TestJsonCoding::rejectsBadDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("kind");

    const auto missing = int(JsonDecodeError::Code::missingKey);
    const auto wrong = int(JsonDecodeError::Code::wrongType);
    const auto invalid = int(JsonDecodeError::Code::invalidValue);
    const QByteArray id = R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)";
    // Holds all required members but id and name, so a row that appends only this to the id lacks
    // name.
    const QByteArray rest = R"("count":3,"flag":true,"when":0,"shade":"dark","shades":[])";
    QTest::addRow("missing required") << "{" + id + rest + "}" << missing;
    QTest::addRow("required null") << "{" + id + R"("name":null,)" + rest + "}" << missing;
    QTest::addRow("number as text")
        << "{" + id + R"("name":"n","count":"3","flag":true,"when":0,"shade":"dark","shades":[]})" << wrong;
    // 3.5 must be refused as the wrong type, not cut to 3.
    QTest::addRow("fractional integer")
        << "{" + id + R"("name":"n","count":3.5,"flag":true,"when":0,"shade":"dark","shades":[]})" << wrong;
    QTest::addRow("bool as number") << "{" + id
                                           + R"("name":"n","count":3,"flag":1,"when":0,"shade":"dark","shades":[]})"
                                    << wrong;
    // Enum texts are case-sensitive: the type is right and only the value is unknown, hence
    // invalidValue and not wrongType.
    QTest::addRow("unknown enum text")
        << "{" + id + R"("name":"n","count":3,"flag":true,"when":0,"shade":"Dark","shades":[]})" << invalid;
    // One unknown text fails the whole list; the good entry before it is not kept.
    QTest::addRow("one bad enum in list")
        << "{" + id + R"("name":"n","count":3,"flag":true,"when":0,"shade":"dark","shades":["light","grey"]})"
        << invalid;
    QTest::addRow("date as text in seconds form")
        << "{" + id + R"("name":"n","count":3,"flag":true,"when":"2024-01-01T00:00:00Z","shade":"dark","shades":[]})"
        << wrong;
    // 3.2e11 seconds are about 10,140 years, which lands past the year 9999. The number has the
    // right type, so the code is invalidValue.
    QTest::addRow("date after the year 9999")
        << "{" + id + R"("name":"n","count":3,"flag":true,"when":3.2e11,"shade":"dark","shades":[]})" << invalid;
    QTest::addRow("optional of wrong type") << "{" + id + R"("name":"n",)" + rest + R"(,"note":5})" << wrong;
    QTest::addRow("malformed uuid") << R"({"id":"not-a-uuid","name":"n",)" + rest + "}" << invalid;
    QTest::addRow("not an object") << QByteArray("[1,2]") << int(JsonDecodeError::Code::malformedDocument);
    QTest::addRow("broken text") << QByteArray("{\"id\":") << int(JsonDecodeError::Code::malformedDocument);
}

void TestJsonCoding::rejectsBadDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(int, kind);
    try {
        (void)Sample::fromJson(JsonReader::parseObject(document), DateCoding::referenceSeconds);
        // Reached only when decoding threw nothing. An exception of another type is not caught
        // below and would also fail the test.
        QFAIL("decoding should have failed");
    } catch (const JsonDecodeError& error) {
        QCOMPARE(int(error.code()), kind);
        QCOMPARE(error.domain(), QStringLiteral("JsonDecodeError"));
        QVERIFY(!error.message().isEmpty());
    }
}

// Looks up the same members with Latin-1, UTF-16 and UTF-8 keys, as the lookup must compare
// characters and not bytes: é is the single byte E9 in Latin-1 but two bytes in UTF-8.
void TestJsonCoding::findsMembersByEveryKeyForm()
{
    const QByteArray document = R"({"name":"n","café":"c","none":null})";
    struct Key
    {
        const char* form;
        QAnyStringView key;
        std::optional<QString> value;
    };
    // The rows with no value cover a key that is only the start of a member's name, one that is
    // longer than it, and a member that is present but null.
    const std::array keys{
        Key{"Latin-1", "name"_L1, u"n"_s},
        Key{"UTF-16", u"name", u"n"_s},
        Key{"UTF-8", "name", u"n"_s},
        Key{"Latin-1, not ASCII", QLatin1StringView("caf\xe9"), u"c"_s},
        Key{"UTF-16, not ASCII", u"café", u"c"_s},
        Key{"UTF-8, not ASCII", "café", u"c"_s},
        Key{"prefix of a key", "nam"_L1, std::nullopt},
        Key{"longer than a key", u"names", std::nullopt},
        Key{"null member", "none", std::nullopt},
    };
    const QJsonObject object = JsonReader::parseObject(document);
    const JsonReader borrowing(object);
    // Built from a temporary that is gone after this line, while the reader above is built from an
    // object that lives on. Both must answer alike in the loop.
    const JsonReader holding(JsonReader::parseObject(document));
    for (const JsonReader* reader : {&borrowing, &holding}) {
        for (const Key& key : keys) {
            QVERIFY2(reader->optionalString(key.key) == key.value, key.form);
            // A member holding null counts as not there, so has() must agree with optionalString()
            // and not with the bare presence of the key.
            QCOMPARE(reader->has(key.key), key.value.has_value());
            if (key.value)
                continue;
            // For keys without a value the required read must throw, and the error must name the
            // key as asked for, whichever form it came in.
            try {
                (void)reader->string(key.key);
                QFAIL(key.form);
            } catch (const JsonDecodeError& error) {
                QCOMPARE(error.code(), JsonDecodeError::Code::missingKey);
                QCOMPARE(error.key(), key.key.toString());
            }
        }
    }
}

void TestJsonCoding::roundTripsBothDateForms_data()
{
    QTest::addColumn<int>("coding");
    QTest::addColumn<QDateTime>("when");
    const QDateTime whole(QDate(2024, 2, 29), QTime(23, 59, 59), QTimeZone::utc());
    QTest::addRow("seconds, whole") << int(DateCoding::referenceSeconds) << whole;
    // A double cannot hold .123 exactly, so the reading has to land on the same millisecond again
    // for the records to compare equal.
    QTest::addRow("seconds, milliseconds") << int(DateCoding::referenceSeconds) << whole.addMSecs(123);
    // Dates before 2001 are negative in this form; this one is -52761600.
    QTest::addRow("seconds, before 2001")
        << int(DateCoding::referenceSeconds) << QDateTime(QDate(1999, 5, 1), QTime(8, 0), QTimeZone::utc());
    QTest::addRow("iso, whole") << int(DateCoding::iso8601) << whole;
    QTest::addRow("iso, milliseconds") << int(DateCoding::iso8601) << whole.addMSecs(7);
    QTest::addRow("iso, from local offset")
        << int(DateCoding::iso8601) << QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone(7200));
}

void TestJsonCoding::roundTripsBothDateForms()
{
    QFETCH(int, coding);
    QFETCH(QDateTime, when);
    const auto dates = DateCoding(coding);
    // The percent placeholder in the note must pass through as plain text.
    const Sample sample{QUuid::createUuid(), u"name"_s,      42,           true,           when,
                        Shade::dark,         {Shade::light}, u"note %1"_s, when.addDays(1)};
    // Goes all the way to bytes and back, so the text form of numbers and strings is covered as
    // well as the object in memory.
    const QByteArray bytes = QJsonDocument(sample.toJson(dates)).toJson();
    QCOMPARE(Sample::fromJson(JsonReader::parseObject(bytes), dates), sample);
}

void TestJsonCoding::writesReferenceSecondsAndIsoText()
{
    // One day after the start of 2001, so the seconds form must give exactly 86400.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(978307200 + 86400, QTimeZone::utc());
    QCOMPARE(json::encodeDate(when, DateCoding::referenceSeconds).toDouble(), 86400.0);
    QCOMPARE(json::encodeDate(when, DateCoding::iso8601).toString(), u"2001-01-02T00:00:00Z"_s);
    QCOMPARE(json::encodeDate(when.addMSecs(250), DateCoding::iso8601).toString(), u"2001-01-02T00:00:00.250Z"_s);
    const Sample sample{QUuid::createUuid(), {}, 0, false, when, Shade::light, {}, std::nullopt, std::nullopt};
    const QJsonObject object = sample.toJson(DateCoding::referenceSeconds);
    QVERIFY(!object.contains(u"note"));
    QVERIFY(!object.contains(u"until"));
    QCOMPARE(object.value(u"shade").toString(), u"light"_s);
}

// The strict form loses fractions on writing and accepts none on reading: .999 is cut, not rounded
// up to the next second, and even .000 is refused. An offset is still allowed, with 02:00 at
// +02:00 read as midnight UTC.
void TestJsonCoding::wholeSecondIsoCutsAndRefusesFractions()
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(978307200 + 86400, QTimeZone::utc());
    constexpr DateCoding strict = DateCoding::iso8601Seconds;
    QCOMPARE(json::encodeDate(when.addMSecs(999), strict).toString(), u"2001-01-02T00:00:00Z"_s);
    QCOMPARE(json::decodeDate(u"2001-01-02T00:00:00Z"_s, strict), when);
    QCOMPARE(json::decodeDate(u"2001-01-02T02:00:00+02:00"_s, strict), when);
    QCOMPARE(json::decodeDate(u"2001-01-02T00:00:00.000Z"_s, strict), std::nullopt);
    QCOMPARE(json::decodeDate(86400.0, strict), std::nullopt);
}

// An invalid QDateTime as the expected value means that the text must be refused.
void TestJsonCoding::parsesIsoVariants_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime base(QDate(2024, 3, 10), QTime(9, 15, 30), QTimeZone::utc());
    QTest::addRow("zulu") << u"2024-03-10T09:15:30Z"_s << base;
    QTest::addRow("offset") << u"2024-03-10T11:15:30+02:00"_s << base;
    // Only milliseconds are kept: .1234567 becomes 123 ms.
    QTest::addRow("fraction of seven digits") << u"2024-03-10T09:15:30.1234567Z"_s << base.addMSecs(123);
    QTest::addRow("no zone") << u"2024-03-10T09:15:30"_s << QDateTime();
    QTest::addRow("date only") << u"2024-03-10"_s << QDateTime();
    QTest::addRow("garbage") << u"yesterday"_s << QDateTime();
    // Qt writes no text for a year outside 1 to 9999, so such a date could
    // never be read back.
    QTest::addRow("last second of 9999") << u"9999-12-31T23:59:59Z"_s
                                         << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    QTest::addRow("first second of year 1")
        << u"0001-01-01T00:00:00Z"_s << QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The limits hold for the UTC instant, not for the year as written. 23:00 at -05:00 is 04:00
    // UTC on the first day of the year 10000.
    QTest::addRow("year 10000 in UTC") << u"9999-12-31T23:00:00-05:00"_s << QDateTime();
    // 00:30 at +01:00 is 23:30 UTC on the day before, which falls ahead of year 1.
    QTest::addRow("before year 1 in UTC") << u"0001-01-01T00:30:00+01:00"_s << QDateTime();
}

void TestJsonCoding::parsesIsoVariants()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto parsed = json::parseIso8601(text);
    QCOMPARE(parsed.value_or(QDateTime()), expected);
    // What was accepted must also survive being written and parsed again, including the first and
    // last seconds of the range.
    if (parsed)
        QCOMPARE(json::parseIso8601(json::formatIso8601(*parsed)), parsed);
}

void TestJsonCoding::writesUuidsUpperCaseAndReadsEitherCase()
{
    const QUuid id = QUuid::fromString(u"{0f8fad5b-d9cb-469f-a165-70867728950e}"_s);
    QCOMPARE(json::uuidText(id), u"0F8FAD5B-D9CB-469F-A165-70867728950E"_s);
    QCOMPARE(json::parseUuid(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s), id);
    QCOMPARE(json::parseUuid(u"0F8FAD5B-D9CB-469F-A165-70867728950E"_s), id);
    // Only the dashed form without braces is accepted, although QUuid itself reads the braced one,
    // as the first line of this test does.
    QVERIFY(!json::parseUuid(u"{0f8fad5b-d9cb-469f-a165-70867728950e}"_s));
    QVERIFY(!json::parseUuid(u"0f8fad5bd9cb469fa16570867728950e"_s));
}

void TestJsonCoding::enumTablesMatchExactly()
{
    QCOMPARE(enumToString(Shade::dark), u"dark"_s);
    QCOMPARE(enumFromString<Shade>(u"light"), Shade::light);
    // Neither case nor surrounding space is forgiven.
    QVERIFY(!enumFromString<Shade>(u"Light"));
    QVERIFY(!enumFromString<Shade>(u" light"));
    QCOMPARE(allCases<Shade>(), (std::array{Shade::light, Shade::dark}));
}

QM_TEST_MAIN(TestJsonCoding)

} // namespace tst_jsoncoding
#include "tst_jsoncoding.moc"
