/*
 * Checks the fake HTTP server through real requests from Qt's network client. Each test starts its
 * own server, sets up routes, and sends requests with `send`, which waits for the reply and
 * returns it as a plain `Answer`. The tests then compare what the client received with what the
 * server recorded. The last one drives the reply by hand, because it has to act while the answer
 * is held.
 */
#include "TestMain.h"

#include "FakeHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

namespace tst_fakehttpserver {

using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// What is left of a reply once it is finished. A status of 0 means that no HTTP status arrived.
struct Answer
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;
};

Answer send(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url, const QByteArray& body = {},
            int timeoutMs = 5000)
{
    QNetworkRequest request(url);
    // Ends a request on which no data moves for this long. The default of 5 s is below the 10 s
    // wait further down, so a stalled request comes back as an error on the reply and not as an
    // expired wait.
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("X-Test", "yes");
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // An expired wait gives an empty answer, with status 0 and `NoError`; a test that expects a
    // failure must therefore check the error.
    if (!finished.wait(10000))
        return {};
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error(),
                  reply->rawHeaderPairs()};
    reply->deleteLater();
    return answer;
}

} // namespace

class TestFakeHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersRoutesAndRecordsRequests();
    void usesQueuedAnswersFirstThenTheStandingOne();
    void answersUnroutedRequestsWith404();
    void matchesPatternsAndHandlers();
    void streamsChunks();
    void stallsUntilTheClientGivesUp();
    void holdsAnswersUntilReleased();

private:
    QNetworkAccessManager m_manager;
};

void TestFakeHttpServer::answersRoutesAndRecordsRequests()
{
    FakeHttpServer server;
    // Routes are given in decoded form, while the request below sends the same path
    // percent-encoded.
    server.route("POST", u"/v1.0/me/messages/A+B=/move"_s,
                 FakeResponse{.status = 201, .body = R"({"ok":true})", .headers = {{"Retry-After", "7"}}});
    QUrl url = server.baseUrl();
    // `TolerantMode` keeps the escapes as written. The default mode would encode the percent sign
    // again and send A%252BB%253D.
    url.setPath(u"/v1.0/me/messages/A%2BB%3D/move"_s, QUrl::TolerantMode);
    url.setQuery(u"q=in%3Ainbox%20after%3A1"_s, QUrl::TolerantMode);
    const Answer answer = send(m_manager, "POST", url, "{\"destinationId\":\"archive\"}");
    QCOMPARE(answer.status, 201);
    QCOMPARE(answer.body, QByteArray(R"({"ok":true})"));

    const auto recorded = server.requests();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0].method, QByteArray("POST"));
    // The target keeps the bytes as sent, while `path` is decoded: %2B and %3D stay in the one and
    // become + and = in the other.
    QCOMPARE(recorded[0].target, QByteArray("/v1.0/me/messages/A%2BB%3D/move?q=in%3Ainbox%20after%3A1"));
    QCOMPARE(recorded[0].path, u"/v1.0/me/messages/A+B=/move"_s);
    QCOMPARE(recorded[0].rawQuery, QByteArray("q=in%3Ainbox%20after%3A1"));
    QCOMPARE(recorded[0].query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"in:inbox after:1"_s);
    // Sent as "X-Test" and looked up in lower case, since header names ignore case.
    QCOMPARE(recorded[0].header("x-test"), QByteArray("yes"));
    QCOMPARE(recorded[0].body, QByteArray("{\"destinationId\":\"archive\"}"));
}

// Queued answers are used up in the order they were added, 429 and then 503; after that the
// standing answer serves each further request.
void TestFakeHttpServer::usesQueuedAnswersFirstThenTheStandingOne()
{
    FakeHttpServer server;
    server.route("GET", u"/api/tags"_s, FakeResponse::json("standing"));
    server.enqueue("GET", u"/api/tags"_s, FakeResponse::json("first", 429));
    server.enqueue("GET", u"/api/tags"_s, FakeResponse::json("second", 503));
    const QUrl url = server.baseUrl().resolved(QUrl(u"/api/tags"_s));
    QCOMPARE(send(m_manager, "GET", url).status, 429);
    QCOMPARE(send(m_manager, "GET", url).status, 503);
    QCOMPARE(send(m_manager, "GET", url).body, QByteArray("standing"));
    QCOMPARE(send(m_manager, "GET", url).body, QByteArray("standing"));
    // The server records requests answered from the queue as well as those from the standing
    // route.
    QCOMPARE(server.requests("GET", u"/api/tags"_s).size(), 4);
    server.clearRequests();
    QVERIFY(server.requests().isEmpty());
}

void TestFakeHttpServer::answersUnroutedRequestsWith404()
{
    FakeHttpServer server;
    server.route("GET", u"/known"_s, FakeResponse::json("{}"));
    // The path has a route, but for GET only, so this shows that the method is part of the match.
    const Answer answer = send(m_manager, "DELETE", server.baseUrl().resolved(QUrl(u"/known"_s)));
    QCOMPARE(answer.status, 404);
    QVERIFY(answer.body.startsWith("no route for DELETE /known"));
}

void TestFakeHttpServer::matchesPatternsAndHandlers()
{
    FakeHttpServer server;
    // The handler builds its answer from the request: the last path segment, "m42", becomes the
    // id.
    server.routeMatching("GET", u"/gmail/v1/users/me/messages/[^/]+"_s, [](const RecordedRequest& request) {
        return FakeResponse::json("{\"id\":\"" + request.path.section(u'/', -1).toUtf8() + "\"}");
    });
    const Answer answer = send(m_manager, "GET", server.baseUrl().resolved(QUrl(u"/gmail/v1/users/me/messages/m42"_s)));
    QCOMPARE(answer.body, QByteArray("{\"id\":\"m42\"}"));
    // One segment too many: [^/]+ can't cross a slash, so the 404 shows that a pattern must match
    // the whole path and not just its beginning.
    const Answer deeper =
        send(m_manager, "GET", server.baseUrl().resolved(QUrl(u"/gmail/v1/users/me/messages/m42/x"_s)));
    QCOMPARE(deeper.status, 404);
}

void TestFakeHttpServer::streamsChunks()
{
    FakeHttpServer server;
    server.route("POST", u"/api/pull"_s,
                 FakeResponse{.contentType = "application/x-ndjson",
                              .chunks = {"{\"status\":\"pulling\"}\n", "{\"status\":\"success\"}\n"},
                              .chunkDelay = std::chrono::milliseconds(20)});
    // `send` reads the body once the reply has finished, so this checks that the chunks arrive
    // complete and in order, not when each one came.
    const Answer answer = send(m_manager, "POST", server.baseUrl().resolved(QUrl(u"/api/pull"_s)), "{}");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("{\"status\":\"pulling\"}\n{\"status\":\"success\"}\n"));
}

void TestFakeHttpServer::stallsUntilTheClientGivesUp()
{
    FakeHttpServer server;
    server.route("GET", u"/slow"_s, FakeResponse{.delay = std::chrono::seconds(60)});
    QElapsedTimer timer;
    timer.start();
    // The server would wait 60 s, but the client gives up after 300 ms without data.
    const Answer answer = send(m_manager, "GET", server.baseUrl().resolved(QUrl(u"/slow"_s)), {}, 300);
    // This also rules out an expired wait in `send`, which would report `NoError`.
    QVERIFY(answer.error != QNetworkReply::NoError);
    QVERIFY(timer.elapsed() < 5000);
}

void TestFakeHttpServer::holdsAnswersUntilReleased()
{
    FakeHttpServer server;
    server.route("GET", u"/held"_s, FakeResponse::text("first"));
    server.hold("GET", u"/held"_s);
    QNetworkReply* reply = m_manager.get(QNetworkRequest(server.baseUrl().resolved(QUrl(u"/held"_s))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The request must have reached the server first; otherwise the quiet 100 ms below would prove
    // nothing about the hold.
    QTRY_COMPARE(server.requests().size(), 1);
    QVERIFY(!finished.wait(100));

    // Queued after the request arrived, yet this is the answer the client gets: a held request
    // picks its answer on release, not on arrival.
    server.enqueue("GET", u"/held"_s, FakeResponse::text("decided while held"));
    server.release("GET", u"/held"_s);
    // No event loop runs between the release and this wait, so the signal can't be missed.
    QVERIFY(finished.wait(60000));
    QCOMPARE(reply->readAll(), QByteArray("decided while held"));
    reply->deleteLater();
}

QM_TEST_MAIN(TestFakeHttpServer)

} // namespace tst_fakehttpserver
#include "tst_fakehttpserver.moc"
