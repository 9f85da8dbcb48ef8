/*
 * Checks that an account record survives being written to JSON and read back, that its settings
 * form drops the tokens, that bad documents are refused with the right error, and when a new
 * sign-in is due. Most tests start from sharedMailbox(), a record with its optional fields filled,
 * and change only what they need, so its values reappear in the expected results. A document must
 * be read with the same DateCoding it was written with. Time is passed in, as the constant now or
 * through a ManualClock, so the results do not depend on the day of the run.
 */
#include "TestMain.h"

#include "JsonEdit.h"
#include "ManualClock.h"
#include "WaitForTask.h"
#include "core/JsonCoding.h"
#include "models/EmailAccount.h"

#include <QJsonDocument>

namespace tst_emailaccount {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Noon UTC on this day is 762523200 seconds after the start of 2001, the zero of the number form
// of dates: 8825 days of 86400 seconds plus 43200.
const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc());

// The expiry lies 3600.25 seconds after now. The quarter second shows whether a date form drops
// milliseconds, and it is exact in a double.
EmailAccount sharedMailbox()
{
    return {.id = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s),
            .email = u"team@example.com"_s,
            .loginEmail = u"ann@example.com"_s,
            .provider = EmailProvider::office365,
            .displayName = u"Ann Example"_s,
            .isAuthenticated = true,
            .accessToken = u"access"_s,
            .refreshToken = u"refresh"_s,
            .tokenExpiry = now.addMSecs(3600'250),
            .customInstructions = u"Invoices are Financial."_s};
}

QJsonObject parse(const QByteArray& text)
{
    return JsonReader::parseObject(text);
}

} // namespace

// Qt Test runs the private slots in the order declared, and first calls the slot of the same name
// ending in _data to fill the rows. Q_OBJECT in a .cpp file needs the .moc include at the end.
class TestEmailAccount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripsInBothDateForms_data();
    void roundTripsInBothDateForms();
    void writesUpperCaseIdAndLeavesOutAbsentOptionals();
    void settingsFormNeverCarriesTokens();
    void readsAbsentAndNullOptionalsAsNone();
    void rejectsBadDocuments_data();
    void rejectsBadDocuments();
    void needsReauthentication_data();
    void needsReauthentication();
    void equalityAndHashCoverEveryField();
};

void TestEmailAccount::roundTripsInBothDateForms_data()
{
    // A streamed value must have exactly the type of its column, so the enum is cast to int here
    // and back in the test.
    QTest::addColumn<int>("coding");
    QTest::addColumn<bool>("minimal");
    QTest::addRow("seconds, full") << int(DateCoding::referenceSeconds) << false;
    QTest::addRow("iso, full") << int(DateCoding::iso8601) << false;
    QTest::addRow("seconds, minimal") << int(DateCoding::referenceSeconds) << true;
}

void TestEmailAccount::roundTripsInBothDateForms()
{
    QFETCH(int, coding);
    QFETCH(bool, minimal);
    const auto dates = DateCoding(coding);
    EmailAccount account = sharedMailbox();
    // The minimal record loses the tokens and the three other optionals, and takes another
    // provider so that a second provider name is read back too.
    if (minimal) {
        account = account.withoutTokens();
        account.loginEmail.reset();
        account.tokenExpiry.reset();
        account.customInstructions.reset();
        account.provider = EmailProvider::gmail;
    }
    // Going through bytes, not from object to object, also tests that the dates survive as JSON
    // text.
    const QByteArray bytes = QJsonDocument(account.toJson(dates)).toJson();
    const EmailAccount decoded = EmailAccount::fromJson(parse(bytes), dates);
    QCOMPARE(decoded, account);
    // Equal records must hash alike under the same seed, or a QHash lookup would miss them. The 7
    // is just a seed other than the default.
    QCOMPARE(qHash(decoded, 7), qHash(account, 7));
}

void TestEmailAccount::writesUpperCaseIdAndLeavesOutAbsentOptionals()
{
    const QJsonObject full = sharedMailbox().toJson();
    QCOMPARE(full.value(u"id").toString(), u"0F8FAD5B-D9CB-469F-A165-70867728950E"_s);
    QCOMPARE(full.value(u"provider").toString(), u"Office 365"_s);
    // The sum is 762526800.25, so the number form keeps the milliseconds as a fraction.
    QCOMPARE(full.value(u"tokenExpiry").toDouble(), 762523200 + 3600.25);

    EmailAccount bare = sharedMailbox().withoutTokens();
    bare.loginEmail.reset();
    bare.tokenExpiry.reset();
    bare.customInstructions.reset();
    const QJsonObject object = bare.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list also shows that an absent optional is not written as null.
    QCOMPARE(object.keys(), (QStringList{u"displayName"_s, u"email"_s, u"id"_s, u"isAuthenticated"_s, u"provider"_s}));
}

void TestEmailAccount::settingsFormNeverCarriesTokens()
{
    const EmailAccount account = sharedMailbox();
    const QJsonObject settings = account.toSettingsJson(DateCoding::iso8601);
    QVERIFY(!settings.contains(u"accessToken"));
    QVERIFY(!settings.contains(u"refreshToken"));
    // Noon plus 3600.25 seconds, with the milliseconds written out. The expiry is not a token, so
    // this form keeps it.
    QCOMPARE(settings.value(u"tokenExpiry").toString(), u"2025-03-01T13:00:00.250Z"_s);
    // The in-memory record keeps its tokens.
    QCOMPARE(account.accessToken, u"access"_s);
    // Equality covers the remaining fields too, so the tokens are all that this form loses.
    QCOMPARE(EmailAccount::fromJson(settings, DateCoding::iso8601), account.withoutTokens());
}

void TestEmailAccount::readsAbsentAndNullOptionalsAsNone()
{
    // Three optionals are null and the two tokens are left out; both must read as none. The key
    // "unknown" must be skipped without an error.
    const EmailAccount account = EmailAccount::fromJson(parse(R"({
        "id": "0f8fad5b-d9cb-469f-a165-70867728950e", "email": "a@example.com",
        "provider": "Gmail", "displayName": "A", "isAuthenticated": false,
        "loginEmail": null, "tokenExpiry": null, "customInstructions": null, "unknown": [1, 2]})"));
    QCOMPARE(account.provider, EmailProvider::gmail);
    QVERIFY(!account.loginEmail);
    QVERIFY(!account.tokenExpiry);
    QVERIFY(!account.customInstructions);
    QVERIFY(!account.accessToken);
    QVERIFY(!account.refreshToken);
}

void TestEmailAccount::rejectsBadDocuments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("kind");

    const auto missing = int(JsonDecodeError::Code::missingKey);
    const auto wrong = int(JsonDecodeError::Code::wrongType);
    const auto invalid = int(JsonDecodeError::Code::invalidValue);
    // Putting an Undefined value into a QJsonObject removes the key, which is how a row asks for a
    // missing member.
    QTest::addRow("no isAuthenticated") << u"isAuthenticated"_s << QJsonValue(QJsonValue::Undefined) << missing;
    // Null means none for an optional, but for a required field it counts as a missing key, not as
    // a wrong type.
    QTest::addRow("null email") << u"email"_s << QJsonValue(QJsonValue::Null) << missing;
    QTest::addRow("provider in lower case") << u"provider"_s << QJsonValue(u"gmail"_s) << invalid;
    QTest::addRow("other provider") << u"provider"_s << QJsonValue(u"Yahoo"_s) << invalid;
    QTest::addRow("id not a uuid") << u"id"_s << QJsonValue(u"account-1"_s) << invalid;
    QTest::addRow("flag as text") << u"isAuthenticated"_s << QJsonValue(u"true"_s) << wrong;
    // This test passes no DateCoding, so dates are numbers and even a well-formed ISO date has the
    // wrong type.
    QTest::addRow("expiry as iso text") << u"tokenExpiry"_s << QJsonValue(u"2025-03-01T12:00:00Z"_s) << wrong;
    QTest::addRow("token as number") << u"accessToken"_s << QJsonValue(5) << wrong;
}

void TestEmailAccount::rejectsBadDocuments()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, kind);
    const QJsonObject object = test::withMember(sharedMailbox().toJson(), key, value);
    const auto error = test::captureError<JsonDecodeError>([&] { (void)EmailAccount::fromJson(object); });
    // A failed check leaves the slot, so the lines below never dereference an empty error.
    QVERIFY2(error, "decoding should have failed");
    QCOMPARE(int(error->code()), kind);
    QCOMPARE(error->key(), key);
}

void TestEmailAccount::needsReauthentication_data()
{
    QTest::addColumn<std::optional<QString>>("accessToken");
    QTest::addColumn<std::optional<QDateTime>>("expiry");
    QTest::addColumn<bool>("expected");

    const std::optional<QString> token = u"token"_s;
    const std::optional<QString> none;
    // A token is good only before its expiry: at the very second of expiry the answer is already
    // true, one second earlier it is false.
    QTest::addRow("expiry is now") << token << std::optional(now) << true;
    QTest::addRow("expiry one second ahead") << token << std::optional(now.addSecs(1)) << false;
    QTest::addRow("expiry passed") << token << std::optional(now.addSecs(-1)) << true;
    QTest::addRow("no expiry") << token << std::optional<QDateTime>() << true;
    QTest::addRow("no access token") << none << std::optional(now.addSecs(3600)) << true;
    // Only the presence of the token counts, not its text, so an empty string passes as a token.
    QTest::addRow("empty access token") << std::optional(QString()) << std::optional(now.addSecs(3600)) << false;
}

void TestEmailAccount::needsReauthentication()
{
    QFETCH(std::optional<QString>, accessToken);
    QFETCH(std::optional<QDateTime>, expiry);
    QFETCH(bool, expected);
    test::ManualClock clock(now);
    EmailAccount account = sharedMailbox();
    account.accessToken = accessToken;
    account.tokenExpiry = expiry;
    // The refresh token is gone in each row, yet two rows expect false: an unexpired access token
    // is enough by itself.
    account.refreshToken.reset();
    QCOMPARE(account.needsReauthentication(clock.clock()), expected);
}

void TestEmailAccount::equalityAndHashCoverEveryField()
{
    const EmailAccount base = sharedMailbox();
    QList<EmailAccount> variants;
    // Each change is made to a fresh copy of base, so a variant differs from it in one field only.
    auto vary = [&](auto change) {
        EmailAccount copy = base;
        change(copy);
        variants.append(copy);
    };
    vary([](EmailAccount& a) { a.id = QUuid::createUuid(); });
    vary([](EmailAccount& a) { a.email = u"other@example.com"_s; });
    vary([](EmailAccount& a) { a.loginEmail.reset(); });
    vary([](EmailAccount& a) { a.provider = EmailProvider::gmail; });
    vary([](EmailAccount& a) { a.displayName = u"Ann"_s; });
    vary([](EmailAccount& a) { a.isAuthenticated = false; });
    vary([](EmailAccount& a) { a.accessToken = u"access2"_s; });
    vary([](EmailAccount& a) { a.refreshToken.reset(); });
    vary([](EmailAccount& a) { a.tokenExpiry = a.tokenExpiry->addMSecs(1); });
    vary([](EmailAccount& a) { a.customInstructions = QString(); });
    // The ten variants match the ten fields that sharedMailbox() sets. A new field needs its own
    // vary() line, because this loop cannot notice that one is absent.
    for (const EmailAccount& variant : variants) {
        QVERIFY(variant != base);
        QVERIFY(qHash(variant) != qHash(base));
    }
    // The same instant in another zone is the same expiry.
    EmailAccount shifted = base;
    // The expiry of 13:00:00.250 UTC becomes 14:00:00.250 at +01:00. QDateTime compares instants,
    // so the hash must ignore the zone as well.
    shifted.tokenExpiry = base.tokenExpiry->toOffsetFromUtc(3600);
    QCOMPARE(shifted, base);
    QCOMPARE(qHash(shifted), qHash(base));
}

QM_TEST_MAIN(TestEmailAccount)

} // namespace tst_emailaccount
#include "tst_emailaccount.moc"
