/*
 * Checks that ConversationEvent survives a trip through JSON text in both date forms, that damaged
 * documents throw JsonDecodeError, and that ConversationSummary counts its participants and
 * new-reply flag in equality and hash. The event tests start from one valid sample: one encodes
 * and decodes it, the other alters a single member of its encoded form per row. The sample is
 * built anew for each run, so rows cannot affect each other.
 */
#include "TestMain.h"

#include "JsonEdit.h"

#include "core/JsonCoding.h"
#include "models/ConversationEvent.h"
#include "models/ConversationSummary.h"

#include <QJsonDocument>

namespace tst_conversationevent {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The 789 milliseconds make a date form that drops fractions of a second fail the round trip. The
// null snippet must still be written, as six members are expected for these six values.
ConversationEvent sampleEvent()
{
    return {u"msg-7"_s,
            QDateTime(QDate(2025, 2, 3), QTime(14, 5, 6, 789), QTimeZone::utc()),
            ConversationEventType::sentReply,
            {u"Ann"_s, u"ann@example.com"_s},
            u"Re: Plans"_s,
            QString()};
}

} // namespace

class TestConversationEvent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripsInBothDateForms_data();
    void roundTripsInBothDateForms();
    void rejectsBadDocuments_data();
    void rejectsBadDocuments();
    void summariesCompareEveryField();
};

void TestConversationEvent::roundTripsInBothDateForms_data()
{
    QTest::addColumn<int>("coding");
    QTest::addRow("seconds") << int(DateCoding::referenceSeconds);
    QTest::addRow("iso") << int(DateCoding::iso8601);
}

void TestConversationEvent::roundTripsInBothDateForms()
{
    QFETCH(int, coding);
    const auto dates = DateCoding(coding);
    const ConversationEvent event = sampleEvent();
    const QJsonObject object = event.toJson(dates);
    QCOMPARE(object.size(), 6);
    QCOMPARE(object.value(u"type").toString(), u"sentReply"_s);
    // Going through bytes also tests that the date survives being printed and parsed, which
    // handing over the object would skip.
    const QByteArray bytes = QJsonDocument(object).toJson();
    const ConversationEvent decoded = ConversationEvent::fromJson(JsonReader::parseObject(bytes), dates);
    QCOMPARE(decoded, event);
    QCOMPARE(qHash(decoded), qHash(event));
}

void TestConversationEvent::rejectsBadDocuments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    // Undefined asks for the key to be gone, which differs from the null in the next row; both
    // must be refused, although an empty snippet is valid.
    QTest::addRow("no snippet") << u"snippet"_s << QJsonValue(QJsonValue::Undefined);
    QTest::addRow("null snippet") << u"snippet"_s << QJsonValue(QJsonValue::Null);
    QTest::addRow("type in other case") << u"type"_s << QJsonValue(u"SentReply"_s);
    QTest::addRow("participant without address") << u"participant"_s << QJsonValue(QJsonObject{{u"name"_s, u"A"_s}});
    QTest::addRow("participant as text") << u"participant"_s << QJsonValue(u"ann@example.com"_s);
}

void TestConversationEvent::rejectsBadDocuments()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    // Both calls leave the date form to its default, and the two defaults must agree, or each row
    // would throw because of the date instead of its own member.
    const QJsonObject object = test::withMember(sampleEvent().toJson(), key, value);
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, (void)ConversationEvent::fromJson(object));
}

void TestConversationEvent::summariesCompareEveryField()
{
    const ConversationSummary base{u"conv-1"_s,
                                   3,
                                   true,
                                   false,
                                   {{std::nullopt, u"a@example.com"_s}},
                                   QDateTime(QDate(2025, 2, 3), QTime(9, 0), QTimeZone::utc()),
                                   true};
    ConversationSummary other = base;
    other.participants.append({std::nullopt, u"b@example.com"_s});
    QVERIFY(other != base);
    QVERIFY(qHash(other) != qHash(base));
    // Without this reset the longer participant list would still make the two differ, and the
    // flag's checks would pass even if it were ignored.
    other = base;
    other.hasNewReply = false;
    QVERIFY(other != base);
    QVERIFY(qHash(other) != qHash(base));
}

QM_TEST_MAIN(TestConversationEvent)

} // namespace tst_conversationevent
#include "tst_conversationevent.moc"
