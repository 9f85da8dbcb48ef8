/*
 * Checks the JSON that GraphBatchRequest sends for a batch of mail actions and how it reads the
 * answers back. No network is involved: the builder's output is compared with literal objects, and
 * the readers get literal response texts. Both directions rest on one rule, that an item's id is
 * its position in the sent list written as text, so answers may arrive in any order. The two
 * readers treat bad input differently: the one for actions reports items as failed, while the one
 * for plain answers throws.
 */
#include "TestMain.h"

#include "core/JsonDecodeError.h"
#include "services/mail/graph/GraphBatchRequest.h"

#include <QJsonDocument>

namespace tst_graphbatchrequest {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Text that is not a JSON object gives an empty object, so a broken request body shows up as a
// failed comparison in the caller.
QJsonObject parse(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// Position gives the id used in the answers below: "0" is a and "4" is e. Reordering this list
// would change the meaning of the action rows.
const QStringList fiveIds{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};

// Statuses and bodies of answers, in order.
using Answers = QList<std::pair<int, QByteArray>>;

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name, so the two must be renamed together. Q_OBJECT in a .cpp file also needs
// the .moc include at the end.
class TestGraphBatchRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buildsOneObjectPerAction_data();
    void buildsOneObjectPerAction();
    void numbersObjectsByPositionAndWrapsThem();
    void readsActionAnswers_data();
    void readsActionAnswers();
    void readsAnswersInTheOrderSent_data();
    void readsAnswersInTheOrderSent();
};

void TestGraphBatchRequest::buildsOneObjectPerAction_data()
{
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<QJsonObject>("expected");

    // The message id AAMk/Q+1= must be percent-encoded (/ to %2F, + to %2B, = to %3D), or its
    // slash would split the path. The mailbox part is passed in already encoded and must stay as
    // it is: encoding it again would turn %40 into %2540.
    const QString url = u"/users/shared%40contoso.example/messages/AAMk%2FQ%2B1%3D"_s;
    const QString immutableIds = u"IdType=\"ImmutableId\""_s;
    const QJsonObject json{{u"Content-Type"_s, u"application/json"_s}, {u"Prefer"_s, immutableIds}};
    QTest::addRow("archive") << BulkEmailAction::archive
                             << QJsonObject{{u"id"_s, u"0"_s},
                                            {u"method"_s, u"POST"_s},
                                            {u"url"_s, url + u"/move"_s},
                                            {u"body"_s, QJsonObject{{u"destinationId"_s, u"archive"_s}}},
                                            {u"headers"_s, json}};
    QTest::addRow("spam") << BulkEmailAction::spam
                          << QJsonObject{{u"id"_s, u"0"_s},
                                         {u"method"_s, u"POST"_s},
                                         {u"url"_s, url + u"/move"_s},
                                         {u"body"_s, QJsonObject{{u"destinationId"_s, u"junkemail"_s}}},
                                         {u"headers"_s, json}};
    // With no body there is no Content-Type either. The whole object is compared, so an extra key
    // such as an empty body would fail this row.
    QTest::addRow("delete") << BulkEmailAction::delete_
                            << QJsonObject{{u"id"_s, u"0"_s},
                                           {u"method"_s, u"DELETE"_s},
                                           {u"url"_s, url},
                                           {u"headers"_s, QJsonObject{{u"Prefer"_s, immutableIds}}}};
    QTest::addRow("markRead") << BulkEmailAction::markRead
                              << QJsonObject{{u"id"_s, u"0"_s},
                                             {u"method"_s, u"PATCH"_s},
                                             {u"url"_s, url},
                                             {u"body"_s, QJsonObject{{u"isRead"_s, true}}},
                                             {u"headers"_s, json}};
    QTest::addRow("markUnread") << BulkEmailAction::markUnread
                                << QJsonObject{{u"id"_s, u"0"_s},
                                               {u"method"_s, u"PATCH"_s},
                                               {u"url"_s, url},
                                               {u"body"_s, QJsonObject{{u"isRead"_s, false}}},
                                               {u"headers"_s, json}};
}

void TestGraphBatchRequest::buildsOneObjectPerAction()
{
    QFETCH(BulkEmailAction, action);
    QFETCH(QJsonObject, expected);

    // The mailbox path goes in without a leading slash; the expected url shows that the builder
    // adds it.
    const QJsonArray objects =
        GraphBatchRequest::buildOffice365BatchRequests(action, {u"AAMk/Q+1="_s}, u"users/shared%40contoso.example"_s);

    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects.at(0).toObject(), expected);
}

void TestGraphBatchRequest::numbersObjectsByPositionAndWrapsThem()
{
    const QJsonArray objects =
        GraphBatchRequest::buildOffice365BatchRequests(BulkEmailAction::markRead, {u"x"_s, u"y"_s, u"z"_s}, u"me"_s);
    const HttpRequest request = GraphBatchRequest::request(QUrl(u"https://graph.example/v1.0/$batch"_s), u"tok"_s,
                                                           objects, std::chrono::seconds(60));

    // Reading the array back out of the serialized body proves that wrapping neither changes nor
    // reorders the objects.
    const QJsonArray sent = parse(request.body).value(u"requests").toArray();
    QCOMPARE(sent, objects);
    QCOMPARE(sent.at(0).toObject().value(u"id"), u"0"_s);
    QCOMPARE(sent.at(2).toObject().value(u"id"), u"2"_s);
    QCOMPARE(sent.at(2).toObject().value(u"url"), u"/me/messages/z"_s);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    // No ids give an empty array, not an object with an empty url.
    QVERIFY(GraphBatchRequest::buildOffice365BatchRequests(BulkEmailAction::archive, {}, u"me"_s).isEmpty());
}

void TestGraphBatchRequest::readsActionAnswers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<BatchActionOutcome>("expected");

    // Successes are listed in the order of the answers, not of the ids sent: 4, 3, 2, 1, 0 gives
    // e, d, c, b, a.
    QTest::addRow("all done, any order")
        << QByteArray(R"({"responses":[{"id":"4","status":204},{"id":"3","status":200},{"id":"2","status":201},
                                      {"id":"1","status":200},{"id":"0","status":200}]})")
        << BatchActionOutcome{{u"e"_s, u"d"_s, u"c"_s, u"b"_s, u"a"_s}, {}, false, false};
    // A 404 counts as success, since the message is already gone, while a 302 counts as a failure
    // just like 429 and 500.
    QTest::addRow("gone counts as done, refusals fail")
        << QByteArray(R"({"responses":[{"id":"0","status":404},{"id":"1","status":500},{"id":"2","status":429},
                                      {"id":"3","status":302},{"id":"4","status":200,"body":{"x":1}}]})")
        << BatchActionOutcome{{u"a"_s, u"e"_s}, {u"b"_s, u"c"_s, u"d"_s}, false, false};
    // The flag is raised for the batch as a whole, yet only b and c fail; the other items keep
    // their success.
    QTest::addRow("inner 401 and 403 raise the flag")
        << QByteArray(R"({"responses":[{"id":"0","status":200},{"id":"1","status":401},{"id":"2","status":403},
                                      {"id":"3","status":200},{"id":"4","status":200}]})")
        << BatchActionOutcome{{u"a"_s, u"d"_s, u"e"_s}, {u"b"_s, u"c"_s}, true, false};
    // Ids are read as numbers, so "+2" reaches c and "03" reaches d. 7 and -1 are out of range,
    // and " 1" and "1.0" are not accepted, which leaves a, b and e unanswered and therefore
    // failed.
    QTest::addRow("unknown and unreadable ids ignored, unanswered fail")
        << QByteArray(R"({"responses":[{"id":"7","status":200},{"id":"-1","status":200},{"id":" 1","status":200},
                                      {"id":"1.0","status":200},{"id":"+2","status":200},{"id":"03","status":200}]})")
        << BatchActionOutcome{{u"c"_s, u"d"_s}, {u"a"_s, u"b"_s, u"e"_s}, false, false};
    // The first answer puts a among the successes and the second among the failures. The
    // unanswered b to e follow it in the order sent.
    QTest::addRow("an id answered twice is listed twice")
        << QByteArray(R"({"responses":[{"id":"0","status":200},{"id":"0","status":500}]})")
        << BatchActionOutcome{{u"a"_s}, {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}, false, false};
    const BatchActionOutcome allFailed{{}, fiveIds, false, false};
    // One malformed entry discards the good ones too: a was answered with 200 but is still
    // reported as failed.
    QTest::addRow("an entry without status fails the batch")
        << QByteArray(R"({"responses":[{"id":"0","status":200},{"id":"1"}]})") << allFailed;
    // The id must be text; the number 0 is refused although it would be a valid position.
    QTest::addRow("numeric id fails the batch") << QByteArray(R"({"responses":[{"id":0,"status":200}]})") << allFailed;
    QTest::addRow("text status fails the batch")
        << QByteArray(R"({"responses":[{"id":"0","status":"200"}]})") << allFailed;
    QTest::addRow("no responses") << QByteArray(R"({"value":[]})") << allFailed;
    QTest::addRow("not JSON") << QByteArray("<html>busy</html>") << allFailed;
    QTest::addRow("empty responses") << QByteArray(R"({"responses":[]})") << allFailed;
}

void TestGraphBatchRequest::readsActionAnswers()
{
    QFETCH(QByteArray, data);
    QFETCH(BatchActionOutcome, expected);

    const BatchActionOutcome outcome = GraphBatchRequest::parseOffice365BulkActionBatchResponse(data, fiveIds);

    // These are ordered lists, so a change in the order of reporting fails here even if the same
    // ids are present.
    QCOMPARE(outcome.succeeded, expected.succeeded);
    QCOMPARE(outcome.failed, expected.failed);
    QCOMPARE(outcome.isAuthError, expected.isAuthError);
    // Checked for every row, because even an unreadable answer did arrive and is not a network
    // error.
    QVERIFY(!outcome.isNetworkError);
}

void TestGraphBatchRequest::readsAnswersInTheOrderSent_data()
{
    QTest::addColumn<QByteArray>("data");
    // Status and body of each of two answers; none when the answer is refused.
    QTest::addColumn<Answers>("expected");
    // Answers are sorted back by id, and a 404 is returned like any other answer. Bodies are
    // written out again as compact JSON, so [1, "a"] loses its space.
    QTest::addRow("in any order, bodies as plain answers")
        << QByteArray(R"({"responses":[{"id":"1","status":404,"body":{"error":{"code":"x"}}},
                                      {"id":"0","status":200,"body":{"value":[1, "a"]}}]})")
        << Answers{{200, R"({"value":[1,"a"]})"}, {404, R"({"error":{"code":"x"}})"}};
    QTest::addRow("no body") << QByteArray(R"({"responses":[{"id":"0","status":204},{"id":"1","status":200}]})")
                             << Answers{{204, {}}, {200, {}}};
    QTest::addRow("one unanswered") << QByteArray(R"({"responses":[{"id":"0","status":200}]})") << Answers{};
    // Two entries for two requests are not enough: id 2 lies outside 0 to 1, and request 1 has no
    // answer.
    QTest::addRow("an id not sent") << QByteArray(R"({"responses":[{"id":"0","status":200},{"id":"2","status":200}]})")
                                    << Answers{};
    QTest::addRow("not JSON") << QByteArray("<html>busy</html>") << Answers{};
}

void TestGraphBatchRequest::readsAnswersInTheOrderSent()
{
    QFETCH(QByteArray, data);
    QFETCH(Answers, expected);

    // An empty list marks the rows that must throw, so a row expecting zero answers can't be
    // expressed here.
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, GraphBatchRequest::answersInOrder(data, 2));
        return;
    }
    const QList<HttpResponse> answers = GraphBatchRequest::answersInOrder(data, 2);
    // QCOMPARE leaves the function on a mismatch, which keeps expected.at(i) in range in the loop.
    QCOMPARE(answers.size(), expected.size());
    for (qsizetype i = 0; i < answers.size(); ++i) {
        QCOMPARE(answers.at(i).status, expected.at(i).first);
        QCOMPARE(answers.at(i).body, expected.at(i).second);
    }
}

QM_TEST_MAIN(TestGraphBatchRequest)

} // namespace tst_graphbatchrequest
#include "tst_graphbatchrequest.moc"
