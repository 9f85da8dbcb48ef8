/*
 * Checks how a Gmail message in JSON becomes the program's own email value: strict decoding,
 * addresses, labels, date, snippet and body. Some tests send whole messages, from fixtures or
 * built by the fake server's helper, through decoding and mapping; others call a single parsing
 * step with rows of small inputs. Helper functions build payload trees and render addresses as
 * short text, so a row can state what it expects in one string. The very long inputs guard the
 * running time of the parsers as well as their results.
 */
#include "TestMain.h"

#include "JsonEdit.h"
#include "core/JsonDecodeError.h"

#include "fakes/FakeGmailServer.h"
#include "fakes/Fixtures.h"

#include "services/mail/gmail/GmailMessageMapper.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_gmailmessagemapper {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// An arbitrary but fixed id; mapping only has to pass it on.
const QUuid accountId = QUuid::fromString(u"0B6E4C1A-9F2D-4E3B-8A7C-1D2E3F4A5B6C"_s);

QString render(const QList<EmailAddress>& addresses)
{
    QStringList parts;
    for (const EmailAddress& address : addresses)
        parts.append(address.name.value_or(u"<none>"_s) + u'|' + address.address);
    return parts.join(u';');
}

QJsonObject body(const QByteArray& bytes)
{
    return {{u"data"_s, test::FakeGmailServer::bodyData(bytes)}};
}

// The type in mimeType and the one in the Content-Type header are separate. The charset can only
// come from the header, so without `contentType` the part declares none.
QJsonObject part(const QString& mimeType, const QByteArray& bytes, const QString& contentType = {})
{
    QJsonObject result{{u"mimeType"_s, mimeType}, {u"body"_s, body(bytes)}};
    if (!contentType.isEmpty())
        result.insert(u"headers"_s, QJsonArray{QJsonObject{{u"name"_s, u"Content-Type"_s}, {u"value"_s, contentType}}});
    return result;
}

QJsonObject multipart(const QJsonArray& parts, const QString& mimeType = u"multipart/alternative"_s)
{
    return {{u"mimeType"_s, mimeType}, {u"parts"_s, parts}};
}

// The outermost payload needs a headers array, or decoding throws; nested parts do without. The
// body member is left out entirely unless one is given.
GmailPayload payload(const QJsonArray& parts, const std::optional<QJsonObject>& ownBody = std::nullopt,
                     const QString& mimeType = u"multipart/alternative"_s)
{
    QJsonObject object{{u"mimeType"_s, mimeType}, {u"headers"_s, QJsonArray{}}, {u"parts"_s, parts}};
    if (ownBody)
        object.insert(u"body"_s, *ownBody);
    return GmailPayload::fromJson(object);
}

} // namespace

class TestGmailMessageMapper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mapsEveryField();
    void decodesSnippetReferences_data();
    void decodesSnippetReferences();
    void mapsRealWorldMessages_data();
    void mapsRealWorldMessages();
    void readsDeclaredCharsetAndSentLabel();
    void readsLabels_data();
    void readsLabels();
    void readsInternalDate_data();
    void readsInternalDate();
    void parsesOneAddress_data();
    void parsesOneAddress();
    void parsesAddressLists_data();
    void parsesAddressLists();
    void extractsBody_data();
    void extractsBody();
    void choosesTheMessagePart_data();
    void choosesTheMessagePart();
    void namesTheBodysFormat_data();
    void namesTheBodysFormat();
    void decodesBodyData_data();
    void decodesBodyData();
    void decodesMessagesStrictly_data();
    void decodesMessagesStrictly();
};

void TestGmailMessageMapper::mapsEveryField()
{
    const GmailMessage message = GmailMessage::decode(test::fixtureBytes(u"gmail/message-full.json"_s));
    // INBOX gets a name with the category prefix, yet the expected category is Work: a system
    // label must not be read as a category, whatever it is called.
    const GmailMessageMapper::LabelMap labels{
        {u"Label_7"_s, u"Quillmarsh-Work"_s}, {u"Label_9"_s, u"QM-Travel"_s}, {u"INBOX"_s, u"Quillmarsh-Inbox"_s}};

    Email expected;
    expected.id = u"18f2a7c3d9e4b5a6"_s;
    expected.subject = u"Booking confirmed: LIS"_s;
    expected.from = {u"Airline, Bookings"_s, u"bookings@airline.example"_s};
    expected.to = {{u"Lovelace, Ada"_s, u"ada@example.org"_s}, {std::nullopt, u"team@example.org"_s}};
    expected.cc = {{u"Charles Babbage"_s, u"charles@example.org"_s}};
    // The format goes with the body text, so the two must be chosen from the same part.
    expected.bodyFormat = BodyFormat::html;
    expected.body = u"<html><body><div>Your flight to <b>Lisbon</b> is confirmed.</div>"
                    "<a href=\"https://www.Airline.example/booking?ref=ABC\">Manage booking</a>"
                    "<a href=\"https://checkin.airline.example\">Check in</a><a href=\"#top\">Top</a></body></html>"_s;
    expected.snippet = u"Your flight to Lisbon is confirmed. Gate opens at 09:40."_s;
    expected.receivedDate = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 123), QTimeZone::utc());
    // The stored value is the label's name without its prefix, and the secondary label becomes an
    // enum value.
    expected.category = u"Work"_s;
    expected.secondaryLabels = {SecondaryLabel::travel};
    expected.isRead = false;
    expected.hasAttachments = true;
    expected.providerAccountId = accountId;
    expected.inInbox = true;
    expected.conversationId = u"18f2a7c3d9e4b000"_s;
    expected.messageId = u"<booking-ABC@airline.example>"_s;
    expected.inReplyTo = u"<question-1@example.org>"_s;
    expected.references = u"<question-1@example.org>"_s;
    expected.isSentByUser = false;
    expected.replyTo = u"help@airline.example"_s;
    expected.returnPath = u"<bounces@airline.example>"_s;
    expected.authenticationResults = u"mx.google.com; dkim=pass header.i=@airline.example; spf=pass"_s;
    expected.xMailer = u"AirMail 5"_s;
    expected.extractedLinkDomains = {u"airline.example"_s, u"checkin.airline.example"_s};

    const Email mapped = GmailMessageMapper::map(message, accountId, labels);
    // Both forms are compared, so a difference that one of them does not carry still fails the
    // other.
    QCOMPARE(mapped.toJson(DateCoding::iso8601), expected.toJson(DateCoding::iso8601));
    QCOMPARE(mapped, expected);
}

void TestGmailMessageMapper::decodesSnippetReferences_data()
{
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("expected");
    QTest::addRow("decimal apostrophe") << u"Don&#39;t miss it"_s << u"Don't miss it"_s;
    QTest::addRow("hexadecimal apostrophe") << u"It&#x27;s here"_s << u"It's here"_s;
    QTest::addRow("named references") << u"Fish &amp; chips, &quot;fresh&quot;, 3 &lt; 4 &gt; 2"_s
                                      << u"Fish & chips, \"fresh\", 3 < 4 > 2"_s;
    QTest::addRow("escaped markup stays text")
        << u"&lt;img src=&quot;http://t.example/p.gif&quot;&gt;"_s << u"<img src=\"http://t.example/p.gif\">"_s;
    // Text made by decoding is not read again: &amp;lt; ends as &lt;. Replacing &amp; before the
    // others would wrongly turn it into <.
    QTest::addRow("decoded once") << u"&amp;lt; is how HTML writes &lt;"_s << u"&lt; is how HTML writes <"_s;
    // An ampersand alone is no reference, and "&D;" has the form of one but no such name exists,
    // so both stay as written.
    QTest::addRow("no reference") << u"AT&T and R&D; a & b"_s << u"AT&T and R&D; a & b"_s;
    // U+1F389 lies above U+FFFF and takes two UTF-16 units, D83C and DF89; cutting the number to
    // 16 bits would give another character.
    QTest::addRow("outside the basic plane") << u"Party &#x1F389;"_s << u"Party \U0001F389"_s;
}

// Only the snippet changes: every other field maps exactly as before.
void TestGmailMessageMapper::decodesSnippetReferences()
{
    QFETCH(QString, snippet);
    const QJsonObject fixture = QJsonDocument::fromJson(test::fixtureBytes(u"gmail/message-full.json"_s)).object();
    // Maps the untouched fixture, to have something to measure the changed message against.
    const Email plain = GmailMessageMapper::map(GmailMessage::fromJson(fixture), accountId, {});
    Email mapped = GmailMessageMapper::map(GmailMessage::fromJson(test::withMember(fixture, u"snippet"_s, snippet)),
                                           accountId, {});
    QTEST(mapped.snippet, "expected");
    // Makes the one field that should differ equal, so that the comparison below covers all the
    // rest.
    mapped.snippet = plain.snippet;
    QCOMPARE(mapped.toJson(DateCoding::iso8601), plain.toJson(DateCoding::iso8601));
}

void TestGmailMessageMapper::mapsRealWorldMessages_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("body");
    // In these three messages several parts hold text, and the one the sender wrote comes first;
    // taking the last would show a footer or the returned mail.
    QTest::addRow("signed message through a list: the signed text, not the list footer")
        << u"gmail/message-signed.json"_s << u"Ada Lovelace|ada@example.org"_s
        << u"Engine list|engine@lists.example.org"_s
        << u"Charles,\r\n\r\nthe minutes of Tuesday's meeting are below.\r\n\r\nAda\r\n"_s;
    QTest::addRow("list digest from an older-style sender: the contents, not the footer")
        << u"gmail/message-digest.json"_s << u"Engine list digest|engine-request@lists.example.org"_s
        << u"<none>|engine@lists.example.org"_s
        << u"Send Engine mailing list submissions to\r\n\tengine@lists.example.org\r\n\r\nToday's Topics:\r\n\r\n"
           "   1. Re: Build fails on Debian 12 (Ada Lovelace)\r\n   2. Release 2.1 (Charles Babbage)\r\n"_s;
    QTest::addRow("bounce report: the notice, not the returned message")
        << u"gmail/message-bounce.json"_s << u"Mail Delivery System|MAILER-DAEMON@mx.example.net"_s
        << u"<none>|ada@example.org"_s
        << u"This is the mail system at host mx.example.net.\r\n\r\n"
           "I'm sorry to have to inform you that your message could not\r\n"
           "be delivered to one or more recipients.\r\n\r\n"
           "<charles@example.net>: host mx.example.net said: 550 5.1.1 User unknown\r\n"_s;
}

void TestGmailMessageMapper::mapsRealWorldMessages()
{
    QFETCH(QString, fixture);
    // No label names are passed in: sender, recipients and body do not depend on them.
    const Email mapped = GmailMessageMapper::map(GmailMessage::decode(test::fixtureBytes(fixture)), accountId, {});
    QTEST(render({mapped.from}), "from");
    QTEST(render(mapped.to), "to");
    QTEST(mapped.body, "body");
}

void TestGmailMessageMapper::readsDeclaredCharsetAndSentLabel()
{
    const GmailMessage message = GmailMessage::decode(test::fixtureBytes(u"gmail/message-windows1252.json"_s));
    const Email mapped = GmailMessageMapper::map(message, accountId, {});
    // The euro sign exists in windows-1252, as byte 0x80, but not in ISO-8859-1, so reading the
    // bytes as the more common Latin-1 would fail here.
    QCOMPARE(mapped.body, u"<html><body><p>Caf\u00e9 cr\u00e8me \u00e0 2\u20ac</p></body></html>"_s);
    // Its Subject header is empty.
    QCOMPARE(mapped.subject, u"(No Subject)"_s);
    QCOMPARE(mapped.from, (EmailAddress{std::nullopt, u"ada@example.org"_s}));
    QVERIFY(mapped.to.isEmpty());
    QVERIFY(mapped.isSentByUser);
    QVERIFY(mapped.isRead);
    QVERIFY(!mapped.hasAttachments);
    QCOMPARE(mapped.messageId, std::nullopt);
}

void TestGmailMessageMapper::readsLabels_data()
{
    QTest::addColumn<QJsonValue>("labelIds");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("category");
    QTest::addRow("unread with a known user label")
        << QJsonValue(QJsonArray{u"INBOX"_s, u"UNREAD"_s, u"Label_7"_s}) << false << false << u"Work"_s;
    // Label_8 has no entry in the name map and is skipped. SENT sets the sent flag but gives no
    // category, though the map below names it like one.
    QTest::addRow("unknown user label and system labels add nothing")
        << QJsonValue(QJsonArray{u"Label_8"_s, u"INBOX"_s, u"SENT"_s}) << true << true << u"<none>"_s;
    // Lower-case "unread" is not UNREAD, so the message counts as read, and "label_7" does not
    // find Label_7.
    QTest::addRow("label ids compared in case")
        << QJsonValue(QJsonArray{u"unread"_s, u"label_7"_s}) << true << false << u"<none>"_s;
    // A null list is taken as no labels at all: read, not sent and without a category.
    QTest::addRow("no label list") << QJsonValue() << true << false << u"<none>"_s;
}

void TestGmailMessageMapper::readsLabels()
{
    QFETCH(QJsonValue, labelIds);
    QJsonObject object = test::FakeGmailServer::message(u"m1"_s, 1714557600000);
    if (labelIds.isUndefined())
        object.remove(u"labelIds"_s);
    else
        object.insert(u"labelIds"_s, labelIds);
    // SENT has a name with the category prefix, so the second row fails if system labels are ever
    // looked up as categories.
    const GmailMessageMapper::LabelMap labels{{u"Label_7"_s, u"Quillmarsh-Work"_s}, {u"SENT"_s, u"Quillmarsh-Sent"_s}};
    const Email mapped = GmailMessageMapper::map(GmailMessage::fromJson(object), accountId, labels);
    QTEST(mapped.isRead, "read");
    QTEST(mapped.isSentByUser, "sent");
    QTEST(mapped.category.value_or(u"<none>"_s), "category");
}

void TestGmailMessageMapper::readsInternalDate_data()
{
    QTest::addColumn<QString>("internalDate");
    QTest::addColumn<qint64>("milliseconds");
    QTest::addRow("thirteen digits") << u"1714557600123"_s << qint64(1714557600123);
    // Rounded to the nearest millisecond: 123.6 becomes 124.
    QTest::addRow("fraction") << u"1714557600123.6"_s << qint64(1714557600124);
    // An unreadable date becomes the epoch, not an invalid date, so callers always get a usable
    // value.
    QTest::addRow("empty") << QString() << qint64(0);
    QTest::addRow("letter") << u"17145576001x3"_s << qint64(0);
    // No trimming takes place: one blank makes the whole value unreadable.
    QTest::addRow("leading blank") << u" 1714557600123"_s << qint64(0);
    // 1.7145576001236e12 is 1714557600123.6, which rounds to ...124 like the plain fraction above.
    QTest::addRow("exponent") << u"1.7145576001236e12"_s << qint64(1714557600124);
    QTest::addRow("bare sign") << u"-"_s << qint64(0);
    QTest::addRow("bare point") << u"."_s << qint64(0);
    QTest::addRow("exponent without digits") << u"17e"_s << qint64(0);
    // Values a sender may send at any length: each must be read in one pass.
    const QString million(1'000'000, u'7');
    // Well formed, but far beyond what 64 bits hold; overflow gives the epoch like any bad input.
    QTest::addRow("a million digits") << million << qint64(0);
    QTest::addRow("a million digits and a letter") << million + u'x' << qint64(0);
    // Length alone is no fault: the endless .777 only rounds the last digit up.
    QTest::addRow("a million-digit fraction") << u"1714557600123."_s + million << qint64(1714557600124);
}

void TestGmailMessageMapper::readsInternalDate()
{
    QFETCH(QString, internalDate);
    QFETCH(qint64, milliseconds);
    const QDateTime date = GmailMessageMapper::receivedDate(internalDate);
    QCOMPARE(date.toMSecsSinceEpoch(), milliseconds);
    // The date must be in UTC in the failing rows too, whatever zone the machine runs in.
    QCOMPARE(date.offsetFromUtc(), 0);
}

void TestGmailMessageMapper::parsesOneAddress_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("parsed");
    QTest::addRow("name and address") << u"Ada Lovelace <ada@x.org>"_s << u"Ada Lovelace|ada@x.org"_s;
    QTest::addRow("quoted name") << u"\"Ada Lovelace\" <ada@x.org>"_s << u"Ada Lovelace|ada@x.org"_s;
    QTest::addRow("quoted comma") << u"\"Doe, John\" <j@x.org>"_s << u"Doe, John|j@x.org"_s;
    QTest::addRow("brackets alone") << u"<ada@x.org>"_s << u"<none>|ada@x.org"_s;
    // An unquoted name has to be parted from the bracket by a blank, else it is dropped; a quoted
    // name may touch it, as a later row shows.
    QTest::addRow("name touching bracket") << u"Ada<ada@x.org>"_s << u"<none>|ada@x.org"_s;
    // One blank belongs to the separator and is dropped; the second stays at the end of the name.
    QTest::addRow("two blanks before bracket") << u"Ada  <ada@x.org>"_s << u"Ada |ada@x.org"_s;
    // Blanks are kept here; the list parser trims each piece before it gets this far.
    QTest::addRow("bare address kept untrimmed") << u" ada@x.org "_s << u"<none>| ada@x.org "_s;
    QTest::addRow("blanks inside brackets kept") << u"A < a@x.org >"_s << u"A| a@x.org "_s;
    // Empty input still gives an address value, with no name and an empty address.
    QTest::addRow("empty") << QString() << u"<none>|"_s;
    // Without brackets, the comment in parentheses supplies the name.
    QTest::addRow("older form: name in a comment") << u"ada@x.org (Ada Lovelace)"_s << u"Ada Lovelace|ada@x.org"_s;
    QTest::addRow("nested comment") << u"ada@x.org (Ada (Countess) Lovelace)"_s
                                    << u"Ada (Countess) Lovelace|ada@x.org"_s;
    // A name without an address is kept, since bounce senders look like this.
    QTest::addRow("empty brackets of a bounce") << u"MAILER DAEMON <>"_s << u"MAILER DAEMON|"_s;
    QTest::addRow("quoted name touching bracket") << u"\"Ada\"<ada@x.org>"_s << u"Ada|ada@x.org"_s;
    QTest::addRow("escaped quotes in a quoted name")
        << u"\"Ada \\\"Countess\\\" L.\" <ada@x.org>"_s << u"Ada \"Countess\" L.|ada@x.org"_s;
    // The first < lies inside the quotes and is part of the name, so quotes have to be followed
    // before brackets are looked for.
    QTest::addRow("brackets inside a quoted name are name")
        << u"\"Bank <help@bank.example>\" <x@y.example>"_s << u"Bank <help@bank.example>|x@y.example"_s;
    // When brackets give the address, a comment is dropped and not used as the name.
    QTest::addRow("comment inside a name") << u"Ada Lovelace (work) <ada@x.org>"_s << u"Ada Lovelace|ada@x.org"_s;
    // This parser takes its input as one address and does not split at commas; only the list
    // parser does.
    QTest::addRow("unquoted comma in a name") << u"Doe, John <j@x.org>"_s << u"Doe, John|j@x.org"_s;
    // A no-break space works as the separator before the bracket but is kept between the words of
    // the name.
    QTest::addRow("no-break space before bracket")
        << u"Ada\u00a0Lovelace\u00a0<ada@x.org>"_s << u"Ada\u00a0Lovelace|ada@x.org"_s;
    QTest::addRow("unclosed bracket runs to the end") << u"Ada <ada@x.org"_s << u"Ada|ada@x.org"_s;
    // Sender-controlled values of any length: each must be read in one pass.
    const QString words = u"Ada Lovelace "_s.repeated(24'000);
    QTest::addRow("300 KB without a bracket") << words << u"<none>|"_s + words;
    // Only the last blank is cut off, as the separator before the bracket.
    QTest::addRow("300 KB name before a bracket") << words + u"<ada@x.org>"_s << words.chopped(1) + u"|ada@x.org"_s;
    QTest::addRow("300 KB of open brackets") << u"<"_s.repeated(300'000) << u"<none>|"_s;
}

void TestGmailMessageMapper::parsesOneAddress()
{
    QFETCH(QString, value);
    QTEST(render({GmailMessageMapper::parseEmailAddress(value)}), "parsed");
}

void TestGmailMessageMapper::parsesAddressLists_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("parsed");
    QTest::addRow("quoted comma stays in the name")
        << u"\"Doe, John\" <j@x.org>, b@y.org"_s << u"Doe, John|j@x.org;<none>|b@y.org"_s;
    // A comma inside closed brackets belongs to the address and does not split.
    QTest::addRow("comma inside brackets") << u"Odd <a,b@x.org>, c@y.org"_s << u"Odd|a,b@x.org;<none>|c@y.org"_s;
    QTest::addRow("escaped quotes keep their comma in one address")
        << u"\"A \\\"B, C\\\" D\" <a@x.org>"_s << u"A \"B, C\" D|a@x.org"_s;
    // The pieces are trimmed on both sides, so a folded header with tabs leaves no trace in the
    // names.
    QTest::addRow("spaces and tabs trimmed") << u"Ann <a@x.org>,\t Bob <b@y.org> "_s << u"Ann|a@x.org;Bob|b@y.org"_s;
    // Of the five pieces three are empty and vanish, which leaves two addresses.
    QTest::addRow("empty pieces dropped") << u",a@x.org,,b@y.org,"_s << u"<none>|a@x.org;<none>|b@y.org"_s;
    // A piece holding a blank is not empty when it is checked; it is trimmed later and stays as an
    // entry with no address.
    QTest::addRow("blank piece kept") << u"a@x.org, ,b@y.org"_s << u"<none>|a@x.org;<none>|;<none>|b@y.org"_s;
    // A quote that never closes counts as an ordinary character, so the comma after it splits and
    // the quote remains in the first piece.
    QTest::addRow("unclosed quote splits at every comma")
        << u"\"Doe, John <j@x.org>"_s << u"<none>|\"Doe;John|j@x.org"_s;
    QTest::addRow("empty") << QString() << QString();
    QTest::addRow("older form with a comma in the comment")
        << u"ada@x.org (Lovelace, Ada), b@y.org"_s << u"Lovelace, Ada|ada@x.org;<none>|b@y.org"_s;
    // The group's name and its closing semicolon are dropped and the members join the list like
    // the others.
    QTest::addRow("group") << u"Engine team: ada@x.org, \"Doe, J\" <j@x.org>;, c@z.org"_s
                           << u"<none>|ada@x.org;Doe, J|j@x.org;<none>|c@z.org"_s;
    QTest::addRow("empty group") << u"undisclosed-recipients:;"_s << QString();
    QTest::addRow("empty group with a blank") << u"undisclosed-recipients: ;"_s << QString();
    // Only a closing semicolon makes a group; without it, cutting at the colon would lose the
    // start of the name.
    QTest::addRow("colon without a group end is text") << u"Re: Team <t@x.org>"_s << u"Re: Team|t@x.org"_s;
    QTest::addRow("empty brackets of a bounce")
        << u"MAILER DAEMON <>, ada@x.org"_s << u"MAILER DAEMON|;<none>|ada@x.org"_s;
    // A new < comes before any >, so the first bracket was never closed: it ends at the comma and
    // Bob is not swallowed.
    QTest::addRow("unclosed bracket ends at the next comma")
        << u"Ann <a@x.org, Bob <b@y.org>, c@z.org"_s << u"Ann|a@x.org;Bob|b@y.org;<none>|c@z.org"_s;
    QTest::addRow("unclosed bracket at the end") << u"Ann <a@x.org, b@y.org"_s << u"Ann|a@x.org;<none>|b@y.org"_s;
    QTest::addRow("no-break space before bracket")
        << u"Ada\u00a0<ada@x.org>, Bob <b@y.org>"_s << u"Ada|ada@x.org;Bob|b@y.org"_s;
    // Sender-controlled values of any length: each must be read in one pass.
    const QString words = u"Ada Lovelace "_s.repeated(24'000);
    // The last blank is trimmed in a list, unlike in the single-address row with the same words.
    QTest::addRow("300 KB without a bracket") << words << u"<none>|"_s + words.chopped(1);
    QTest::addRow("30,000 addresses") << QStringList(30'000, u"a@x.org"_s).join(u", "_s)
                                      << QStringList(30'000, u"<none>|a@x.org"_s).join(u';');
    // After a quote or comment that never closes, every later one is read
    // as plain text at once rather than scanned to the end again.
    QStringList quoteEntries(250'000, u"<none>|\\\""_s);
    // The value is one opening quote, then backslash, quote and comma 250,000 times. Nothing
    // closes the first quote, so every comma splits, and only the first piece carries the extra
    // quote.
    quoteEntries.first() = u"<none>|\"\\\""_s;
    QTest::addRow("a quote never closed before 1 MB")
        << u"\""_s + u"\\\","_s.repeated(250'000) << quoteEntries.join(u';');
    QStringList commentEntries(250'000, u"<none>|\\)"_s);
    // Built like the quotes above, with an opening parenthesis that the escaped closing ones never
    // match.
    commentEntries.first() = u"<none>|(\\)"_s;
    QTest::addRow("a comment never closed before 1 MB")
        << u"("_s + u"\\),"_s.repeated(250'000) << commentEntries.join(u';');
}

void TestGmailMessageMapper::parsesAddressLists()
{
    QFETCH(QString, value);
    QTEST(render(GmailMessageMapper::parseEmailAddresses(value)), "parsed");
}

void TestGmailMessageMapper::extractsBody_data()
{
    QTest::addColumn<QJsonArray>("parts");
    QTest::addColumn<QJsonObject>("ownBody");
    QTest::addColumn<QString>("text");

    const QByteArray html = "<p>html</p>";
    const QByteArray plain = "plain";
    const QJsonObject none;
    // The payload's own body is preferred although the part offers HTML; the parts are looked at
    // only if it gives no text.
    QTest::addRow("own body wins over an HTML part")
        << QJsonArray{part(u"text/html"_s, html)} << body(plain) << u"plain"_s;
    // Five base64 characters leave one over after a group of four, and six bits do not make a
    // byte, so this data has no decoding and the parts are used.
    QTest::addRow("own body that never decodes: the parts")
        << QJsonArray{part(u"text/html"_s, html)} << QJsonObject{{u"data"_s, u"QUJDR"_s}} << u"<p>html</p>"_s;
    QTest::addRow("alternative prefers HTML")
        << QJsonArray{multipart({part(u"text/plain"_s, plain), part(u"text/html"_s, "<div>rich</div>")})} << none
        << u"<div>rich</div>"_s;
    QTest::addRow("alternative with plain text only")
        << QJsonArray{multipart({part(u"text/plain"_s, plain)})} << none << u"plain"_s;
    // Within an alternative, text that looks like HTML is preferred even when its part calls
    // itself plain.
    QTest::addRow("nested text that looks like HTML beats a plain part")
        << QJsonArray{part(u"text/plain"_s, plain), multipart({part(u"text/plain"_s, "<div>x</div>")})} << none
        << u"<div>x</div>"_s;
    // In an alternative the last version is the richest, so a later part of equal rank replaces an
    // earlier one.
    QTest::addRow("last HTML part wins")
        << QJsonArray{part(u"text/html"_s, "<p>1</p>"), part(u"text/html"_s, "<p>2</p>")} << none << u"<p>2</p>"_s;
    // A part's mimeType is compared exactly, so neither of these is read. The container's type, in
    // contrast, may be in any letter case.
    QTest::addRow("type in other case or with parameters is not read")
        << QJsonArray{part(u"TEXT/HTML"_s, html), part(u"text/plain; charset=utf-8"_s, plain)} << none << QString();
    // The bytes FC and DF are ü and ß in ISO-8859-1, here named in quotes. The e is written \x65
    // because a hexadecimal escape takes every hex digit after it, so "\xdfe" would be one
    // oversized escape.
    QTest::addRow("declared charset")
        << QJsonArray{part(u"text/html"_s, "<p>Gr\xfc\xdf\x65</p>", u"text/html; charset=\"ISO-8859-1\""_s)} << none
        << u"<p>Gr\u00fc\u00dfe</p>"_s;
    // A charset the program does not know is no failure: the bytes C3 A9 are read as UTF-8 and
    // give é.
    QTest::addRow("unknown charset read as UTF-8")
        << QJsonArray{part(u"text/plain"_s, "caf\xc3\xa9", u"text/plain; charset=x-unheard-of"_s)} << none
        << u"caf\u00e9"_s;
    // The parts are first read strictly, so an intact plain text beats a damaged HTML part.
    QTest::addRow("invalid UTF-8 is no text")
        << QJsonArray{part(u"text/html"_s, "<p>\xff\xfe</p>"), part(u"text/plain"_s, plain)} << none << u"plain"_s;
    QTest::addRow("nothing") << QJsonArray{} << none << QString();
    // E9 opens a three-byte sequence and the data ends there. A decoder that merely waits for more
    // bytes would report no error, so the end has to be checked too.
    QTest::addRow("UTF-8 cut inside a sequence is no text")
        << QJsonArray{part(u"text/plain"_s, "Cafe"), part(u"text/html"_s, "<p>Caf\xe9")} << none << u"Cafe"_s;
    // Only when no part decodes strictly are the bad bytes replaced: C3 before a blank and the
    // lone FF each become U+FFFD, and the rest is kept.
    QTest::addRow("bad bytes in the only text are replaced")
        << QJsonArray{part(u"text/plain"_s, "caf\xc3 ok \xff end")} << none << u"caf\ufffd ok \ufffd end"_s;
    // FC and DF give one replacement each and the e survives, because DF does not consume the
    // ordinary letter after it.
    QTest::addRow("undeclared Latin-1 is kept with replacements")
        << QJsonArray{part(u"text/html"_s, "<p>Gr\xfc\xdf\x65</p>")} << none << u"<p>Gr\ufffd\ufffde</p>"_s;
    QTest::addRow("text cut inside a sequence keeps its head")
        << QJsonArray{part(u"text/plain"_s, "Caf\xe9")} << none << u"Caf\ufffd"_s;
    // Damaged texts are ranked like intact ones, so HTML still wins.
    QTest::addRow("HTML still preferred when every text is damaged")
        << QJsonArray{part(u"text/plain"_s, "plain\xff"), part(u"text/html"_s, "<p>\xff</p>")} << none
        << u"<p>\ufffd</p>"_s;
    QTest::addRow("damaged own body is the best text") << QJsonArray{} << body("x\xffy") << u"x\ufffdy"_s;
}

void TestGmailMessageMapper::extractsBody()
{
    QFETCH(QJsonArray, parts);
    QFETCH(QJsonObject, ownBody);
    // In these rows an empty object means that the payload has no body member.
    const auto own = ownBody.isEmpty() ? std::nullopt : std::optional(ownBody);
    QTEST(GmailMessageMapper::extractGmailBody(payload(parts, own)).text, "text");
}

void TestGmailMessageMapper::choosesTheMessagePart_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QJsonArray>("parts");
    QTest::addColumn<QString>("text");
    const QJsonObject first = part(u"text/plain"_s, "first");
    const QJsonObject second = part(u"text/plain"_s, "second");
    const QJsonObject html = part(u"text/html"_s, "<div>page</div>");
    // In a mixed message the first part with text is the message and later ones are attachments or
    // footers; the alternative rows at the end take the last.
    QTest::addRow("mixed: the first of two texts") << u"multipart/mixed"_s << QJsonArray{first, second} << u"first"_s;
    QTest::addRow("mixed: plain text before an HTML part")
        << u"multipart/mixed"_s << QJsonArray{first, html} << u"first"_s;
    // A nested alternative is settled by its own rule first, and its result then counts as the
    // first text.
    QTest::addRow("mixed: an alternative first gives its HTML")
        << u"multipart/mixed"_s << QJsonArray{multipart({first, html}), second} << u"<div>page</div>"_s;
    QTest::addRow("mixed: an alternative of plain text only, then a footer")
        << u"multipart/mixed"_s << QJsonArray{multipart({first}), second} << u"first"_s;
    // The image has no body and the second part is not valid UTF-8. As an intact text follows,
    // neither is used and nothing is replaced.
    QTest::addRow("mixed: parts without text are passed over")
        << u"multipart/mixed"_s
        << QJsonArray{QJsonObject{{u"mimeType"_s, u"image/png"_s}}, part(u"text/plain"_s, "\xff"), second}
        << u"second"_s;
    QTest::addRow("signed: the signed part, not the signature")
        << u"multipart/signed"_s << QJsonArray{first, part(u"text/plain"_s, "-----BEGIN PGP SIGNATURE-----")}
        << u"first"_s;
    QTest::addRow("related: the root") << u"multipart/related"_s << QJsonArray{html, first} << u"<div>page</div>"_s;
    // The returned mail holds HTML, which would win if the whole tree were searched for it.
    QTest::addRow("report: the notice")
        << u"multipart/report"_s
        << QJsonArray{first, QJsonObject{{u"mimeType"_s, u"message/rfc822"_s}, {u"parts"_s, QJsonArray{html}}}}
        << u"first"_s;
    // Each message sits in a message/rfc822 wrapper, which has to be entered to find any text.
    QTest::addRow("digest: the first message")
        << u"multipart/digest"_s
        << QJsonArray{multipart({first}, u"message/rfc822"_s), multipart({second}, u"message/rfc822"_s)} << u"first"_s;
    QTest::addRow("unknown multipart read as mixed")
        << u"multipart/x-unheard-of"_s << QJsonArray{first, second} << u"first"_s;
    QTest::addRow("alternative: the last of two texts")
        << u"multipart/alternative"_s << QJsonArray{first, second} << u"second"_s;
    // The container's type is compared without regard to case; read as mixed, this would give
    // "first".
    QTest::addRow("alternative named in other case")
        << u"Multipart/Alternative"_s << QJsonArray{first, html} << u"<div>page</div>"_s;
}

void TestGmailMessageMapper::choosesTheMessagePart()
{
    QFETCH(QString, container);
    QFETCH(QJsonArray, parts);
    QTEST(GmailMessageMapper::extractGmailBody(payload(parts, std::nullopt, container)).text, "text");
}

// The type of the part a text comes from says how it is shown: plain text as
// written, HTML as text.
void TestGmailMessageMapper::namesTheBodysFormat_data()
{
    QTest::addColumn<GmailPayload>("payload");
    QTest::addColumn<std::optional<BodyFormat>>("format");
    // Has tags and an escaped reference in it, so a format guessed from the content would come out
    // as HTML.
    const QByteArray tagged = "please review <b>not bold</b> &lt;ent&gt;";
    const QJsonObject plain = part(u"text/plain"_s, tagged);
    const QJsonObject html = part(u"text/html"_s, "<div>page</div>");
    const std::optional<BodyFormat> unnamed;
    QTest::addRow("own plain body") << payload({}, body(tagged), u"text/plain"_s) << std::optional(BodyFormat::plain);
    QTest::addRow("own HTML body") << payload({}, body(tagged), u"text/html"_s) << std::optional(BodyFormat::html);
    // The payload is a multipart by type, so nothing says how its own body is to be shown and the
    // format stays empty.
    QTest::addRow("own body of another type") << payload({}, body(tagged)) << unnamed;
    QTest::addRow("alternative: HTML") << payload({plain, html}) << std::optional(BodyFormat::html);
    QTest::addRow("alternative: plain text only") << payload({plain}) << std::optional(BodyFormat::plain);
    // The nested text is chosen because it looks like HTML, but the format follows its declared
    // type.
    QTest::addRow("nested plain text that looks like HTML stays plain")
        << payload({part(u"text/plain"_s, "x"), multipart({part(u"text/plain"_s, "<div>x</div>")})})
        << std::optional(BodyFormat::plain);
    QTest::addRow("mixed: plain text first")
        << payload({plain, html}, std::nullopt, u"multipart/mixed"_s) << std::optional(BodyFormat::plain);
}

void TestGmailMessageMapper::namesTheBodysFormat()
{
    QFETCH(GmailPayload, payload);
    QTEST(GmailMessageMapper::extractGmailBody(payload).format, "format");
}

void TestGmailMessageMapper::decodesBodyData_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("text");
    // Keeps "could not be decoded" apart from an empty text, which would be a valid result.
    const QString none = u"<none>"_s;
    QTest::addRow("UTF-8") << test::FakeGmailServer::bodyData("Caf\xc3\xa9") << QByteArray() << u"Caf\u00e9"_s;
    // E9 waits for two more bytes that never come. The whole text is refused, not shortened to
    // "Caf".
    QTest::addRow("UTF-8 cut at the end") << test::FakeGmailServer::bodyData("Caf\xe9") << QByteArray() << none;
    QTest::addRow("declared UTF-8 cut at the end")
        << test::FakeGmailServer::bodyData("Caf\xc3") << QByteArrayLiteral("utf-8") << none;
    // 82 is the first byte of a two-byte Shift_JIS character, so the check for a cut end applies
    // to other charsets as well.
    QTest::addRow("multi-byte charset cut at the end")
        << test::FakeGmailServer::bodyData("ab\x82") << QByteArrayLiteral("Shift_JIS") << none;
    // Breaks of both kinds fall inside the base64 groups and have to be skipped without disturbing
    // the four-character grouping.
    QTest::addRow("line breaks in the data")
        << u"Q2Fm\r\nw6kg\nY3LD\r\nqG1l"_s << QByteArray() << u"Caf\u00e9 cr\u00e8me"_s;
    QTest::addRow("invalid UTF-8") << test::FakeGmailServer::bodyData("a\xff!") << QByteArray() << none;
    // The bytes that fail as UTF-8 above are complete here, since each byte is one character.
    QTest::addRow("single-byte charset") << test::FakeGmailServer::bodyData("Caf\xe9")
                                         << QByteArrayLiteral("windows-1252") << u"Caf\u00e9"_s;
}

void TestGmailMessageMapper::decodesBodyData()
{
    QFETCH(QString, data);
    QFETCH(QByteArray, charset);
    QTEST(GmailMessageMapper::decodeBodyData(data, charset).value_or(u"<none>"_s), "text");
}

void TestGmailMessageMapper::decodesMessagesStrictly_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    // The member a failure names; empty when the message decodes.
    QTest::addColumn<QString>("failing");
    // Adds the headers array the payload needs, so that a failure can only come from the member
    // under test.
    const auto payloadWith = [](const QString& name, const QJsonValue& value) {
        return QJsonValue(QJsonObject{{u"headers"_s, QJsonArray{}}, {name, value}});
    };
    const auto payloadWithPart = [&payloadWith](const QJsonObject& part) {
        return payloadWith(u"parts"_s, QJsonArray{part});
    };
    // Takes JSON values and not strings, so a row can put in a number or null.
    const auto header = [](const QJsonValue& name, const QJsonValue& value) {
        return QJsonObject{{u"name"_s, name}, {u"value"_s, value}};
    };
    QTest::addRow("no snippet") << u"snippet"_s << QJsonValue() << u"snippet"_s;
    // The message's own snippet may not be null, while null members of a nested part pass as
    // absent further down.
    QTest::addRow("null snippet") << u"snippet"_s << QJsonValue(QJsonValue::Null) << u"snippet"_s;
    QTest::addRow("no payload") << u"payload"_s << QJsonValue() << u"payload"_s;
    QTest::addRow("payload as text") << u"payload"_s << QJsonValue(u"x"_s) << u"payload"_s;
    // The date must arrive as text; a number is refused, not converted.
    QTest::addRow("internal date as a number") << u"internalDate"_s << QJsonValue(1714557600000.0) << u"internalDate"_s;
    // The failure names the innermost member, headers, and not the payload that holds it.
    QTest::addRow("payload without headers")
        << u"payload"_s << QJsonValue(QJsonObject{{u"body"_s, QJsonObject{}}}) << u"headers"_s;
    // At the top only the headers are needed; body, parts, type and file name may be absent.
    QTest::addRow("payload with headers only")
        << u"payload"_s << QJsonValue(QJsonObject{{u"headers"_s, QJsonArray{}}}) << QString();
    QTest::addRow("header without a value")
        << u"payload"_s << QJsonValue(QJsonObject{{u"headers"_s, QJsonArray{QJsonObject{{u"name"_s, u"To"_s}}}}})
        << u"value"_s;
    // An element that is no object is blamed on the list, while a bad member inside an element is
    // named itself.
    QTest::addRow("header list holding a text")
        << u"payload"_s << QJsonValue(QJsonObject{{u"headers"_s, QJsonArray{u"Subject: x"_s}}}) << u"headers"_s;
    QTest::addRow("header value as a number")
        << u"payload"_s << QJsonValue(QJsonObject{{u"headers"_s, QJsonArray{header(u"Subject"_s, 7)}}}) << u"value"_s;
    QTest::addRow("header name null")
        << u"payload"_s << QJsonValue(QJsonObject{{u"headers"_s, QJsonArray{header(QJsonValue::Null, u"x"_s)}}})
        << u"name"_s;
    QTest::addRow("parts as an object") << u"payload"_s << payloadWith(u"parts"_s, QJsonObject{}) << u"parts"_s;
    // A nested part may even be empty, although the payload around it needs headers.
    QTest::addRow("part without a type") << u"payload"_s << payloadWithPart(QJsonObject{}) << QString();
    QTest::addRow("part with null members") << u"payload"_s
                                            << payloadWithPart({{u"mimeType"_s, QJsonValue::Null},
                                                                {u"body"_s, QJsonValue::Null},
                                                                {u"parts"_s, QJsonValue::Null},
                                                                {u"headers"_s, QJsonValue::Null}})
                                            << QString();
    QTest::addRow("part body as text") << u"payload"_s << payloadWithPart({{u"body"_s, u"QUJD"_s}}) << u"body"_s;
    QTest::addRow("part body data as a number")
        << u"payload"_s << payloadWithPart({{u"body"_s, QJsonObject{{u"data"_s, 1}}}}) << u"data"_s;
    // The bad header sits two levels down: strictness reaches through the whole tree and is not
    // eased for parts that might never be shown.
    QTest::addRow("nested part header without a value")
        << u"payload"_s
        << payloadWithPart(
               {{u"parts"_s,
                 QJsonArray{QJsonObject{{u"headers"_s, QJsonArray{QJsonObject{{u"name"_s, u"Content-Type"_s}}}}}}}})
        << u"value"_s;
    QTest::addRow("file name as a number") << u"payload"_s << payloadWithPart({{u"filename"_s, 1}}) << u"filename"_s;
    QTest::addRow("no label list") << u"labelIds"_s << QJsonValue() << QString();
    QTest::addRow("null label list") << u"labelIds"_s << QJsonValue(QJsonValue::Null) << QString();
    // One wrong element refuses the whole list; dropping it quietly could lose a label.
    QTest::addRow("label id as a number") << u"labelIds"_s << QJsonValue(QJsonArray{u"INBOX"_s, 7}) << u"labelIds"_s;
    QTest::addRow("label list as text") << u"labelIds"_s << QJsonValue(u"INBOX"_s) << u"labelIds"_s;
}

void TestGmailMessageMapper::decodesMessagesStrictly()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(QString, failing);
    // Starts from a message that decodes and exchanges one member, so the outcome depends on that
    // member alone.
    const QJsonObject object = test::withMember(test::FakeGmailServer::message(u"m1"_s, 1714557600000), member, value);
    // These rows only have to decode, so the slot ends here, before the block that expects an
    // exception.
    if (failing.isEmpty()) {
        QCOMPARE(GmailMessage::fromJson(object).id, u"m1"_s);
        return;
    }
    try {
        (void)GmailMessage::fromJson(object);
        QFAIL("decoded");
    } catch (const JsonDecodeError& error) {
        // The type of the exception is not enough: a row passes only if the right member is named.
        QCOMPARE(error.key(), failing);
    }
}

QM_TEST_MAIN(TestGmailMessageMapper)

} // namespace tst_gmailmessagemapper
#include "tst_gmailmessagemapper.moc"
