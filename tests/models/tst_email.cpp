/*
 * Checks Email as a stored value: its trip through JSON text, the defaults for members left out,
 * the error code for each kind of bad document, equality and hash, its key, and the sharing of
 * text between copies. A minimal message and a full one are the two starting points. The minimal
 * one has a twin in literal JSON that the default tests decode, and the full one feeds the
 * rejection and field-by-field tests. A new field therefore touches the full message, the member
 * count and the list of changes.
 */
#include "TestMain.h"

#include "JsonEdit.h"
#include "WaitForTask.h"

#include "core/JsonCoding.h"
#include "models/Email.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace tst_email {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid accountId = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s);
const QUuid labelId = QUuid::fromString(u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s);
// The 120 milliseconds are part of the round trip, and the literal date in requiredKeysOnly has to
// name this same instant.
const QDateTime received(QDate(2025, 4, 2), QTime(8, 30, 15, 120), QTimeZone::utc());

// Fields not named here keep their defaults, which is what makes this the expected result for JSON
// with the required keys alone. Designated initialisers must follow the order of declaration in
// Email.
Email minimalEmail()
{
    return {.id = u"AAMkAGI2"_s,
            .subject = u"Quarterly report"_s,
            .from = {std::nullopt, u"reports@example.com"_s},
            .to = {{u"Ann"_s, u"ann@example.com"_s}},
            .body = u"Hello"_s,
            .snippet = u"Hello"_s,
            .receivedDate = received,
            .providerAccountId = accountId};
}

// The equality test undoes these values one at a time, so an optional it resets must hold a value
// here and a list it shortens needs an item. secondaryLabels needs two different entries, because
// that test swaps them.
Email fullEmail()
{
    Email e = minimalEmail();
    // A name that is absent and one that is empty are separate states: the first writes no name
    // key, the second writes an empty string.
    e.cc = {{std::nullopt, u"bob@example.com"_s}, {QString(), u"carol@example.com"_s}};
    e.bodyFormat = BodyFormat::plain;
    e.category = u"Work"_s;
    e.secondaryLabels = {SecondaryLabel::food, SecondaryLabel::completedTask};
    e.customLabelIds = {labelId};
    e.isRead = true;
    e.hasAttachments = true;
    e.labels = {u"Quillmarsh-Work"_s, u"QM-Food & Dining"_s};
    // The quotation marks inside the text must be escaped in JSON and restored on reading.
    e.labelsVersion = u"W/\"CQAAABYAAAA1\""_s;
    // This flag has three states, so false must not be confused with having no value.
    e.inInbox = false;
    e.archivedAt = received.addDays(2);
    e.aiSummary = u"Numbers for Q1"_s;
    e.conversationId = u"conv-1"_s;
    e.messageId = u"<m1@example.com>"_s;
    e.inReplyTo = u"<m0@example.com>"_s;
    e.references = u"<m0@example.com>"_s;
    e.isSentByUser = true;
    e.lastActionVerb = Q_INT64_C(102);
    e.replyTo = u"other@example.net"_s;
    e.returnPath = u"bounce@example.net"_s;
    e.authenticationResults = u"spf=pass"_s;
    e.xMailer = u"Mailer 1.0"_s;
    e.extractedLinkDomains = {u"example.com"_s, u"example.net"_s};
    e.phishingSignals = {{PhishingSignalType::replyToMismatch, PhishingSeverity::medium, u"Replies go elsewhere"_s},
                         {PhishingSignalType::llmFlagged, PhishingSeverity::high, u"Model says so"_s}};
    e.phishingRisk = PhishingRisk::medium;
    e.phishingLLMReason = u"Looks odd"_s;
    return e;
}

// The JSON twin of minimalEmail. Its date counts seconds from the start of 2001 in UTC: 8857 days
// to 2 April 2025 make 765244800, and 08:30:15.12 adds 30615.12, giving 765275415.12. Change
// either twin and the other must follow.
QJsonObject requiredKeysOnly()
{
    return JsonReader::parseObject(R"({
        "id": "AAMkAGI2", "subject": "Quarterly report", "from": {"address": "reports@example.com"},
        "to": [{"name": "Ann", "address": "ann@example.com"}], "body": "Hello", "snippet": "Hello",
        "receivedDate": 765275415.12, "providerAccountId": "0F8FAD5B-D9CB-469F-A165-70867728950E"})");
}

using Change = std::function<void(Email&)>;

} // namespace

class TestEmail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrips_data();
    void roundTrips();
    void requiredKeysAloneGiveDefaults();
    void writesEveryFieldInItsForm();
    void readsAbsentAndNullAsDefaults_data();
    void readsAbsentAndNullAsDefaults();
    void rejectsBadDocuments_data();
    void rejectsBadDocuments();
    void equalityAndHashCoverEveryField();
    void identityIsIdInListsAndPairInKey();
    void copiesShareTheirText();
    void phishingEnumerations();
};

void TestEmail::roundTrips_data()
{
    QTest::addColumn<Email>("email");
    QTest::addColumn<int>("coding");
    QTest::addRow("full, seconds") << fullEmail() << int(DateCoding::referenceSeconds);
    QTest::addRow("full, iso") << fullEmail() << int(DateCoding::iso8601);
    QTest::addRow("minimal, seconds") << minimalEmail() << int(DateCoding::referenceSeconds);
    QTest::addRow("minimal, iso") << minimalEmail() << int(DateCoding::iso8601);
    Email largeVerb = fullEmail();
    // This is -9223372036854775807. A double has 53 significant bits and would round it to -2^63,
    // so the row fails if the number passes through one on the way.
    largeVerb.lastActionVerb = std::numeric_limits<qint64>::min() + 1;
    QTest::addRow("verb keeps 64 bits") << largeVerb << int(DateCoding::referenceSeconds);
}

void TestEmail::roundTrips()
{
    QFETCH(Email, email);
    QFETCH(int, coding);
    const auto dates = DateCoding(coding);
    const QByteArray bytes = QJsonDocument(email.toJson(dates)).toJson(QJsonDocument::Compact);
    const Email decoded = Email::fromJson(JsonReader::parseObject(bytes), dates);
    QCOMPARE(decoded, email);
    // The seed takes part in the hash, so both sides must use the same one. Equal messages with
    // different hashes would be lost as keys in a QHash or QSet.
    QCOMPARE(qHash(decoded, 42), qHash(email, 42));
}

// Decodes literal text instead of toJson output, so it can catch a mistake that encoder and
// decoder share, which a round trip would hide.
void TestEmail::requiredKeysAloneGiveDefaults()
{
    // Every other field takes its empty, false or absent default.
    QCOMPARE(Email::fromJson(requiredKeysOnly()), minimalEmail());
}

void TestEmail::writesEveryFieldInItsForm()
{
    const QJsonObject full = fullEmail().toJson();
    // The full message sets each optional, so no key is left out. The minimal one below writes 18
    // keys, and the 16 missing ones are the optionals without a value.
    QCOMPARE(full.size(), 34);
    QCOMPARE(full.value(u"bodyFormat"), QJsonValue(u"plain"_s));
    QCOMPARE(full.value(u"inInbox"), QJsonValue(false));
    // Labels are stored under their display text, not their enumerator names, and in list order.
    QCOMPARE(full.value(u"secondaryLabels").toArray(), (QJsonArray{u"Food & Dining"_s, u"Completed Task"_s}));
    QCOMPARE(full.value(u"customLabelIds").toArray(), (QJsonArray{u"7C9E6679-7425-40DE-944B-E07FC1F90AE7"_s}));
    QCOMPARE(full.value(u"providerAccountId").toString(), u"0F8FAD5B-D9CB-469F-A165-70867728950E"_s);
    QCOMPARE(full.value(u"phishingSignals").toArray().first().toObject(),
             (QJsonObject{{u"type"_s, u"replyToMismatch"_s},
                          {u"severity"_s, u"medium"_s},
                          {u"description"_s, u"Replies go elsewhere"_s}}));
    // Comparing the whole object shows that a missing name adds no key at all, not even a null
    // one.
    QCOMPARE(full.value(u"cc").toArray().first().toObject(), (QJsonObject{{u"address"_s, u"bob@example.com"_s}}));
    QCOMPARE(full.value(u"cc").toArray().last().toObject().value(u"name"), QJsonValue(u""_s));
    QCOMPARE(full.value(u"lastActionVerb"), QJsonValue(102));

    // Optionals without a value leave their key out; lists, flags and the risk are always written.
    const QJsonObject minimal = minimalEmail().toJson();
    // QJsonObject returns its keys sorted, so a new entry belongs at its alphabetical place, not
    // at its place in the struct.
    QCOMPARE(minimal.keys(),
             (QStringList{u"body"_s, u"cc"_s, u"customLabelIds"_s, u"extractedLinkDomains"_s, u"from"_s,
                          u"hasAttachments"_s, u"id"_s, u"isRead"_s, u"isSentByUser"_s, u"labels"_s, u"phishingRisk"_s,
                          u"phishingSignals"_s, u"providerAccountId"_s, u"receivedDate"_s, u"secondaryLabels"_s,
                          u"snippet"_s, u"subject"_s, u"to"_s}));
    QCOMPARE(minimal.value(u"phishingRisk"), QJsonValue(u"none"_s));
    QCOMPARE(minimal.value(u"from").toObject().keys(), QStringList{u"address"_s});
}

void TestEmail::readsAbsentAndNullAsDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<Email>("expected");

    const Email base = minimalEmail();
    // Gives the expected message for a row: a copy of base with one change, so base itself stays
    // untouched for the other rows.
    auto with = [&](const Change& change) {
        Email e = base;
        change(e);
        return e;
    };
    // Null counts as absent for members that are not required. For a required one the same null is
    // an error, as the "null body" row of the rejection table shows.
    QTest::addRow("null risk") << u"phishingRisk"_s << QJsonValue(QJsonValue::Null) << base;
    QTest::addRow("null list") << u"cc"_s << QJsonValue(QJsonValue::Null) << base;
    QTest::addRow("null flag") << u"isRead"_s << QJsonValue(QJsonValue::Null) << base;
    QTest::addRow("null optional") << u"category"_s << QJsonValue(QJsonValue::Null) << base;
    // Keys the decoder does not know are skipped, so a document with extra members still decodes.
    QTest::addRow("unknown key") << u"importance"_s << QJsonValue(u"high"_s) << base;
    QTest::addRow("inInbox false stays false")
        << u"inInbox"_s << QJsonValue(false) << with([](Email& e) { e.inInbox = false; });
    QTest::addRow("label with ampersand") << u"secondaryLabels"_s << QJsonValue(QJsonArray{u"Food & Dining"_s})
                                          << with([](Email& e) { e.secondaryLabels = {SecondaryLabel::food}; });
    QTest::addRow("lower-case label uuid")
        << u"customLabelIds"_s << QJsonValue(QJsonArray{u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s})
        << with([](Email& e) { e.customLabelIds = {labelId}; });
    // The value is 2^62 + 1. Doubles of that size are 1024 apart, so reading it as one would lose
    // the final 1.
    QTest::addRow("verb beyond 2^53") << u"lastActionVerb"_s << QJsonValue(Q_INT64_C(4611686018427387905))
                                      << with([](Email& e) { e.lastActionVerb = Q_INT64_C(4611686018427387905); });
}

void TestEmail::readsAbsentAndNullAsDefaults()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(Email, expected);
    // None of the rows uses a required key, so the insert adds a member and never replaces one.
    QJsonObject object = requiredKeysOnly();
    object.insert(key, value);
    QCOMPARE(Email::fromJson(object), expected);
}

void TestEmail::rejectsBadDocuments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("kind");

    const auto missing = int(JsonDecodeError::Code::missingKey);
    const auto wrong = int(JsonDecodeError::Code::wrongType);
    const auto invalid = int(JsonDecodeError::Code::invalidValue);
    // Rows use this undefined value to ask for the member to be removed.
    const QJsonValue absent(QJsonValue::Undefined);
    QTest::addRow("no to") << u"to"_s << absent << missing;
    QTest::addRow("no from") << u"from"_s << absent << missing;
    // A null in a required member is reported as a missing key, not as a wrong type.
    QTest::addRow("null body") << u"body"_s << QJsonValue(QJsonValue::Null) << missing;
    QTest::addRow("no account") << u"providerAccountId"_s << absent << missing;
    QTest::addRow("sender without address") << u"from"_s << QJsonValue(QJsonObject{{u"name"_s, u"A"_s}}) << missing;
    // The first recipient is valid, so the decoder has to check each entry, and one bad entry
    // fails the whole message.
    QTest::addRow("recipient without address")
        << u"to"_s << QJsonValue(QJsonArray{QJsonObject{{u"address"_s, u"a@x.com"_s}}, QJsonObject{}}) << missing;
    QTest::addRow("recipient list as object") << u"to"_s << QJsonValue(QJsonObject{}) << wrong;
    QTest::addRow("one unknown label") << u"secondaryLabels"_s << QJsonValue(QJsonArray{u"Travel"_s, u"Trips"_s})
                                       << invalid;
    // The stored text is "Completed Task"; the enumerator's own name is not accepted in its place.
    QTest::addRow("label by case name") << u"secondaryLabels"_s << QJsonValue(QJsonArray{u"completedTask"_s})
                                        << invalid;
    QTest::addRow("unknown body format") << u"bodyFormat"_s << QJsonValue(u"text"_s) << invalid;
    QTest::addRow("risk in other case") << u"phishingRisk"_s << QJsonValue(u"Medium"_s) << invalid;
    QTest::addRow("risk as number") << u"phishingRisk"_s << QJsonValue(2) << wrong;
    QTest::addRow("signal with severity in other case")
        << u"phishingSignals"_s
        << QJsonValue(QJsonArray{
               QJsonObject{{u"type"_s, u"trackingPixel"_s}, {u"severity"_s, u"High"_s}, {u"description"_s, u"d"_s}}})
        << invalid;
    QTest::addRow("signal without description")
        << u"phishingSignals"_s
        << QJsonValue(QJsonArray{QJsonObject{{u"type"_s, u"trackingPixel"_s}, {u"severity"_s, u"low"_s}}}) << missing;
    QTest::addRow("bad label uuid") << u"customLabelIds"_s << QJsonValue(QJsonArray{u"label-1"_s}) << invalid;
    QTest::addRow("inbox flag as text") << u"inInbox"_s << QJsonValue(u"true"_s) << wrong;
    // A fraction is refused rather than rounded. The next row's 1e19 is above the 64-bit limit of
    // about 9.22e18 and also counts as a wrong type, not as an invalid value.
    QTest::addRow("fractional verb") << u"lastActionVerb"_s << QJsonValue(1.5) << wrong;
    QTest::addRow("verb beyond 64 bits") << u"lastActionVerb"_s << QJsonValue(1e19) << wrong;
    QTest::addRow("number among labels") << u"labels"_s << QJsonValue(QJsonArray{u"a"_s, 1}) << wrong;
    // Decoding without a date argument expects seconds as a number, so even a well-formed ISO date
    // has the wrong type here.
    QTest::addRow("date as text in seconds form")
        << u"receivedDate"_s << QJsonValue(u"2025-04-02T08:30:15Z"_s) << wrong;
}

void TestEmail::rejectsBadDocuments()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, kind);
    const QJsonObject object = test::withMember(fullEmail().toJson(), key, value);
    // The error is kept rather than merely expected, because its code must match the row. If
    // nothing was thrown, QVERIFY2 ends the slot before the code is read.
    const auto error = test::captureError<JsonDecodeError>([&] { (void)Email::fromJson(object); });
    QVERIFY2(error, "decoding should have failed");
    QCOMPARE(int(error->code()), kind);
}

// Applies each change to a fresh copy and expects inequality and a different hash. A change must
// really alter the value in fullEmail, or its check fails. The verb's change adds 2^40, which
// leaves the low 32 bits at 102, so a comparison or hash cut to 32 bits would be noticed.
void TestEmail::equalityAndHashCoverEveryField()
{
    // One change per stored field, in declaration order.
    const QList<Change> changes{
        [](Email& e) {
        e.id += u"x"_s;
        },
        [](Email& e) {
        e.subject.clear();
    },
        [](Email& e) { e.from.name = u"Reports"_s; }, [](Email& e) { e.to.first().name.reset(); },
        [](Email& e) { e.cc.removeLast(); }, [](Email& e) { e.body += u"!"_s; },
        [](Email& e) { e.bodyFormat = BodyFormat::html; }, [](Email& e) { e.snippet += u"!"_s; },
        [](Email& e) { e.receivedDate = e.receivedDate.addMSecs(1); }, [](Email& e) { e.category.reset(); },
        [](Email& e) { std::swap(e.secondaryLabels[0], e.secondaryLabels[1]); },
        [](Email& e) { e.customLabelIds.clear(); }, [](Email& e) { e.isRead = false; },
        [](Email& e) { e.hasAttachments = false; }, [](Email& e) { e.labels.removeFirst(); },
        [](Email& e) { e.labelsVersion.reset(); }, [](Email& e) { e.providerAccountId = QUuid::createUuid(); },
        [](Email& e) { e.inInbox.reset(); }, [](Email& e) { e.archivedAt.reset(); },
        [](Email& e) { e.aiSummary = QString(); }, [](Email& e) { e.conversationId.reset(); },
        [](Email& e) { e.messageId.reset(); }, [](Email& e) { e.inReplyTo.reset(); },
        [](Email& e) { e.references = u"<m9@example.com>"_s; }, [](Email& e) { e.isSentByUser = false; },
        [](Email& e) { e.lastActionVerb = Q_INT64_C(102) + (Q_INT64_C(1) << 40); }, [](Email& e) { e.replyTo.reset(); },
        [](Email& e) { e.returnPath.reset(); }, [](Email& e) { e.authenticationResults.reset(); },
        [](Email& e) { e.xMailer.reset(); }, [](Email& e) { e.extractedLinkDomains.clear(); },
        [](Email& e) { e.phishingSignals.first().severity = PhishingSeverity::high; },
        [](Email& e) { e.phishingRisk = PhishingRisk::high; }, [](Email& e) { e.phishingLLMReason.reset(); },
        };
    // Equals the number of keys the full message writes. Failures report the list position plus
    // one, so "field 11" is the swap of secondaryLabels, which shows that their order counts.
    QCOMPARE(changes.size(), 34);
    const Email base = fullEmail();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        Email changed = base;
        changes[i](changed);
        QVERIFY2(changed != base, qPrintable(u"field %1"_s.arg(i + 1)));
        // Stricter than a hash container needs, since unequal values may share a hash. It shows
        // that the changed field is fed into the hash.
        QVERIFY2(qHash(changed) != qHash(base), qPrintable(u"field %1"_s.arg(i + 1)));
    }
}

// Equality looks at the whole message, while the key is made of the message id and the account id.
// A change of read state therefore gives an unequal message with the same key.
void TestEmail::identityIsIdInListsAndPairInKey()
{
    const Email read = fullEmail();
    Email unread = read;
    unread.isRead = false;
    QVERIFY(read != unread);
    QCOMPARE(unread.id, read.id);

    Email otherAccount = read;
    otherAccount.providerAccountId = QUuid::createUuid();
    QCOMPARE(read.key(), (EmailKey{read.id, accountId}));
    QVERIFY(otherAccount.key() != read.key());
    // Three keys go in and two remain: read and unread share one, and the other account adds the
    // second.
    QCOMPARE(QSet<EmailKey>({read.key(), unread.key(), otherAccount.key()}).size(), 2);
}

void TestEmail::copiesShareTheirText()
{
    Email original = fullEmail();
    original.body = QString(2000, u'x');
    const Email copy = original;
    // Equal addresses prove that the copy took no new buffer. constData is needed because data()
    // on a non-const string would detach it first and change the address.
    QCOMPARE(copy.body.constData(), original.body.constData());
    // Writing through the non-const operator detaches the original into a buffer of its own, so
    // the copy keeps its x.
    original.body[0] = u'y';
    QCOMPARE(copy.body.at(0), u'x');
}

void TestEmail::phishingEnumerations()
{
    const auto types = allCases<PhishingSignalType>();
    QCOMPARE(types.size(), 12u);
    // Together with the size, the first and last entries notice a signal type added, removed or
    // moved at either end.
    QCOMPARE(enumToString(types.front()), u"displayNameSpoofing"_s);
    QCOMPARE(enumToString(types.back()), u"llmFlagged"_s);
    QVERIFY(PhishingSeverity::low < PhishingSeverity::medium);
    QVERIFY(PhishingSeverity::medium < PhishingSeverity::high);
    QCOMPARE(enumFromString<PhishingRisk>(u"high"), PhishingRisk::high);
    QVERIFY(!enumFromString<PhishingRisk>(u"High"));
    // "none" is a valid text for PhishingRisk but not for PhishingSeverity, so the two
    // enumerations cannot stand in for each other when read.
    QVERIFY(!enumFromString<PhishingSeverity>(u"none"));
}

QM_TEST_MAIN(TestEmail)

} // namespace tst_email
#include "tst_email.moc"
