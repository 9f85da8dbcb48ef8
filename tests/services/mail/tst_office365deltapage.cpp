/*
 * Checks how a body sent by an Office 365 delta feed becomes data, without any network: mapItem
 * turns one JSON item into an Email, and read turns a whole page into messages, removed ids and
 * the link to go on from. The item tests compare the inbox mapping with the listing's own parser,
 * feed it malformed members, and then use it as the yardstick for the sent items mapping. The page
 * tests separate three outcomes: a page, JSON that is no page, and a body that is not JSON. Fixed
 * account data and a fixed mapping time keep the results repeatable.
 */
#include "TestMain.h"

#include "fakes/Fixtures.h"
#include "helpers/TestHelpers.h"

#include "core/JsonDecodeError.h"
#include "services/mail/graph/Office365DeltaPage.h"
#include "services/mail/graph/Office365MessageMapper.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_office365deltapage {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The three values go into each mapping below. The address decides whether an item counts as sent
// by the user, and mappedAt becomes the received date of an item that carries none.
const QUuid accountId = QUuid::fromString(u"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F"_s);
const QString accountEmail = u"me@example.org"_s;
const QDateTime mappedAt = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), QTimeZone::utc());

// Broken JSON gives a null document and so an empty object, not an error. A typing slip in a row's
// JSON would therefore surface as a failed check of the id "a".
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Fixes the feed to the inbox, so a test of the sent items has to call mapItem itself.
Email mapInbox(const QJsonObject& item)
{
    return Office365DeltaPage::mapItem(item, Office365DeltaFeed::inbox, accountId, accountEmail, mappedAt);
}

// Reads the fixture anew on each call, so a test may change the object it gets without affecting
// the next one.
QJsonObject fixtureItem()
{
    return test::fixtureObject(u"graph/page-full.json"_s).value(u"value").toArray().first().toObject();
}

QStringList addresses(const QList<EmailAddress>& list)
{
    QStringList result;
    for (const EmailAddress& address : list)
        result.append(address.address);
    return result;
}

using test::ids;

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// of its own: it fills the table for the slot of the same name, which then runs once for each row.
class TestOffice365DeltaPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mapsAWellFormedInboxItemAsTheListingDoes();
    void readsOddMembersAsAbsent_data();
    void readsOddMembersAsAbsent();
    void mapsASentItemAsTheUsersOwn();
    void readsPages_data();
    void readsPages();
    void rejectsABodyThatIsNotJson();
};

void TestOffice365DeltaPage::mapsAWellFormedInboxItemAsTheListingDoes()
{
    // The same fixture takes two ways: as raw bytes through the listing's parser, and as a single
    // object through the feed's mapper. Comparing whole Email values makes a field mapped in one
    // way but not in the other fail here.
    const QByteArray page = test::fixtureBytes(u"graph/page-full.json"_s);
    const Email listed = Office365MessageMapper::parsePage(page, accountId, accountEmail, mappedAt).emails.first();

    const Email fromFeed = mapInbox(fixtureItem());

    QCOMPARE(fromFeed, listed);
    QCOMPARE(fromFeed.inInbox, true);
    QCOMPARE(fromFeed.labels, fixtureItem().value(u"categories").toVariant().toStringList());
    QVERIFY(fromFeed.customLabelIds.isEmpty());

    // A plain-text body keeps saying so, as in the listing.
    QJsonObject plain = fixtureItem();
    // Replaces the fixture's body. The text holds tags on purpose: a mapper that judged by the
    // content and not by contentType would call it HTML.
    plain.insert(u"body"_s, QJsonObject{{u"contentType"_s, u"text"_s}, {u"content"_s, u"a <b>b</b>"_s}});
    QCOMPARE(mapInbox(plain).bodyFormat, BodyFormat::plain);
}

void TestOffice365DeltaPage::readsOddMembersAsAbsent_data()
{
    // The names given here must match those in QFETCH and QTEST, which look the columns up by name
    // at run time.
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("fromAddress");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("messageId");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<bool>("isSentByUser");

    // Stands for an optional without a value, so that an absent message id or verb stays distinct
    // from an empty text.
    const QString none = u"<none>"_s;
    QTest::addRow("only an id") << QByteArray(R"({"id":"a"})") << u"(No Subject)"_s << QString() << QStringList()
                                << none << none << false;
    QTest::addRow("null subject") << QByteArray(R"({"id":"a","subject":null})") << u"(No Subject)"_s << QString()
                                  << QStringList() << none << none << false;
    QTest::addRow("empty subject") << QByteArray(R"({"id":"a","subject":""})") << u"(No Subject)"_s << QString()
                                   << QStringList() << none << none << false;
    // In the raw literal the \t stays two characters, which the JSON parser then reads as a tab. A
    // subject of blanks alone counts as missing.
    QTest::addRow("blank subject") << QByteArray(R"({"id":"a","subject":" \t"})") << u"(No Subject)"_s << QString()
                                   << QStringList() << none << none << false;
    // The blank test does not trim what it lets through: the blanks around this subject stay.
    QTest::addRow("subject with blanks around") << QByteArray(R"({"id":"a","subject":" Re: hi "})") << u" Re: hi "_s
                                                << QString() << QStringList() << none << none << false;
    QTest::addRow("subject as a number") << QByteArray(R"({"id":"a","subject":5})") << u"(No Subject)"_s << QString()
                                         << QStringList() << none << none << false;
    QTest::addRow("sender without address") << QByteArray(R"({"id":"a","from":{"emailAddress":{"name":"Ann"}}})")
                                            << u"(No Subject)"_s << QString() << QStringList() << none << none << false;
    QTest::addRow("sender differs only in letter case")
        << QByteArray(R"({"id":"a","from":{"emailAddress":{"address":"ME@Example.ORG"}}})") << u"(No Subject)"_s
        << u"ME@Example.ORG"_s << QStringList() << none << none << true;
    // Elements that are objects but lack an address drop out one by one. Of four entries the first
    // and the last remain, in their order.
    QTest::addRow("recipients without address dropped")
        << QByteArray(R"({"id":"a","toRecipients":[{"emailAddress":{"address":"x@e.org"}},{"emailAddress":{"name":"N"}},
                      {},{"emailAddress":{"address":"y@e.org","name":"Y"}}]})")
        << u"(No Subject)"_s << QString() << QStringList{u"x@e.org"_s, u"y@e.org"_s} << none << none << false;
    QTest::addRow("recipient list with a text element")
        << QByteArray(R"({"id":"a","toRecipients":[{"emailAddress":{"address":"x@e.org"}},"y@e.org"]})")
        << u"(No Subject)"_s << QString() << QStringList() << none << none << false;
    // Header names match in any case, and the first match wins: <1@e>, not <2@e>.
    QTest::addRow("first message id in any case")
        << QByteArray(R"({"id":"a","internetMessageHeaders":[{"name":"MESSAGE-ID","value":"<1@e>"},
                      {"name":"Message-Id","value":"<2@e>"}]})")
        << u"(No Subject)"_s << QString() << QStringList() << u"<1@e>"_s << none << false;
    // One value of the wrong type makes the whole header list unreadable, including the valid
    // Message-ID before it.
    QTest::addRow("a header with a number voids the headers")
        << QByteArray(R"({"id":"a","internetMessageHeaders":[{"name":"Message-ID","value":"<1@e>"},
                      {"name":"X-Count","value":5}]})")
        << u"(No Subject)"_s << QString() << QStringList() << none << none << false;
    // The verb is read from text as a number, so the sign disappears and "+102" gives 102.
    QTest::addRow("verb as text")
        << QByteArray(R"({"id":"a","singleValueExtendedProperties":[{"id":"Integer 0x1081","value":"+102"}]})")
        << u"(No Subject)"_s << QString() << QStringList() << none << u"102"_s << false;
    // The same value as a JSON number is not taken; the property has to be text.
    QTest::addRow("verb as a number")
        << QByteArray(R"({"id":"a","singleValueExtendedProperties":[{"id":"Integer 0x1081","value":102}]})")
        << u"(No Subject)"_s << QString() << QStringList() << none << none << false;
    // The search ends at the first property with this id. Its value true is no text, so the verb
    // is absent, and the valid "5" behind it is not tried.
    QTest::addRow("odd first verb is not replaced by a later one")
        << QByteArray(R"({"id":"a","singleValueExtendedProperties":[{"id":"Integer 0x1081","value":true},
                      {"id":"Integer 0x1081","value":"5"}]})")
        << u"(No Subject)"_s << QString() << QStringList() << none << none << false;
}

void TestOffice365DeltaPage::readsOddMembersAsAbsent()
{
    QFETCH(QByteArray, item);
    const Email email = mapInbox(object(item));

    QCOMPARE(email.id, u"a"_s);
    QTEST(email.subject, "subject");
    QTEST(email.from.address, "fromAddress");
    QTEST(addresses(email.to), "to");
    QTEST(email.messageId.value_or(u"<none>"_s), "messageId");
    // Turned into text so that one column can hold both a number and the marker for none.
    QTEST(email.lastActionVerb ? QString::number(*email.lastActionVerb) : u"<none>"_s, "verb");
    QTEST(email.isSentByUser, "isSentByUser");
    // No row has a receivedDateTime, so the date falls back to the time of mapping.
    QCOMPARE(email.receivedDate, mappedAt);
    QCOMPARE(email.inInbox, true);
}

void TestOffice365DeltaPage::mapsASentItemAsTheUsersOwn()
{
    QJsonObject item = fixtureItem();
    // Makes the isRead check below telling: the item says true, and the sent items mapping must
    // still give false.
    item.insert(u"isRead"_s, true);

    const Email email =
        Office365DeltaPage::mapItem(item, Office365DeltaFeed::sentItems, accountId, accountEmail, mappedAt);

    // The same item read as an inbox item gives the expected values for the fields both feeds
    // share.
    const Email inbox = mapInbox(item);
    QCOMPARE(email.id, inbox.id);
    QCOMPARE(email.subject, inbox.subject);
    QCOMPARE(email.from, inbox.from);
    QCOMPARE(email.to, inbox.to);
    QCOMPARE(email.cc, inbox.cc);
    QCOMPARE(email.snippet, inbox.snippet);
    QCOMPARE(email.receivedDate, inbox.receivedDate);
    QCOMPARE(email.conversationId, inbox.conversationId);
    QCOMPARE(email.messageId, u"<statement-42@bank.example>"_s);
    QCOMPARE(email.inReplyTo, u"<request-7@example.org>"_s);
    QCOMPARE(email.references, inbox.references);

    // From here on the item's own data must not come through, though the fixture was made for the
    // inbox. These fields hold fixed values for a sent item; isSentByUser is true because of the
    // feed, whoever the sender is.
    QCOMPARE(email.body, QString());
    QCOMPARE(email.category, std::nullopt);
    QVERIFY(email.secondaryLabels.isEmpty());
    QVERIFY(email.extractedLinkDomains.isEmpty());
    QCOMPARE(email.isRead, false);
    QCOMPARE(email.hasAttachments, false);
    QCOMPARE(email.inInbox, false);
    QCOMPARE(email.isSentByUser, true);
    QCOMPARE(email.lastActionVerb, std::nullopt);
    QCOMPARE(email.replyTo, std::nullopt);
    QCOMPARE(email.returnPath, std::nullopt);
    QCOMPARE(email.authenticationResults, std::nullopt);
    QCOMPARE(email.xMailer, std::nullopt);
    QCOMPARE(email.phishingRisk, PhishingRisk::none);
}

void TestOffice365DeltaPage::readsPages_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isPage");
    QTest::addColumn<QStringList>("messageIds");
    QTest::addColumn<QStringList>("removedIds");
    QTest::addColumn<QString>("nextLink");
    QTest::addColumn<QString>("deltaLink");

    // An item with @removed goes to the removed ids whatever its reason, so b and c land there.
    // The two entries without an id vanish, which leaves a and d. With both links present the next
    // link wins and the delta link reads as absent.
    QTest::addRow("items, removals and both links")
        << QByteArray(R"({"value":[{"id":"a"},{"id":"b","@removed":{"reason":"deleted"}},{"@removed":{}},
                      {"subject":"no id"},{"id":"c","@removed":{"reason":"changed"}},{"id":"d"}],
                      "@odata.nextLink":"https://g/next","@odata.deltaLink":"https://g/delta"})")
        << true << QStringList{u"a"_s, u"d"_s} << QStringList{u"b"_s, u"c"_s} << u"https://g/next"_s << QString();
    QTest::addRow("last page") << QByteArray(R"({"value":[],"@odata.deltaLink":"https://g/delta"})") << true
                               << QStringList() << QStringList() << QString() << u"https://g/delta"_s;
    // A page needs no link to count as a page. The caller has to cope with neither being there.
    QTest::addRow("last page without link") << QByteArray(R"({"value":[{"id":"a"}]})") << true << QStringList{u"a"_s}
                                            << QStringList() << QString() << QString();
    // The number is ignored as if the member were missing, so it does not push the delta link
    // aside.
    QTest::addRow("link that is no text") << QByteArray(R"({"value":[],"@odata.nextLink":5,"@odata.deltaLink":"d"})")
                                          << true << QStringList() << QStringList() << QString() << u"d"_s;
    QTest::addRow("array") << QByteArray("[1]") << false << QStringList() << QStringList() << QString() << QString();
    QTest::addRow("empty object") << QByteArray("{}") << false << QStringList() << QStringList() << QString()
                                  << QString();
    QTest::addRow("value not an array") << QByteArray(R"({"value":{"id":"a"}})") << false << QStringList()
                                        << QStringList() << QString() << QString();
    // A single item that is no object rejects the whole page, and the valid item a is not returned
    // either.
    QTest::addRow("value with a text item") << QByteArray(R"({"value":[{"id":"a"},"b"]})") << false << QStringList()
                                            << QStringList() << QString() << QString();
}

void TestOffice365DeltaPage::readsPages()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, isPage);

    const auto page = Office365DeltaPage::read(body, Office365DeltaFeed::inbox, accountId, accountEmail, mappedAt);

    QCOMPARE(page.has_value(), isPage);
    // The rows that are no page end here, so their empty lists and links are never compared.
    if (!page)
        return;
    QTEST(ids(page->messages), "messageIds");
    QTEST(page->removedIds, "removedIds");
    // An absent link and an empty one look alike in this comparison.
    QTEST(page->nextLink.value_or(QString()), "nextLink");
    QTEST(page->deltaLink.value_or(QString()), "deltaLink");
}

void TestOffice365DeltaPage::rejectsABodyThatIsNotJson()
{
    // A body that cannot be parsed throws, whereas valid JSON of the wrong shape gives an empty
    // optional, as in readsPages. Callers have to handle both.
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError,
                             std::ignore = Office365DeltaPage::read("<html>busy</html>", Office365DeltaFeed::inbox,
                                                                    accountId, accountEmail, mappedAt));
}

QM_TEST_MAIN(TestOffice365DeltaPage)

} // namespace tst_office365deltapage
#include "tst_office365deltapage.moc"
