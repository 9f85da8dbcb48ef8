/*
 * Checks how Gmail's batch answer becomes a map from message id to whether the message is in the
 * inbox, and how the matching batch request is written. Two data-driven tests wrap hand-written
 * parts into a multipart body, put it in a 200 answer and compare the parsed map: one varies a
 * single part, the other the numbers of parts and ids. The last test compares a built request body
 * byte for byte. The helpers share one boundary string, so the text in the body and the one in the
 * Content-Type header must change together.
 */
#include "TestMain.h"
#include "helpers/TestHelpers.h"

#include "platform/HttpClient.h"
#include "services/mail/gmail/GmailInboxStatus.h"

namespace tst_gmailinboxstatus {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Every piece gets the same Content-ID, so the rows with several parts can only pass if answers
// are matched to ids by position.
QByteArray answer(const QList<QByteArray>& pieces)
{
    QByteArray body;
    for (const QByteArray& piece : pieces)
        body +=
            "--batch_Abc\r\nContent-Type: application/http\r\nContent-ID: <response-item0>\r\n\r\n" + piece + "\r\n";
    return body + "--batch_Abc--\r\n";
}

// `body` as the batch endpoint's answer, with the boundary `answer` uses.
HttpResponse batchAnswer(const QByteArray& body)
{
    // The outer status is 200 even when a part failed: a part's own status stands in the HTTP
    // status line inside it.
    return HttpResponse{200, {{"Content-Type", "multipart/mixed; boundary=batch_Abc"}}, body};
}

using test::flags;

} // namespace

class TestGmailInboxStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added.
    void readsEachPart_data();
    void readsEachPart();
    void pairsPartsWithIdsByOrder_data();
    void pairsPartsWithIdsByOrder();
    void asksForTheLabelsOfEveryMessage();
};

void TestGmailInboxStatus::readsEachPart_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<bool>("inInbox");

    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    QTest::addRow("in the inbox") << ok + R"({"labelIds": ["UNREAD", "INBOX"]})" << true;
    QTest::addRow("archived") << ok + R"({"labelIds": ["CATEGORY_UPDATES", "Label_3"]})" << false;
    QTest::addRow("label case matters") << ok + R"({"labelIds": ["inbox"]})" << false;
    // From here on the rows give true unless the part says 404: a missing or unreadable label list
    // does not count as proof that the message left the inbox.
    QTest::addRow("no label list") << ok + R"({"id": "m1"})" << true;
    QTest::addRow("labels that are no text list") << ok + R"({"labelIds": "INBOX"})" << true;
    QTest::addRow("gone") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n\r\n"
                                        R"({"error": {"code": 404, "message": "Requested entity was not found."}})")
                          << false;
    // The status line says 400, so the 404 has to come from the JSON error body.
    QTest::addRow("gone, told by the error body") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n"
                                                                R"({"error": {"code": 404}})")
                                                  << false;
    QTest::addRow("server error") << QByteArray("HTTP/1.1 500 Internal Server Error\r\n\r\n"
                                                R"({"error": {"code": 500, "message": "Backend Error"}})")
                                  << true;
    QTest::addRow("unauthorised") << QByteArray("HTTP/1.1 401 Unauthorized\r\n\r\n"
                                                R"({"error": {"code": 401}})")
                                  << true;
    QTest::addRow("no JSON") << QByteArray("HTTP/1.1 503 Service Unavailable\r\n\r\nbusy") << true;
    // The closing brace stands before the opening one, so a cut from the first { to the last }
    // would have a negative length.
    QTest::addRow("braces the wrong way round") << ok + "} labelIds {" << true;
    // The braces pair up here but the array is never closed, so only a real JSON parse notices the
    // damage.
    QTest::addRow("broken JSON") << ok + R"({"labelIds": ["INBOX")" + "}" << true;
}

void TestGmailInboxStatus::readsEachPart()
{
    QFETCH(QByteArray, piece);
    QFETCH(bool, inInbox);

    // One part and one id must give exactly one entry, so an unreadable part has to appear as true
    // and may not be left out.
    const InboxStatusMap map = GmailInboxStatus::parseGmailBatchResponse(batchAnswer(answer({piece})), {u"m1"_s});

    QCOMPARE(map, (InboxStatusMap{{u"m1"_s, inInbox}}));
}

void TestGmailInboxStatus::pairsPartsWithIdsByOrder_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("expected");

    const QByteArray in = "HTTP/1.1 200 OK\r\n\r\n{\"labelIds\":[\"INBOX\"]}";
    const QByteArray out = "HTTP/1.1 200 OK\r\n\r\n{\"labelIds\":[\"SENT\"]}";
    QTest::addRow("one part each") << answer({in, out}) << QStringList{u"a"_s, u"b"_s}
                                   << QStringList{u"a=in"_s, u"b=out"_s};
    // Ids past the last part get no entry at all, which keeps "not answered" apart from false.
    QTest::addRow("fewer parts than ids")
        << answer({out}) << QStringList{u"a"_s, u"b"_s, u"c"_s} << QStringList{u"a=out"_s};
    // Ids a, b, a meet in, out, out: the third answer overwrites the first, leaving two entries.
    QTest::addRow("an id asked twice keeps its last answer")
        << answer({in, out, out}) << QStringList{u"a"_s, u"b"_s, u"a"_s} << QStringList{u"a=out"_s, u"b=out"_s};
    // Were the shorter "--batch" taken as a delimiter, the first part would be cut in two and b
    // paired with the leftover.
    QTest::addRow("boundary-like text in a body")
        << answer({"HTTP/1.1 200 OK\r\n\r\n{\"labelIds\":[\"INBOX\"],\"snippet\":\"cut --batch here\"}", out})
        << QStringList{u"a"_s, u"b"_s} << QStringList{u"a=in"_s, u"b=out"_s};
    // The two bad bytes follow the closing delimiter, yet they void the whole answer, including
    // the well-formed part for a.
    QTest::addRow("not UTF-8") << answer({in}) + "\xff\xfe" << QStringList{u"a"_s} << QStringList();
    QTest::addRow("empty answer") << QByteArray() << QStringList{u"a"_s} << QStringList();
}

void TestGmailInboxStatus::pairsPartsWithIdsByOrder()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ids);

    QTEST(flags(GmailInboxStatus::parseGmailBatchResponse(batchAnswer(body), ids)), "expected");
}

void TestGmailInboxStatus::asksForTheLabelsOfEveryMessage()
{
    HttpClient http;
    const ProviderHttp provider(http, Endpoints(), HttpRequest::defaultTimeout);
    const GmailInboxStatus status(provider);

    const QByteArray body = status.batchBody({u"18c2f0a1"_s, u"a/b+c"_s}, u"batch_quillmarsh_X"_s);

    // The Content-ID numbers follow the order of the ids, from item0. The id a/b+c is
    // percent-encoded, or its slash would split the path. No line break follows the closing
    // delimiter.
    QCOMPARE(body, "--batch_quillmarsh_X\r\n"
                   "Content-Type: application/http\r\n"
                   "Content-ID: <item0>\r\n"
                   "\r\n"
                   "GET /gmail/v1/users/me/messages/18c2f0a1?fields=labelIds HTTP/1.1\r\n"
                   "Host: gmail.googleapis.com\r\n"
                   "\r\n"
                   "--batch_quillmarsh_X\r\n"
                   "Content-Type: application/http\r\n"
                   "Content-ID: <item1>\r\n"
                   "\r\n"
                   "GET /gmail/v1/users/me/messages/a%2Fb%2Bc?fields=labelIds HTTP/1.1\r\n"
                   "Host: gmail.googleapis.com\r\n"
                   "\r\n"
                   "--batch_quillmarsh_X--");
}

QM_TEST_MAIN(TestGmailInboxStatus)

} // namespace tst_gmailinboxstatus
#include "tst_gmailinboxstatus.moc"
