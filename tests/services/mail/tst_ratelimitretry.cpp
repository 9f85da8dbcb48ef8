#include "TestMain.h"

#include "FakeHttpServer.h"
#include "WaitForTask.h"
#include "fakes/RecordingSleeper.h"
#include "log/LogCapture.h"

#include "platform/CancellationError.h"
#include "platform/HttpClient.h"
#include "platform/NetworkError.h"
#include "services/mail/RateLimitRetry.h"

namespace tst_ratelimitretry {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Waits = QList<std::chrono::milliseconds>;

namespace {

FakeResponse tooMany(const QByteArray& retryAfter = {})
{
    FakeResponse response = FakeResponse::json(R"({"error":"rate"})", 429);
    if (!retryAfter.isNull())
        response.headers.append({"Retry-After", retryAfter});
    return response;
}

} // namespace

class TestRateLimitRetry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void delayFollowsRetryAfterOrDoubles_data();
    void delayFollowsRetryAfterOrDoubles();
    void returnsTheFirstAnswerThatIsNot429();
    void aTokenWithoutRetryWaitsHasTheLimitedAnswerAtOnce();
    void otherStatusesReturnAtOnce_data();
    void otherStatusesReturnAtOnce();
    void givesUpAfterTheLastAllowedSend_data();
    void givesUpAfterTheLastAllowedSend();
    void transportErrorOnARetryEndsTheCall();
    void cancelDuringAWaitSendsNothingMore();

private:
    std::optional<HttpResponse> run(int maxRetries, CancelToken cancel = {});

    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<RecordingSleeper> m_sleeper;
    static inline const QString path = u"/batch"_s;
};

void TestRateLimitRetry::init()
{
    m_server = std::make_unique<FakeHttpServer>();
    m_server->route("POST", path, FakeResponse::json("{}"));
    m_http = std::make_unique<HttpClient>();
    m_sleeper = std::make_unique<RecordingSleeper>();
}

std::optional<HttpResponse> TestRateLimitRetry::run(int maxRetries, CancelToken cancel)
{
    const HttpRequest request = HttpRequest::post(m_server->baseUrl().resolved(QUrl(path)), "{}", "application/json");
    HttpClient& http = *m_http;
    const RateLimitRetry retry(m_sleeper->sleeper());
    return waitForTask(retry.retryOnRateLimit(
        maxRetries, [&http, request] { return http.send(request); }, cancel));
}

void TestRateLimitRetry::delayFollowsRetryAfterOrDoubles_data()
{
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<Waits>("waits");

    const Waits doubling{1s, 2s, 4s};
    QTest::addRow("no header") << QByteArray() << doubling;
    QTest::addRow("zero means at once") << QByteArray("0") << Waits{0ms, 0ms, 0ms};
    QTest::addRow("fraction") << QByteArray("1.5") << Waits{1500ms, 1500ms, 1500ms};
    QTest::addRow("capped at 300 s") << QByteArray("600") << Waits{300s, 300s, 300s};
    QTest::addRow("exponent") << QByteArray("1e1") << Waits{10s, 10s, 10s};
    QTest::addRow("plus sign") << QByteArray("+2") << Waits{2s, 2s, 2s};
    QTest::addRow("negative") << QByteArray("-1") << doubling;
    QTest::addRow("word") << QByteArray("soon") << doubling;
    QTest::addRow("leading blank") << QByteArray(" 5") << doubling;
    QTest::addRow("unit letter") << QByteArray("5s") << doubling;
    QTest::addRow("double sign") << QByteArray("+-5") << doubling;
    QTest::addRow("HTTP-date") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << doubling;
    QTest::addRow("infinite") << QByteArray("inf") << doubling;
    QTest::addRow("not a number") << QByteArray("nan") << doubling;
    QTest::addRow("empty") << QByteArray("") << doubling;
}

void TestRateLimitRetry::delayFollowsRetryAfterOrDoubles()
{
    QFETCH(QByteArray, retryAfter);
    QFETCH(Waits, waits);
    HttpResponse response{429, {}, {}};
    if (!retryAfter.isNull())
        response.headers.append({"retry-after", retryAfter});

    const Waits delays{RateLimitRetry::delay(response, 1), RateLimitRetry::delay(response, 2),
                       RateLimitRetry::delay(response, 3)};

    QCOMPARE(delays, waits);
}

void TestRateLimitRetry::returnsTheFirstAnswerThatIsNot429()
{
    m_server->enqueue("POST", path, tooMany("1.5"));
    m_server->enqueue("POST", path, FakeResponse::json(R"({"ok":true})", 200));
    const LogCapture log;

    const auto answer = run(3);

    QVERIFY(answer);
    QCOMPARE(answer->body, QByteArray(R"({"ok":true})"));
    QCOMPARE(m_sleeper->waits(), Waits{1500ms});
    QCOMPARE(m_server->requests().size(), 2);
    // A limit waited out is the provider's pacing, no failure.
    QCOMPARE(log.failures(), QStringList());
}

// Work that leaves a limited request to a later pass has the limited answer
// back at once: nothing is waited for or sent again, and nothing is an error.
void TestRateLimitRetry::aTokenWithoutRetryWaitsHasTheLimitedAnswerAtOnce()
{
    m_server->enqueue("POST", path, tooMany("60"));
    const LogCapture log;

    const auto answer = run(3, CancelToken::withoutRetryWaits());

    QVERIFY(!answer);
    QCOMPARE(m_sleeper->waits(), Waits());
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(log.failures(), QStringList());
}

void TestRateLimitRetry::otherStatusesReturnAtOnce_data()
{
    QTest::addColumn<int>("status");
    for (const int status : {401, 403, 404, 500, 503})
        QTest::addRow("%d", status) << status;
}

void TestRateLimitRetry::otherStatusesReturnAtOnce()
{
    QFETCH(int, status);
    m_server->enqueue("POST", path, FakeResponse::json("{}", status));

    const auto answer = run(3);

    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    QVERIFY(m_sleeper->waits().isEmpty());
    QCOMPARE(m_server->requests().size(), 1);
}

void TestRateLimitRetry::givesUpAfterTheLastAllowedSend_data()
{
    QTest::addColumn<int>("maxRetries");
    QTest::addColumn<Waits>("waits");
    QTest::addRow("three retries") << 3 << Waits{1s, 2s, 4s};
    QTest::addRow("no retry") << 0 << Waits{};
}

void TestRateLimitRetry::givesUpAfterTheLastAllowedSend()
{
    QFETCH(int, maxRetries);
    QFETCH(Waits, waits);
    m_server->route("POST", path, tooMany());

    QVERIFY(!run(maxRetries));
    QCOMPARE(m_sleeper->waits(), waits);
    QCOMPARE(m_server->requests().size(), maxRetries + 1);
}

void TestRateLimitRetry::transportErrorOnARetryEndsTheCall()
{
    // The second send finds no server.
    m_server->route("POST", path, tooMany());
    const QUrl url = m_server->baseUrl().resolved(QUrl(path));
    HttpClient& http = *m_http;
    int sends = 0;
    const RateLimitRetry retry(m_sleeper->sleeper());
    const auto operation = [&http, &sends, url]() {
        ++sends;
        QUrl target = url;
        if (sends > 1)
            target.setPort(1);
        return http.send(HttpRequest::post(target, "{}", "application/json"));
    };

    const auto error = captureError<NetworkError>([&] { (void)waitForTask(retry.retryOnRateLimit(3, operation)); });

    QVERIFY(error);
    QCOMPARE(error->code(), NetworkError::Code::cannotConnectToHost);
    QCOMPARE(sends, 2);
}

void TestRateLimitRetry::cancelDuringAWaitSendsNothingMore()
{
    m_server->route("POST", path, tooMany());
    CancelToken cancel;
    const Sleeper cancelling([cancel](std::chrono::milliseconds, CancelToken token) mutable {
        cancel.cancel();
        return Sleeper::cancellableSleep(1h, std::move(token));
    });
    const QUrl url = m_server->baseUrl().resolved(QUrl(path));
    HttpClient& http = *m_http;
    const RateLimitRetry retry(cancelling);

    const auto error = captureError<CancellationError>([&] {
        (void)waitForTask(retry.retryOnRateLimit(
            3, [&http, url] { return http.send(HttpRequest::post(url, "{}", "application/json")); }, cancel));
    });

    QVERIFY(error);
    QCOMPARE(m_server->requests().size(), 1);
}

QM_TEST_MAIN(TestRateLimitRetry)

} // namespace tst_ratelimitretry
#include "tst_ratelimitretry.moc"
