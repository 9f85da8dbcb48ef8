#include "TestMain.h"

#include "FakeHttpServer.h"
#include "WaitForTask.h"

#include "platform/CancellationError.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/NetworkError.h"

#include <QRandomGenerator>
#include <QTcpServer>

namespace tst_httpclient {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

NetworkError::Code failureOf(QCoro::Task<HttpResponse> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const NetworkError& error) {
        return error.code();
    }
    return NetworkError::Code::unknown;
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void returnsEveryStatusAsAnAnswer_data();
    void returnsEveryStatusAsAnAnswer();
    void sendsMethodHeadersAndBodyExactly_data();
    void sendsMethodHeadersAndBodyExactly();
    void encodesFormFields_data();
    void encodesFormFields();
    void stalledServerTimesOut();
    void steadyStreamIsNoTimeout();
    void cancelAbortsTheTransfer();
    void cancelledTokenSendsNothing();
    void closedPortIsANetworkFailure();
    void rejectsUnusableAddresses_data();
    void rejectsUnusableAddresses();
    void classifiesNetworkFailures_data();
    void classifiesNetworkFailures();
    void failsOnAReplyItCannotReadWhole_data();
    void failsOnAReplyItCannotReadWhole();
    void boundsWhatAReplyUnpacksTo_data();
    void boundsWhatAReplyUnpacksTo();
    void failsOnAReplyCutShort_data();
    void failsOnAReplyCutShort();

private:
    HttpClient m_client;
};

void TestHttpClient::returnsEveryStatusAsAnAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addRow("200 JSON") << 200 << QByteArray(R"({"value":[]})");
    QTest::addRow("201") << 201 << QByteArray("created");
    QTest::addRow("204 empty") << 204 << QByteArray();
    QTest::addRow("400 OAuth error") << 400 << QByteArray(R"({"error":"invalid_grant"})");
    QTest::addRow("401") << 401 << QByteArray("unauthorized");
    QTest::addRow("403") << 403 << QByteArray("forbidden");
    QTest::addRow("404") << 404 << QByteArray("gone");
    QTest::addRow("405") << 405 << QByteArray("not allowed");
    QTest::addRow("407") << 407 << QByteArray("proxy sign-in");
    QTest::addRow("409") << 409 << QByteArray("conflict");
    QTest::addRow("410") << 410 << QByteArray("gone for good");
    QTest::addRow("418") << 418 << QByteArray("teapot");
    QTest::addRow("422") << 422 << QByteArray("unprocessable");
    QTest::addRow("429") << 429 << QByteArray("slow down");
    QTest::addRow("500 HTML") << 500 << QByteArray("<html><body>oops</body></html>");
    QTest::addRow("501") << 501 << QByteArray("not implemented");
    QTest::addRow("502") << 502 << QByteArray("bad gateway");
    QTest::addRow("503") << 503 << QByteArray("later");
    QTest::addRow("504") << 504 << QByteArray("gateway timeout");
}

void TestHttpClient::returnsEveryStatusAsAnAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeHttpServer server;
    server.route("GET", u"/answer"_s,
                 FakeResponse{.status = status, .body = body, .headers = {{"Retry-After", "7"}, {"X-Trace", "a b"}}});

    const HttpResponse response =
        waitForTask(m_client.send(HttpRequest::get(server.baseUrl().resolved(QUrl(u"/answer"_s)))));

    QCOMPARE(response.status, status);
    QCOMPARE(response.body, body);
    QCOMPARE(response.header("retry-after"), std::optional<QByteArray>("7"));
    QCOMPARE(response.header("X-TRACE"), std::optional<QByteArray>("a b"));
    QCOMPARE(response.header("X-Missing"), std::nullopt);
}

void TestHttpClient::sendsMethodHeadersAndBodyExactly_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addRow("GET without body") << QByteArray("GET") << QByteArray() << QByteArray();
    QTest::addRow("POST JSON") << QByteArray("POST") << QByteArray(R"({"a":1})") << QByteArray("application/json");
    QTest::addRow("PATCH JSON") << QByteArray("PATCH") << QByteArray(R"({"categories":["x"]})")
                                << QByteArray("application/json");
    QTest::addRow("DELETE without body") << QByteArray("DELETE") << QByteArray() << QByteArray();
}

void TestHttpClient::sendsMethodHeadersAndBodyExactly()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    FakeHttpServer server;
    server.route(method, u"/v1.0/me/messages/A+B="_s, FakeResponse::json("{}"));

    HttpRequest request;
    request.method = method;
    request.url = Endpoints::url(server.baseUrl(), u"/v1.0/me/messages/A%2BB%3D?$top=5&q=a%2Bb"_s);
    request.body = body;
    request.setBearerToken(u"token+/="_s);
    if (!contentType.isEmpty())
        request.setHeader("Content-Type", contentType);
    QCOMPARE(waitForTask(m_client.send(request)).status, 200);

    const auto recorded = server.requests();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0].method, method);
    QCOMPARE(recorded[0].target, QByteArray("/v1.0/me/messages/A%2BB%3D?$top=5&q=a%2Bb"));
    QCOMPARE(recorded[0].header("authorization"), QByteArray("Bearer token+/="));
    QCOMPARE(recorded[0].header("content-type"), contentType);
    QCOMPARE(recorded[0].body, body);
}

void TestHttpClient::encodesFormFields_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    QTest::addRow("plus stays a plus") << u"a+b"_s << QByteArray("a%2Bb");
    QTest::addRow("space") << u"a b"_s << QByteArray("a%20b");
    QTest::addRow("separators stay inside the value") << u"x&y=z/w?"_s << QByteArray("x%26y%3Dz%2Fw%3F");
    QTest::addRow("unreserved unchanged") << u"AZaz09-._~"_s << QByteArray("AZaz09-._~");
    QTest::addRow("UTF-8") << u"é€"_s << QByteArray("%C3%A9%E2%82%AC");
    QTest::addRow("redirect URI") << u"quillmarsh://auth/callback"_s
                                  << QByteArray("quillmarsh%3A%2F%2Fauth%2Fcallback");
    QTest::addRow("empty") << QString() << QByteArray();
}

void TestHttpClient::encodesFormFields()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    FakeHttpServer server;
    server.route("POST", u"/token"_s, FakeResponse::json("{}"));

    waitForTask(
        m_client.send(HttpRequest::form(server.baseUrl().resolved(QUrl(u"/token"_s)),
                                        {{u"client_id"_s, u"id"_s}, {u"value"_s, value}, {u"grant_type"_s, u"x"_s}})));

    const RecordedRequest recorded = server.requests().value(0);
    QCOMPARE(recorded.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(recorded.body, "client_id=id&value=" + encoded + "&grant_type=x");
    const QUrlQuery decoded(QString::fromLatin1(recorded.body));
    QCOMPARE(decoded.queryItemValue(u"value"_s, QUrl::FullyDecoded), value);
}

void TestHttpClient::stalledServerTimesOut()
{
    FakeHttpServer server;
    server.route("GET", u"/stall"_s, FakeResponse{.delay = 20s});
    QElapsedTimer clock;
    clock.start();

    try {
        waitForTask(m_client.send(HttpRequest::get(server.baseUrl().resolved(QUrl(u"/stall"_s))).setTimeout(300ms)));
        QFAIL("a stalled transfer must fail");
    } catch (const NetworkError& error) {
        QCOMPARE(error.code(), NetworkError::Code::timedOut);
        QVERIFY(isURLSessionNetworkError(error));
        QVERIFY(!isCancellation(error));
    }
    QVERIFY(clock.elapsed() >= 250);
    QVERIFY(clock.elapsed() < 5000);
}

void TestHttpClient::steadyStreamIsNoTimeout()
{
    // The time-out bounds a pause, not the whole transfer.
    FakeHttpServer server;
    server.route("POST", u"/api/pull"_s,
                 FakeResponse{.contentType = "application/x-ndjson",
                              .chunks = {"{\"s\":1}\n", "{\"s\":2}\n", "{\"s\":3}\n", "{\"s\":4}\n", "{\"s\":5}\n"},
                              .chunkDelay = 150ms});
    HttpRequest request = HttpRequest::post(server.baseUrl().resolved(QUrl(u"/api/pull"_s)), "{}", "application/json");
    request.timeout = 500ms;

    const HttpResponse response = waitForTask(m_client.send(request));

    QCOMPARE(response.status, 200);
    QCOMPARE(response.body.count('\n'), 5);
}

void TestHttpClient::cancelAbortsTheTransfer()
{
    FakeHttpServer server;
    server.route("GET", u"/stall"_s, FakeResponse{.delay = 20s});
    CancelToken cancel;
    QTimer::singleShot(100ms, [cancel]() mutable { cancel.cancel(); });
    QElapsedTimer clock;
    clock.start();

    try {
        waitForTask(m_client.send(HttpRequest::get(server.baseUrl().resolved(QUrl(u"/stall"_s))), cancel));
        QFAIL("a cancelled transfer must fail");
    } catch (const NetworkError& error) {
        QCOMPARE(error.code(), NetworkError::Code::cancelled);
        QVERIFY(isCancellation(error));
        QVERIFY(!isURLSessionNetworkError(error));
    }
    QVERIFY(clock.elapsed() < 5000);
}

void TestHttpClient::cancelledTokenSendsNothing()
{
    FakeHttpServer server;
    server.route("GET", u"/x"_s, FakeResponse::json("{}"));
    CancelToken cancel;
    cancel.cancel();

    QCOMPARE(failureOf(m_client.send(HttpRequest::get(server.baseUrl().resolved(QUrl(u"/x"_s))), cancel)),
             NetworkError::Code::cancelled);
    QVERIFY(server.requests().isEmpty());
}

void TestHttpClient::closedPortIsANetworkFailure()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    QCOMPARE(failureOf(m_client.send(HttpRequest::get(QUrl(u"http://127.0.0.1:%1/token"_s.arg(port))))),
             NetworkError::Code::cannotConnectToHost);
}

void TestHttpClient::rejectsUnusableAddresses_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<NetworkError::Code>("code");
    QTest::addRow("relative") << QUrl(u"/v1.0/me"_s) << NetworkError::Code::badURL;
    QTest::addRow("no host") << QUrl(u"http:///path"_s) << NetworkError::Code::badURL;
    QTest::addRow("empty") << QUrl() << NetworkError::Code::badURL;
    QTest::addRow("other scheme") << QUrl(u"ftp://example.com/file"_s) << NetworkError::Code::unsupportedURL;
}

void TestHttpClient::rejectsUnusableAddresses()
{
    QFETCH(QUrl, url);
    QFETCH(NetworkError::Code, code);
    QCOMPARE(failureOf(m_client.send(HttpRequest::get(url))), code);
}

void TestHttpClient::classifiesNetworkFailures_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("networkRelated");
    QTest::addRow("not connected") << -1009 << true;
    QTest::addRow("connection lost") << -1005 << true;
    QTest::addRow("timed out") << -1001 << true;
    QTest::addRow("cannot find host") << -1003 << true;
    QTest::addRow("cannot connect") << -1004 << true;
    QTest::addRow("DNS lookup failed") << -1006 << true;
    QTest::addRow("cancelled") << -999 << false;
    QTest::addRow("secure connection failed") << -1200 << false;
    QTest::addRow("bad server response") << -1011 << false;
    QTest::addRow("unknown") << -1 << false;
}

void TestHttpClient::classifiesNetworkFailures()
{
    QFETCH(int, code);
    QFETCH(bool, networkRelated);
    QCOMPARE(isURLSessionNetworkError(NetworkError(NetworkError::Code(code))), networkRelated);
    // The same code under another domain is an HTTP or program failure, never a network one.
    QVERIFY(!isURLSessionNetworkError(Error(u"EmailFetchError"_s, code, u"x"_s)));
}

void TestHttpClient::failsOnAReplyItCannotReadWhole_data()
{
    const auto encoded = [](int status, const QByteArray& encoding) {
        return FakeResponse{.status = status,
                            .body = "not compressed at all",
                            .contentType = "application/json; charset=utf-8",
                            .headers = {{"Content-Encoding", encoding}}};
    };
    QTest::addColumn<FakeResponse>("answer");
    QTest::addRow("200, damaged deflate data") << encoded(200, "deflate");
    QTest::addRow("200, damaged gzip data") << encoded(200, "gzip");
    QTest::addRow("500, damaged gzip data") << encoded(500, "gzip");
}

void TestHttpClient::failsOnAReplyItCannotReadWhole()
{
    QFETCH(FakeResponse, answer);
    FakeHttpServer server;
    server.route("GET", u"/page"_s, answer);
    const QUrl url = server.baseUrl().resolved(QUrl(u"/page"_s));

    try {
        waitForTask(m_client.send(HttpRequest::get(url)));
        QFAIL("a reply that cannot be read whole is no answer");
    } catch (const NetworkError& error) {
        QCOMPARE(error.code(), NetworkError::Code::cannotDecodeContentData);
        QCOMPARE(error.message(),
                 u"The server's reply could not be unpacked: it is damaged, or too large to unpack safely."_s);
        QVERIFY(error.isUndownloadable());
        QVERIFY(!isURLSessionNetworkError(error));
    }

    // A write judged by its status alone has the status that came, and no body.
    HttpRequest write = HttpRequest::get(url);
    write.bodyRequired = false;
    const HttpResponse judged = waitForTask(m_client.send(write));
    QCOMPARE(judged.status, answer.status);
    QVERIFY(judged.body.isEmpty());
}

void TestHttpClient::boundsWhatAReplyUnpacksTo_data()
{
    const auto deflated = [](qint64 size, int status = 200) {
        return FakeResponse{.status = status,
                            .body = deflatedRun(size),
                            .contentType = "application/json; charset=utf-8",
                            .headers = {{"Content-Encoding", "deflate"}}};
    };
    const qint64 bound = HttpRequest::maxBodySize;
    QTest::addColumn<FakeResponse>("answer");
    // The unpacked size, or -1 when the reply is past the bound.
    QTest::addColumn<qint64>("unpacked");
    // A message of ordinary size arrives however well it compresses; one
    // past the bound never does, compressed or not, whatever its status.
    QTest::addRow("16 MiB of JSON, compressed a thousand times")
        << FakeResponse::json(R"({"value":")" + QByteArray(compressibleBodySize, 'a') + R"("})")
        << compressibleBodySize + 12;
    QTest::addRow("16 MiB, 404") << deflated(compressibleBodySize, 404) << compressibleBodySize;
    QTest::addRow("a byte past the bound") << deflated(bound + 1) << qint64(-1);
    QTest::addRow("a bomb, 500") << deflated(2 * bound, 500) << qint64(-1);
    QTest::addRow("announced past the bound, plain")
        << FakeResponse::json(R"({"value":")" + oversizedBodyMarker.toByteArray() + R"("})") << qint64(-1);
    const QByteArray mebibyte(1024 * 1024, 'a');
    FakeResponse streamed{.contentType = "application/octet-stream"};
    streamed.chunks.fill(mebibyte, bound / mebibyte.size() + 1);
    QTest::addRow("streamed past the bound, plain, no length announced") << streamed << qint64(-1);
}

void TestHttpClient::boundsWhatAReplyUnpacksTo()
{
    QFETCH(FakeResponse, answer);
    QFETCH(qint64, unpacked);
    FakeHttpServer server;
    server.route("GET", u"/page"_s, answer);
    const QUrl url = server.baseUrl().resolved(QUrl(u"/page"_s));

    if (unpacked >= 0) {
        const HttpResponse response = waitForTask(m_client.send(HttpRequest::get(url)));
        QCOMPARE(response.status, answer.status);
        QCOMPARE(response.body.size(), unpacked);
        return;
    }
    try {
        waitForTask(m_client.send(HttpRequest::get(url)));
        QFAIL("a reply past the bound is no answer");
    } catch (const NetworkError& error) {
        QVERIFY2(error.isUndownloadable(), qPrintable(error.message()));
        QVERIFY(!isURLSessionNetworkError(error));
    }
    HttpRequest write = HttpRequest::get(url);
    write.bodyRequired = false;
    const HttpResponse judged = waitForTask(m_client.send(write));
    QCOMPARE(judged.status, answer.status);
    QVERIFY(judged.body.isEmpty());
}

namespace {

// A JSON text of about `size` bytes that packs to about half of it, so that a
// cut halfway through the packed stream falls well inside it.
QByteArray halfPackableJson(qsizetype size)
{
    QRandomGenerator random(99);
    QByteArray text = R"({"value":[)";
    while (text.size() < size)
        text += R"({"id":")" + QByteArray::number(random.generate64(), 16) + R"("},)";
    text.chop(1);
    return text + "]}";
}

} // namespace

void TestHttpClient::failsOnAReplyCutShort_data()
{
    QTest::addColumn<FakeResponse>("answer");
    // Whether the client can only take what came: an answer that announces
    // no length and is not packed ends, for all anyone can tell, where its
    // connection closes.
    QTest::addColumn<bool>("takenAsWhole");

    const QByteArray body = halfPackableJson(100 * 1024);
    // `body` packed in `encoding` (none: plain), the length announced or
    // not, the bytes sent cut `cutBy` bytes before their end.
    const auto reply = [&body](QByteArrayView encoding, bool announcesLength, std::optional<qsizetype> cutBy) {
        FakeResponse answer{.body = encoding.isEmpty() ? body : packed(body, encoding),
                            .contentType = "application/json; charset=utf-8"};
        if (!encoding.isEmpty())
            answer.headers.append({"Content-Encoding", encoding.toByteArray()});
        answer.announcesLength = announcesLength;
        if (cutBy)
            answer.cutAfter = answer.body.size() - *cutBy;
        return answer;
    };
    const auto halfway = [&body](QByteArrayView encoding) {
        return std::optional<qsizetype>((encoding.isEmpty() ? body : packed(body, encoding)).size() / 2);
    };
    QTest::addRow("plain, length, cut halfway") << reply({}, true, halfway({})) << false;
    QTest::addRow("plain, no length, cut halfway") << reply({}, false, halfway({})) << true;
    FakeResponse small = FakeResponse::json(R"({"value":[{"id":"a"},{"id":"b"}]})");
    small.cutAfter = small.body.size() / 2;
    QTest::addRow("plain, length, a small body cut halfway") << small << false;
    for (const QByteArrayView encoding : {QByteArrayView("gzip"), QByteArrayView("deflate")}) {
        const char* name = encoding.data();
        QTest::addRow("%s, length, cut halfway", name) << reply(encoding, true, halfway(encoding)) << false;
        QTest::addRow("%s, length, last byte missing", name) << reply(encoding, true, 1) << false;
        QTest::addRow("%s, no length, cut halfway", name) << reply(encoding, false, halfway(encoding)) << false;
        QTest::addRow("%s, no length, last byte missing", name) << reply(encoding, false, 1) << false;
        QTest::addRow("%s, length, whole", name) << reply(encoding, true, std::nullopt) << true;
        // Its end told by the close alone.
        QTest::addRow("%s, no length, whole", name) << reply(encoding, false, std::nullopt) << true;
    }
    // Some servers send "deflate" without the zlib format's wrapper.
    FakeResponse raw = reply("deflate", true, std::nullopt);
    raw.body = raw.body.sliced(2, raw.body.size() - 6);
    QTest::addRow("deflate without its wrapper, whole") << raw << true;
    FakeResponse refused = reply("gzip", true, halfway("gzip"));
    refused.status = 503;
    QTest::addRow("503, gzip, length, cut halfway") << refused << false;

    // A plain chunked body cut short is left out: Qt 6.4 ends such a reply
    // as lost or as whole, depending on which of the socket's two signals of
    // the close it handles first, and tells nothing of its last chunk. A
    // packed one carries its own end.
    FakeResponse packedChunks{.contentType = "application/json; charset=utf-8"};
    const QByteArray gzipped = packed(body, "gzip");
    packedChunks.chunks = {gzipped.first(gzipped.size() / 3), gzipped.sliced(gzipped.size() / 3)};
    packedChunks.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
    packedChunks.cutAfter = gzipped.size() / 3;
    QTest::addRow("chunked gzip, cut between chunks") << packedChunks << false;
    packedChunks.cutAfter = gzipped.size() / 2;
    QTest::addRow("chunked gzip, cut inside a chunk") << packedChunks << false;
    // The chunks end as they should, but what they carry stops short.
    packedChunks.chunks = {gzipped.first(gzipped.size() / 2)};
    packedChunks.cutAfter.reset();
    QTest::addRow("chunked gzip, whole chunks of a stream cut halfway") << packedChunks << false;
}

// An answer is whole only when all it announced arrived (a length, whatever
// the body is packed in, or chunks up to their end) and its packed stream
// ended; one cut short is a lost connection, never a shorter body.
void TestHttpClient::failsOnAReplyCutShort()
{
    QFETCH(FakeResponse, answer);
    QFETCH(bool, takenAsWhole);
    FakeHttpServer server;
    server.route("GET", u"/page"_s, answer);
    const QUrl url = server.baseUrl().resolved(QUrl(u"/page"_s));

    if (takenAsWhole) {
        const HttpResponse response = waitForTask(m_client.send(HttpRequest::get(url)));
        QCOMPARE(response.status, 200);
        const QByteArray whole = halfPackableJson(100 * 1024);
        if (answer.cutAfter)
            QVERIFY(whole.startsWith(response.body));
        else
            QCOMPARE(response.body, whole);
        return;
    }
    try {
        const HttpResponse response = waitForTask(m_client.send(HttpRequest::get(url)));
        QFAIL(
            qPrintable(u"a reply cut short came as %1 with %2 bytes"_s.arg(response.status).arg(response.body.size())));
    } catch (const NetworkError& error) {
        QCOMPARE(error.code(), NetworkError::Code::networkConnectionLost);
        QCOMPARE(error.message(), u"The network connection was lost."_s);
    }
    // A write judged by its status alone has the status that came, and no body.
    HttpRequest write = HttpRequest::get(url);
    write.bodyRequired = false;
    const HttpResponse judged = waitForTask(m_client.send(write));
    QCOMPARE(judged.status, answer.status);
    QVERIFY(judged.body.isEmpty());
}

QM_TEST_MAIN(TestHttpClient)

} // namespace tst_httpclient
#include "tst_httpclient.moc"
