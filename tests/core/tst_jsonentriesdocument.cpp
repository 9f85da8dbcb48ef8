/*
 * Holds JsonEntriesDocument to the behaviour of QJsonDocument, which serves as the reference. Each
 * document is parsed both ways, and agree() compares first whether it is accepted and then the
 * arrays found under a few keys. One test uses chosen documents with known entry counts and split
 * states; the other damages good documents byte by byte and asks only for agreement.
 */
#include "TestMain.h"

#include "core/JsonEntriesDocument.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_jsonentriesdocument {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// What a parse of the whole document gives for the member `key`: none when
// the document is no object or the member no array.
std::optional<QList<QJsonValue>> wholeParse(const QByteArray& document, const QString& key)
{
    // A failed parse gives a null document, whose object() is empty and whose value() is
    // undefined, so the lines up to the check below are harmless for broken input.
    const QJsonDocument parsed = QJsonDocument::fromJson(document);
    const QJsonValue member = parsed.object().value(key);
    if (!parsed.isObject() || !member.isArray())
        return std::nullopt;
    const QJsonArray values = member.toArray();
    return QList<QJsonValue>(values.cbegin(), values.cend());
}

// Gives none both for a refused document and for a member that is no array, so agree() has to
// compare acceptance separately.
std::optional<QList<QJsonValue>> piecewiseParse(const QByteArray& document, const QString& key)
{
    const std::optional<JsonEntriesDocument> parsed = JsonEntriesDocument::parse(document);
    return parsed ? parsed->array(key) : std::nullopt;
}

// Both parses agree on every member the document's variants may hold.
bool agree(const QByteArray& document)
{
    // A valid document with an array at the top counts as refused on both sides, hence isObject()
    // and not merely a successful parse.
    if (JsonEntriesDocument::parse(document).has_value() != QJsonDocument::fromJson(document).isObject())
        return false;
    // In these documents version is a number where it occurs, so both sides must report no array
    // for it.
    for (const QString& key : {u"emails"_s, u"other"_s, u"version"_s}) {
        if (piecewiseParse(document, key) != wholeParse(document, key))
            return false;
    }
    return true;
}

// A depth of 3 gives [[[]]].
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class TestJsonEntriesDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsTheWholeDocumentDoes_data();
    void readsAsTheWholeDocumentDoes();
    void damageIsFoundAsTheWholeDocumentFindsIt_data();
    void damageIsFoundAsTheWholeDocumentFindsIt();
};

void TestJsonEntriesDocument::readsAsTheWholeDocumentDoes_data()
{
    QTest::addColumn<QByteArray>("document");
    // The number of values expected under emails, or -1 when the document must be refused.
    QTest::addColumn<qsizetype>("entries");
    QTest::addColumn<bool>("split");

    QTest::addRow("entries as written") << QByteArray(R"({"version":1,"emails":[{"id":"a","sealed":"QUJD"},)"
                                                      R"({"id":"b","sealed":"REVG","inInbox":false}]})")
                                        << qsizetype(2) << true;
    // The unknown escape \q is accepted by Qt's parser, so this document must be accepted here
    // too.
    QTest::addRow("strings holding brackets, quotes and escapes")
        << QByteArray(R"({"emails":[{"id":"}],{\"[","s":"\\"},{"id":"\u00e9\/\q","k":{"}":["]"]}}]})") << qsizetype(2)
        << true;
    QTest::addRow("values that are no objects")
        << QByteArray(R"({"emails":[1,"x",[{"a":1}],null,{"a":[{}]}],"other":[{"b":2}]})") << qsizetype(5) << true;
    QTest::addRow("space, a byte-order mark and an escaped key")
        << QByteArray("\xEF\xBB\xBF \n{ \"emai\\u006cs\" : [ {\"a\" : 1} ,\t{ } ] }\r\n") << qsizetype(2) << true;
    QTest::addRow("a member twice: the last counts")
        << QByteArray(R"({"emails":[{"a":1}],"emails":[{"b":2},{"c":3}]})") << qsizetype(2) << true;
    // Qt's parser allows 1024 levels: the object, the emails array and 1022 more reach it exactly.
    // The document is accepted, yet isSplit() is expected to be false.
    QTest::addRow("nested to the limit") << QByteArray(R"({"emails":[)" + nested(1022) + "]}") << qsizetype(1) << false;
    // The object, the array, the entry's own object and 1021 levels make 1024; the next row has
    // one more and must be refused.
    QTest::addRow("entry nested to the limit")
        << QByteArray(R"({"emails":[{"a":)" + nested(1021) + "}]}") << qsizetype(1) << true;
    QTest::addRow("entry nested past it")
        << QByteArray(R"({"emails":[{"a":)" + nested(1022) + "}]}") << qsizetype(-1) << false;
    QTest::addRow("no object at the top") << QByteArray(R"([{"emails":[]}])") << qsizetype(-1) << false;
}

// Brackets and quotes inside strings split nothing; whatever the whole
// document's parse accepts or refuses, the split does too.
void TestJsonEntriesDocument::readsAsTheWholeDocumentDoes()
{
    QFETCH(QByteArray, document);
    QFETCH(qsizetype, entries);
    QFETCH(bool, split);

    QVERIFY(agree(document));
    const std::optional<JsonEntriesDocument> parsed = JsonEntriesDocument::parse(document);
    QCOMPARE(parsed.has_value(), entries >= 0);
    QCOMPARE(parsed && parsed->isSplit(), split);
    // A missing array would count as no entries here and fail against the row's number.
    if (parsed)
        QCOMPARE(parsed->array(u"emails").value_or(QList<QJsonValue>()).size(), entries);
}

void TestJsonEntriesDocument::damageIsFoundAsTheWholeDocumentFindsIt_data()
{
    QTest::addColumn<QByteArray>("document");

    QTest::addRow("entries as written") << QByteArray(R"({"version":1,"emails":[{"id":"a","sealed":"QU+/"},)"
                                                      R"({"id":"b","sealed":"REVG","inInbox":true}]})");
    QTest::addRow("tricky strings") << QByteArray(
        R"({"emails":[{"id":"}]\"{","s":"\\\u00e9"},["{"],{"k":{"a":[1,{"b":"]"}]}}],"other":[{}]})");
}

// Every cut, every byte dropped and every byte replaced by one that matters
// to the split: the two parses agree on each.
void TestJsonEntriesDocument::damageIsFoundAsTheWholeDocumentFindsIt()
{
    QFETCH(QByteArray, document);
    // Twelve bytes: the quote, the backslash, brackets and separators shift the structure, u and 0
    // touch escapes, and FF can never occur in valid UTF-8.
    const QByteArray bytes = QByteArrayLiteral("\"\\{}[],:u0 \xff");
    for (qsizetype at = 0; at < document.size(); ++at) {
        // The first cut is the empty document, which both sides must refuse. The failing variant
        // itself is the message.
        QVERIFY2(agree(document.left(at)), document.left(at).constData());
        const QByteArray dropped = QByteArray(document).remove(at, 1);
        QVERIFY2(agree(dropped), dropped.constData());
        for (const char byte : bytes) {
            QByteArray replaced = document;
            replaced[at] = byte;
            QVERIFY2(agree(replaced), replaced.constData());
        }
    }
}

QM_TEST_MAIN(TestJsonEntriesDocument)

} // namespace tst_jsonentriesdocument

#include "tst_jsonentriesdocument.moc"
