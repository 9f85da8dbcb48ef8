/*
 * Checks how a page of Graph messages in JSON becomes Email objects. The page tests go through
 * parse, which fixes the account and the time of mapping so that results are repeatable. They
 * cover a full message, messages with missing or odd values, the body's type, and the line between
 * failing a page, skipping a message and accepting a gap; the last action verb is read from a
 * property list without a page. Two fixture files supply realistic messages, and the other pages
 * are put together in the tests where the exact shape matters.
 */
#include "TestMain.h"

#include "core/JsonDecodeError.h"
#include "fakes/Fixtures.h"
#include "log/LogCapture.h"

#include "services/mail/graph/Office365MessageMapper.h"

namespace tst_office365messagemapper {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid accountId = QUuid::fromString(u"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F"_s);
// Lies well away from the 2024 dates in the messages, so a received date that fell back to the
// time of mapping can be told from one that was read.
const QDateTime mappedAt = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), QTimeZone::utc());

Office365MessageMapper::Page parse(const QByteArray& page, const QString& accountEmail = u"me@example.org"_s)
{
    return Office365MessageMapper::parsePage(page, accountId, accountEmail, mappedAt);
}

// A missing id ends the whole run through qFatal, which does not return. No caller can go on with
// an empty Email, and the function needs no return after the loop.
Email byId(const QList<Email>& emails, const QString& id)
{
    for (const Email& email : emails) {
        if (email.id == id)
            return email;
    }
    qFatal("No message %s on the page", qPrintable(id));
}

// Keeps a missing value apart from an empty string, which would look the same if both became
// QString().
QString text(const std::optional<QString>& value)
{
    return value.value_or(u"<none>"_s);
}

} // namespace

class TestOffice365MessageMapper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mapsEveryField();
    void mapsMissingAndOddValues_data();
    void mapsMissingAndOddValues();
    void readsLastActionVerb_data();
    void readsLastActionVerb();
    void decodesPagesAllOrNothing_data();
    void decodesPagesAllOrNothing();
    void skipsOnlyMessagesWithoutId();
    void readsTheBodysType_data();
    void readsTheBodysType();
};

void TestOffice365MessageMapper::mapsEveryField()
{
    const auto page = parse(test::fixtureBytes(u"graph/page-full.json"_s));
    // The link is expected with its escapes and plus signs as they stand, lower-case %3a included,
    // so decoding and encoding it again on the way could break this comparison.
    QCOMPARE(page.nextLink,
             u"https://graph.microsoft.com/v1.0/me/mailFolders/inbox/messages?%24filter=receivedDateTime+ge+"
             "2024-05-01T00%3a00%3a00Z&%24top=500&%24skip=500"_s);
    QCOMPARE(page.emails.size(), 1);

    Email expected;
    expected.id =
        u"AAMkAGYyOTI1Yzc5LTFlZjctNDlhYy1hMWQzLTA1MjY0ZmRkMGRlMABGAAAAAAD-3pfl37V2SrdGHTzfvdd7BwBS-93vVKPQSplC"
        "gJiEpZiAAAAAAAEJAABS-93vVKPQSplCgJiEpZiAAAAMTZWmAAA="_s;
    expected.subject = u"Your March statement"_s;
    expected.from = {u"Example Bank"_s, u"statements@bank.example"_s};
    // A recipient without a name gets nullopt as its name, not an empty string.
    expected.to = {{u"Ada Lovelace"_s, u"ada@example.org"_s}, {std::nullopt, u"team@example.org"_s}};
    expected.cc = {{u"Charles Babbage"_s, u"charles@example.org"_s}};
    expected.bodyFormat = BodyFormat::html;
    expected.body = u"<html><body><p>Dear customer,</p><a href=\"https://www.Bank.example/statements\">View</a> "
                    "<a href='https://help.bank.example/faq'>Help</a> <a href=\"mailto:help@bank.example\">Mail us</a>"
                    "</body></html>"_s;
    expected.snippet = u"Your statement is ready."_s;
    expected.receivedDate = QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
    // Two of the labels below start with Quillmarsh-, Bills and Other. An email has one category,
    // and here it is the one listed first.
    expected.category = u"Bills"_s;
    // Known QM- names become secondary labels, in the order of the list. QM-Unknown yields none,
    // yet it stays among the labels.
    expected.secondaryLabels = {SecondaryLabel::finance, SecondaryLabel::banking};
    // Every name as fetched, the user's own among them.
    expected.labels = {u"Blue category"_s, u"QM-Finance"_s,       u"Quillmarsh-Bills"_s,
                       u"QM-Banking"_s,    u"Quillmarsh-Other"_s, u"QM-Unknown"_s};
    // The version they were read at, for a write of them on that condition.
    expected.labelsVersion = u"W/\"CQAAABYAAABS/93vVKPQSplCgJiEpZiAAAAMRZRE\""_s;
    expected.isRead = false;
    expected.hasAttachments = true;
    expected.providerAccountId = accountId;
    expected.inInbox = true;
    expected.conversationId = u"AAQkAGYyOTI1Yzc5LTFlZjctNDlhYy1hMWQzLTA1MjY0ZmRkMGRlMAAQAKmsc6svyzlHuJr_l4TQwX4="_s;
    expected.messageId = u"<statement-42@bank.example>"_s;
    expected.inReplyTo = u"<request-7@example.org>"_s;
    expected.references = u"<request-6@example.org> <request-7@example.org>"_s;
    expected.isSentByUser = false;
    expected.lastActionVerb = 261;
    expected.replyTo = u"Support <support@bank.example>"_s;
    expected.returnPath = u"<bounce@bank.example>"_s;
    expected.authenticationResults = u"spf=pass smtp.mailfrom=bank.example; dkim=pass header.d=bank.example"_s;
    // The spaces at both ends belong to the expected value, so trimming the header would fail
    // here.
    expected.xMailer = u" BankMailer 2.1 "_s;
    expected.extractedLinkDomains = {u"bank.example"_s, u"help.bank.example"_s};
    expected.phishingRisk = PhishingRisk::none;

    const Email& mapped = page.emails.first();
    // QCOMPARE leaves the function on a mismatch, so a difference that shows in the JSON is
    // reported there, before the objects are compared as a whole.
    QCOMPARE(mapped.toJson(DateCoding::iso8601), expected.toJson(DateCoding::iso8601));
    QCOMPARE(mapped, expected);
}

void TestOffice365MessageMapper::mapsMissingAndOddValues_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("accountEmail");
    QTest::addColumn<QString>("subject");
    // Written as name, bar, address: "|" means that both are empty, and "Microsoft Outlook|" is a
    // name without an address.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QDateTime>("received");
    QTest::addColumn<bool>("sentByUser");
    QTest::addColumn<QString>("messageId");

    const QDateTime tenUtc(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
    const QString me = u"me@example.org"_s;
    QTest::addRow("no sender does not fail the page")
        << u"no-sender"_s << me << u"Draft without a sender"_s << u"|"_s << tenUtc << false << u"<none>"_s;
    QTest::addRow("null subject, sender and body")
        << u"null-subject"_s << me << u"(No Subject)"_s << u"|"_s << tenUtc << false << u"<none>"_s;
    QTest::addRow("empty subject reads as none, fractional seconds parse, sender in other case is the user")
        << u"empty-subject"_s << me << u"(No Subject)"_s << u"|ME@Example.ORG"_s << tenUtc.addMSecs(123) << true
        << u"<none>"_s;
    QTest::addRow("unreadable date is the time of mapping, header name in any case")
        << u"unreadable-date"_s << me << u"(No Subject)"_s << u"Someone|someone@example.org"_s << mappedAt << false
        << u"<lower@example.org>"_s;
    // The account address is the sender's in this row, hence the true for sentByUser. The offset
    // has to be applied to arrive at 10:00 UTC.
    QTest::addRow("numeric offset") << u"offset-date"_s << u"someone@example.org"_s << u"(No Subject)"_s
                                    << u"|someone@example.org"_s << tenUtc << true << u"<none>"_s;
    QTest::addRow("sender without address, null recipients, date and body content")
        << u"delivery-report"_s << me << u"Undeliverable: Quarterly figures"_s << u"Microsoft Outlook|"_s << mappedAt
        << false << u"<none>"_s;
}

void TestOffice365MessageMapper::mapsMissingAndOddValues()
{
    QFETCH(QString, id);
    QFETCH(QString, accountEmail);
    const Email email = byId(parse(test::fixtureBytes(u"graph/page-variants.json"_s), accountEmail).emails, id);
    QTEST(email.subject, "subject");
    // A missing name and an empty one both come out as nothing before the bar, so this check does
    // not tell them apart.
    QTEST(email.from.name.value_or(QString()) + u'|' + email.from.address, "from");
    QTEST(email.receivedDate, "received");
    QTEST(email.isSentByUser, "sentByUser");
    QTEST(text(email.messageId), "messageId");
    // These hold for every row, whether the fixture leaves the value out or gives null: the lists
    // and the body end up empty and the category unset.
    QVERIFY(email.to.isEmpty() && email.cc.isEmpty());
    QVERIFY(email.body.isEmpty());
    QCOMPARE(email.category, std::nullopt);
    QVERIFY(email.extractedLinkDomains.isEmpty());
}

void TestOffice365MessageMapper::readsLastActionVerb_data()
{
    QTest::addColumn<QString>("propertyId");
    QTest::addColumn<QString>("value");
    // Rows that expect no verb carry 0 here as a filler, which the test does not compare.
    QTest::addColumn<qint64>("verb");
    QTest::addColumn<bool>("present");
    const QString id = u"Integer 0x1081"_s;
    QTest::addRow("reply") << id << u"261"_s << qint64(261) << true;
    QTest::addRow("signed") << id << u"+102"_s << qint64(102) << true;
    QTest::addRow("negative") << id << u"-1"_s << qint64(-1) << true;
    // This is 2^63 - 1, the top of qint64. The next row is one higher and must give no value
    // instead of wrapping round to a negative number.
    QTest::addRow("largest") << id << u"9223372036854775807"_s << std::numeric_limits<qint64>::max() << true;
    QTest::addRow("overflow") << id << u"9223372036854775808"_s << qint64(0) << false;
    QTest::addRow("empty") << id << QString() << qint64(0) << false;
    QTest::addRow("sign alone") << id << u"-"_s << qint64(0) << false;
    QTest::addRow("letter") << id << u"26a"_s << qint64(0) << false;
    // A leading sign is accepted but a leading blank is not, so the text has to be a sign and
    // digits and nothing else.
    QTest::addRow("blank") << id << u" 261"_s << qint64(0) << false;
    QTest::addRow("id in other case") << u"integer 0x1081"_s << u"261"_s << qint64(0) << false;
}

void TestOffice365MessageMapper::readsLastActionVerb()
{
    QFETCH(QString, propertyId);
    QFETCH(QString, value);
    QFETCH(qint64, verb);
    QFETCH(bool, present);
    // The unrelated property comes first and holds a valid number, so a lookup that ignored the id
    // would return 1 and fail, also in the row whose id differs only in case.
    const QList<Office365ExtendedProperty> properties{{u"Other"_s, u"1"_s}, {propertyId, value}};
    const auto result = Office365MessageMapper::lastActionVerb(properties);
    QCOMPARE(result.has_value(), present);
    if (present)
        QCOMPARE(*result, verb);
}

void TestOffice365MessageMapper::decodesPagesAllOrNothing_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("decodes");
    // Has no braces, so that each row can append members and close the object itself. Rows that
    // drop or retype one of these members spell out the whole message instead.
    const QByteArray base = R"("id":"m","toRecipients":[],"receivedDateTime":"2024-05-01T10:00:00Z")";
    QTest::addRow("minimal") << "{" + base + R"(,"isRead":true,"hasAttachments":false})" << true;
    QTest::addRow("unknown members ignored")
        << "{" + base + R"(,"isRead":true,"hasAttachments":false,"importance":"high","flag":{}})" << true;
    QTest::addRow("no recipients list")
        << QByteArray(R"({"id":"m","receivedDateTime":"2024-05-01T10:00:00Z","isRead":true,"hasAttachments":false})")
        << true;
    QTest::addRow("null recipients and received time")
        << QByteArray(R"({"id":"m","toRecipients":null,"receivedDateTime":null,"isRead":true,"hasAttachments":false})")
        << true;
    // The two flags are strict: text for isRead or an absent hasAttachments fails the page, while
    // absent or null recipients, a null date and missing body content are accepted.
    QTest::addRow("isRead as text") << "{" + base + R"(,"isRead":"true","hasAttachments":false})" << false;
    QTest::addRow("no hasAttachments") << "{" + base + R"(,"isRead":true})" << false;
    QTest::addRow("body without content")
        << "{" + base + R"(,"isRead":true,"hasAttachments":false,"body":{"contentType":"html"}})" << true;
    QTest::addRow("null body content") << "{" + base
                                              + R"(,"isRead":true,"hasAttachments":false,"body":{"content":null}})"
                                       << true;
    QTest::addRow("sender without address")
        << "{" + base + R"(,"isRead":true,"hasAttachments":false,"from":{"emailAddress":{"name":"A"}}})" << true;
    QTest::addRow("sender without details")
        << "{" + base + R"(,"isRead":true,"hasAttachments":false,"from":{"emailAddress":null}})" << true;
    QTest::addRow("recipient without address")
        << "{" + base + R"(,"isRead":true,"hasAttachments":false,"toRecipients":[{"emailAddress":{}}]})" << true;
    // An id of the wrong type fails the page, whereas a missing or null id only drops its own
    // message, as skipsOnlyMessagesWithoutId shows.
    QTest::addRow("id of the wrong type")
        << QByteArray(R"({"id":7,"toRecipients":[],"receivedDateTime":"x","isRead":true,"hasAttachments":false})")
        << false;
    QTest::addRow("sender of the wrong type")
        << "{" + base + R"(,"isRead":true,"hasAttachments":false,"from":"a"})" << false;
}

void TestOffice365MessageMapper::decodesPagesAllOrNothing()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, decodes);
    // Decodes by itself, even with "x" as its date, so when the page fails the cause is the row's
    // message.
    const QByteArray good =
        R"({"id":"g","toRecipients":[],"receivedDateTime":"x","isRead":true,"hasAttachments":true})";
    // A member named plain "nextLink" is not taken for the link to the next page, which is why the
    // result below has none.
    const QByteArray page = R"({"value":[)" + good + "," + message + R"(],"nextLink":"ignored"})";
    if (!decodes) {
        // The good message in front is not handed back either: one message that cannot be decoded
        // makes the whole page throw.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, parse(page));
        return;
    }
    const auto result = parse(page);
    QCOMPARE(result.emails.size(), 2);
    QCOMPARE(result.nextLink, std::nullopt);
}

void TestOffice365MessageMapper::skipsOnlyMessagesWithoutId()
{
    // Has to exist before parse runs, or the log lines counted at the end would be missed.
    const test::LogCapture capture;
    const QByteArray rest = R"("toRecipients":[],"receivedDateTime":"x","isRead":true,"hasAttachments":false})";
    // Builds four messages: "first", one with no id, one with a null id, and "last". The middle
    // two are dropped with one log line each, and their neighbours keep their order.
    const QByteArray page = R"({"value":[{"id":"first",)" + rest + R"(,{)" + rest + R"(,{"id":null,)" + rest
                            + R"(,{"id":"last",)" + rest + "]}";
    const auto result = parse(page);
    QCOMPARE(result.emails.size(), 2);
    QCOMPARE(result.emails.first().id, u"first"_s);
    QCOMPARE(result.emails.last().id, u"last"_s);
    QCOMPARE(capture.messagesStartingWith(u"Skipping an Office 365 message without an id"_s, u"email"_s).size(), 2);
}

// The body's type decides how it is shown: plain text as written, HTML as text.
void TestOffice365MessageMapper::readsTheBodysType_data()
{
    // Holds raw JSON, quotes included, so that a row can put a number or null where a string
    // belongs.
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<std::optional<BodyFormat>>("format");
    QTest::addRow("text") << QByteArray(R"("text")") << std::optional(BodyFormat::plain);
    QTest::addRow("html") << QByteArray(R"("html")") << std::optional(BodyFormat::html);
    QTest::addRow("in capitals") << QByteArray(R"("Text")") << std::optional(BodyFormat::plain);
    QTest::addRow("unknown") << QByteArray(R"("rtf")") << std::optional<BodyFormat>();
    // A mistyped content type leaves the format unset and the message still decodes, unlike a
    // mistyped id.
    QTest::addRow("of the wrong type") << QByteArray("7") << std::optional<BodyFormat>();
    QTest::addRow("null") << QByteArray("null") << std::optional<BodyFormat>();
}

void TestOffice365MessageMapper::readsTheBodysType()
{
    QFETCH(QByteArray, type);
    const QByteArray page = R"({"value":[{"id":"m","toRecipients":[],"receivedDateTime":"x","isRead":true,)"
                            R"("hasAttachments":false,"body":{"contentType":)"
                            + type + R"(,"content":"please review <b>not bold</b> &lt;ent&gt;"}}]})";
    const Email email = parse(page).emails.constFirst();
    // Tags and entities must come through untouched for every type, also when the format is unset.
    // The text looks like HTML on purpose, so any stripping or unescaping would show.
    QCOMPARE(email.body, u"please review <b>not bold</b> &lt;ent&gt;"_s);
    QTEST(email.bodyFormat, "format");
}

QM_TEST_MAIN(TestOffice365MessageMapper)

} // namespace tst_office365messagemapper
#include "tst_office365messagemapper.moc"
