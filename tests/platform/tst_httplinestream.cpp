/*
 * Drives HttpLineStream against a local fake server and checks how a response body becomes lines,
 * and how a cancel, a stall or a failed connection surfaces as a NetworkError code. Coroutine
 * helpers open a stream and pull lines until the body ends or an exception leaves them;
 * waitForTask runs them from the ordinary test functions. The tests share one HttpClient, while
 * each test that needs a server creates its own.
 */
#include "TestMain.h"

#include "FakeHttpServer.h"
#include "WaitForTask.h"

#include "platform/HttpClient.h"
#include "platform/HttpLineStream.h"
#include "platform/NetworkError.h"

namespace tst_httplinestream {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Lines are stored without their breaks. An empty body leaves the list empty, whereas an empty
// line in the body adds an empty array.
struct Read
{
    int status = 0;
    QList<QByteArray> lines;
};

// Pulls lines until nextLine returns an empty optional, the end of the body. An empty line is a
// present but empty array, so the loop tests the optional and not the contents. Failures leave as
// exceptions. The client is held by reference across suspensions and must outlive the task.
QCoro::Task<Read> readAll(HttpClient& client, HttpRequest request, CancelToken cancel = {})
{
    const auto stream = co_await HttpLineStream::open(client, std::move(request), cancel);
    Read read{stream->status(), {}};
    while (true) {
        const auto line = co_await stream->nextLine();
        if (!line)
            co_return read;
        read.lines.append(*line);
    }
}

// Reads the first line, cancels, and reports how the next read ended.
QCoro::Task<NetworkError::Code> cancelAfterFirstLine(HttpClient& client, HttpRequest request, QByteArray* first)
{
    CancelToken cancel;
    // The stream gets the token when it opens, so the cancel below reaches a transfer already
    // under way.
    const auto stream = co_await HttpLineStream::open(client, std::move(request), cancel);
    *first = (co_await stream->nextLine()).value_or(QByteArray());
    cancel.cancel();
    try {
        (void)co_await stream->nextLine();
    } catch (const NetworkError& error) {
        co_return error.code();
    }
    // Reached when the read after the cancel gave a line or the end of the body instead of
    // throwing; the caller's comparison with cancelled then fails.
    co_return NetworkError::Code::unknown;
}

// Turns the exception a read ends with into its code. A read that succeeds yields unknown, so a
// test expecting a particular failure cannot pass by accident.
NetworkError::Code failureOf(QCoro::Task<Read> task)
{
    try {
        (void)waitForTask(std::move(task));
    } catch (const NetworkError& error) {
        return error.code();
    }
    return NetworkError::Code::unknown;
}

HttpRequest post(const FakeHttpServer& server)
{
    return HttpRequest::post(server.baseUrl().resolved(QUrl(u"/stream"_s)), R"({"name":"m"})", "application/json");
}

} // namespace

class TestHttpLineStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsTheBodyIntoLines_data();
    void splitsTheBodyIntoLines();
    void deliversLinesWhileTheBodyStillArrives();
    void errorStatusIsAnAnswer();
    void stalledStreamTimesOut();
    void closedPortIsANetworkFailure();

private:
    HttpClient m_client;
};

void TestHttpLineStream::splitsTheBodyIntoLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addRow("one line per chunk") << QList<QByteArray>{"{\"a\":1}\n", "{\"b\":2}\n"}
                                        << QList<QByteArray>{"{\"a\":1}", "{\"b\":2}"};
    // The middle chunk ends the first line and begins the second, so an unfinished remainder has
    // to be carried from one chunk to the next.
    QTest::addRow("lines split across chunks")
        << QList<QByteArray>{"{\"a\"", ":1}\n{\"b\":", "2}\n"} << QList<QByteArray>{"{\"a\":1}", "{\"b\":2}"};
    // The carriage return goes with the break, the empty line in the middle is kept, and the final
    // break does not add a fourth, empty line.
    QTest::addRow("CRLF and an empty line")
        << QList<QByteArray>{"one\r\n\r\ntwo\n"} << QList<QByteArray>{"one", "", "two"};
    // Text after the last break is still delivered once the body ends.
    QTest::addRow("last line without a break") << QList<QByteArray>{"one\ntwo"} << QList<QByteArray>{"one", "two"};
    QTest::addRow("empty body") << QList<QByteArray>{} << QList<QByteArray>{};
}

void TestHttpLineStream::splitsTheBodyIntoLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    FakeHttpServer server;
    // The pause between chunks lets them arrive separately; merged into one read, they would not
    // exercise the joining of split lines.
    server.route("POST", u"/stream"_s,
                 FakeResponse{.contentType = "application/x-ndjson", .chunks = chunks, .chunkDelay = 20ms});
    const Read read = waitForTask(readAll(m_client, post(server)));
    QCOMPARE(read.status, 200);
    QCOMPARE(read.lines, lines);
    // value(0) gives a default request when none arrived, so that case fails the comparison
    // instead of reading past the list.
    QCOMPARE(server.requests().value(0).body, QByteArray(R"({"name":"m"})"));
}

void TestHttpLineStream::deliversLinesWhileTheBodyStillArrives()
{
    // The rest of the body trickles in for longer than the test may take: the
    // first line must be delivered on its own, and a cancel then ends the
    // transfer. (A JSON-lines type: the fake server would gzip JSON, holding
    // the chunks back until the end.)
    FakeHttpServer server;
    FakeResponse slow{.contentType = "application/x-ndjson", .chunks = {"first\n"}, .chunkDelay = 250ms};
    // 200 fillers at 250 ms each take about 50 s, well beyond the 20 s wait below. They hold no
    // line break, so no second line is complete before the cancel.
    for (int i = 0; i < 200; ++i)
        slow.chunks.append(" ");
    slow.chunks.append("second\n");
    server.route("POST", u"/stream"_s, slow);
    QByteArray first;
    QCOMPARE(waitForTask(cancelAfterFirstLine(m_client, post(server), &first), 20s), NetworkError::Code::cancelled);
    QCOMPARE(first, QByteArray("first"));
}

void TestHttpLineStream::errorStatusIsAnAnswer()
{
    FakeHttpServer server;
    server.route("POST", u"/stream"_s, FakeResponse::text("model not found\n", 404));
    // A 404 must not throw: its status and its body are read just like those of a success.
    const Read read = waitForTask(readAll(m_client, post(server)));
    QCOMPARE(read.status, 404);
    QCOMPARE(read.lines, QList<QByteArray>{"model not found"});
}

void TestHttpLineStream::stalledStreamTimesOut()
{
    // Headers and a first chunk, then silence; and silence from the start.
    FakeHttpServer server;
    server.route(
        "POST", u"/stream"_s,
        FakeResponse{.contentType = "application/x-ndjson", .chunks = {"first\n", "never\n"}, .chunkDelay = 60s});
    HttpRequest request = post(server);
    // Far below the 60 s delays, so only the client's own limit can end the read in time. The
    // request is copied into each call and keeps this limit for both.
    request.timeout = 300ms;
    QCOMPARE(failureOf(readAll(m_client, request)), NetworkError::Code::timedOut);

    server.route("POST", u"/stream"_s, FakeResponse{.body = "late", .delay = 60s});
    QCOMPARE(failureOf(readAll(m_client, request)), NetworkError::Code::timedOut);
}

void TestHttpLineStream::closedPortIsANetworkFailure()
{
    // Relies on nothing listening on port 1 of this machine, so that the connection is refused.
    HttpRequest request = HttpRequest::post(QUrl(u"http://127.0.0.1:1/stream"_s), {}, "application/json");
    QCOMPARE(failureOf(readAll(m_client, request)), NetworkError::Code::cannotConnectToHost);
    // An unsupported scheme has to be told apart from a host that cannot be reached.
    request.url = QUrl(u"ftp://127.0.0.1/stream"_s);
    QCOMPARE(failureOf(readAll(m_client, request)), NetworkError::Code::unsupportedURL);
}

QM_TEST_MAIN(TestHttpLineStream)

} // namespace tst_httplinestream
#include "tst_httplinestream.moc"
