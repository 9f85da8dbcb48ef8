#include "TestMain.h"

#include "ManualClock.h"
#include "WaitForTask.h"
#include "fakes/FakeGeminiServer.h"
#include "fakes/RecordingSleeper.h"
#include "log/LogCapture.h"

#include "platform/HttpClient.h"
#include "platform/NetworkError.h"
#include "services/llm/GeminiError.h"
#include "services/llm/GeminiLLMProvider.h"
#include "services/llm/GeminiRateLimiterError.h"
#include "services/llm/GeminiService.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_geminiservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString apiKey = u"AIzaSy+secret/&=#key"_s;

CategorizationRequest request(const QString& subject = u"Q3 report"_s)
{
    CategorizationRequest request;
    request.email.subject = subject;
    request.email.from = {u"Boss"_s, u"boss@corp.example"_s};
    request.email.body = u"Please review the Q3 report."_s;
    request.categories = {{QUuid::createUuid(), u"Work"_s, std::nullopt, u"#007AFF"_s},
                          {QUuid::createUuid(), u"Personal"_s, std::nullopt, u"#007AFF"_s}};
    return request;
}

QList<std::chrono::milliseconds> seconds(std::initializer_list<int> values)
{
    QList<std::chrono::milliseconds> result;
    for (const int value : values)
        result.append(std::chrono::seconds(value));
    return result;
}

// "<domain>: <description>" of what `task` threw.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        (void)waitForTask(std::move(task));
    } catch (const Error& error) {
        return error.domain() + u": "_s + error.message();
    }
    return u"no failure"_s;
}

FakeResponse tooMany()
{
    return FakeGeminiServer::errorResponse(429, u"Resource has been exhausted"_s);
}

} // namespace

class TestGeminiService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sendsUrlBodyAndKey();
    void waitsOutFiveRateLimitsThenFailsTheSixth();
    void mapsFailedAnswersToErrors_data();
    void mapsFailedAnswersToErrors();
    void validatesTheKey_data();
    void validatesTheKey();
    void refusesAnEmptyCategoryListBeforeSending();
    void addsUpTokenUsage();
    void keyNeverReachesErrorsOrLogs();

private:
    [[nodiscard]] std::unique_ptr<GeminiService> service(const FakeGeminiServer& server, const QString& key = apiKey)
    {
        GeminiService::Options options;
        options.endpoint = server.endpoint();
        options.clock = m_clock.clock();
        options.sleeper = m_sleeper.sleeper();
        return std::make_unique<GeminiService>(m_http, key, nullptr, options);
    }

    HttpClient m_http;
    ManualClock m_clock{QDateTime(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc())};
    RecordingSleeper m_sleeper{m_clock};
};

void TestGeminiService::init()
{
    m_sleeper = RecordingSleeper(m_clock);
}

void TestGeminiService::sendsUrlBodyAndKey()
{
    FakeGeminiServer server;
    server.enqueueReply(u"Work | Labels: Report | ActionRequired: yes | ActionSummary: Review it"_s);
    const CategorizationResult result = waitForTask(service(server)->categorizeEmail(request()));
    QCOMPARE(result, (CategorizationResult{u"Work"_s, {SecondaryLabel::report}, true, u"Review it"_s}));

    const RecordedRequest sent = server.generateRequests().value(0);
    QCOMPARE(sent.path, u"/v1beta/models/gemini-2.5-flash:generateContent"_s);
    // The key is the only query item and arrives intact: nothing in it ends or
    // changes the query.
    QCOMPARE(sent.rawQuery, QByteArray("key=AIzaSy%2Bsecret%2F%26%3D%23key"));
    for (const QByteArray& value : sent.headers)
        QVERIFY(!value.contains("secret"));
    QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
    const QJsonObject expected{
        {u"contents"_s,
         QJsonArray{QJsonObject{
             {u"parts"_s, QJsonArray{QJsonObject{{u"text"_s, GeminiService::buildCategorizationPrompt(request())}}}}}}},
        {u"generationConfig"_s, QJsonObject{{u"temperature"_s, 0.2}, {u"topP"_s, 0.9}, {u"maxOutputTokens"_s, 1024}}}};
    QCOMPARE(QJsonDocument::fromJson(sent.body).object(), expected);

    server.enqueueReply(u"\"Send the figures\"\n"_s);
    const auto summarizer = service(server);
    QCOMPARE(waitForTask(summarizer->regenerateActionSummary(request().email, std::nullopt)), u"Send the figures"_s);
}

void TestGeminiService::waitsOutFiveRateLimitsThenFailsTheSixth()
{
    FakeGeminiServer server;
    for (int i = 0; i < 5; ++i)
        server.enqueueGenerate(tooMany());
    server.enqueueReply(u"Personal"_s);
    const auto gemini = service(server);
    GeminiLLMProvider provider(service(server));

    QCOMPARE(waitForTask(gemini->categorizeEmail(request())).category, u"Personal"_s);
    QCOMPARE(m_sleeper.waits(), seconds({2, 4, 8, 16, 32}));
    QCOMPARE(server.generateRequests().size(), 6);
    QCOMPARE(gemini->rateLimiter().retryAttempt(), 0);

    // Six in a row: the sixth fails at once, and the count carries over to the
    // next request until an answer succeeds.
    for (int i = 0; i < 7; ++i)
        server.enqueueGenerate(tooMany());
    QCOMPARE(failureOf(gemini->categorizeEmail(request())),
             u"GeminiRateLimiterError: Maximum retry attempts exceeded. The Gemini API may be temporarily unavailable. "
             u"Try again later or check your API key and billing status in Google AI Studio."_s);
    QCOMPARE(m_sleeper.waits().size(), 10);
    QVERIFY(failureOf(gemini->categorizeEmail(request())).startsWith(u"GeminiRateLimiterError"_s));
    QCOMPARE(m_sleeper.waits().size(), 10);
    server.enqueueReply(u"Work"_s);
    (void)waitForTask(gemini->categorizeEmail(request()));
    server.enqueueGenerate(tooMany());
    server.enqueueReply(u"Work"_s);
    (void)waitForTask(gemini->categorizeEmail(request()));
    QCOMPARE(m_sleeper.waits().last(), 2s);

    // The provider reports rate-limited answers for the parallel path to react to.
    QCOMPARE(provider.rateLimitedReplies(), 0);
    server.enqueueGenerate(tooMany());
    server.enqueueReply(u"Work"_s);
    (void)waitForTask(provider.categorizeEmail(request(), {}));
    QCOMPARE(provider.rateLimitedReplies(), 1);
}

void TestGeminiService::mapsFailedAnswersToErrors_data()
{
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("description");
    using Code = GeminiError::Code;
    QTest::addRow("400 with a message")
        << FakeGeminiServer::errorResponse(400, u"Request contains an invalid argument."_s) << int(Code::invalidInput)
        << u"Invalid input: Request contains an invalid argument."_s;
    QTest::addRow("400 without a message")
        << FakeResponse::text("bad", 400) << int(Code::invalidInput) << u"Invalid input: Invalid request format"_s;
    QTest::addRow("403") << FakeGeminiServer::errorResponse(403, u"denied"_s) << int(Code::invalidAPIKey)
                         << u"Invalid Gemini API key. Please check your API key in Settings → LLM."_s;
    QTest::addRow("400 naming an unknown key")
        << FakeGeminiServer::invalidKeyResponse() << int(Code::invalidAPIKey)
        << u"Invalid Gemini API key. Please check your API key in Settings → LLM."_s;
    QTest::addRow("500") << FakeResponse::text("oops", 500) << int(Code::serverError)
                         << u"Gemini server error. Please try again in a moment."_s;
    QTest::addRow("503") << FakeGeminiServer::errorResponse(503, u"overloaded"_s) << int(Code::serverError)
                         << u"Gemini server error. Please try again in a moment."_s;
    QTest::addRow("404") << FakeGeminiServer::errorResponse(404, u"models/x is not found"_s) << int(Code::httpError)
                         << u"Gemini could not find it: it may have been moved or deleted. Refresh, then try again."_s;
    QTest::addRow("200, no candidates") << FakeResponse::json(R"({"candidates":[]})")
                                        << int(Code::invalidResponseStructure)
                                        << u"Unexpected response structure from Gemini"_s;
    QTest::addRow("200, part without text")
        << FakeResponse::json(R"({"candidates":[{"content":{"parts":[{"inlineData":{}}]}}]})")
        << int(Code::invalidResponseStructure) << u"Unexpected response structure from Gemini"_s;
    QTest::addRow("200, HTML") << FakeResponse::text("<html>busy</html>") << int(Code::invalidJSONResponse)
                               << u"Could not parse JSON response from Gemini"_s;
}

void TestGeminiService::mapsFailedAnswersToErrors()
{
    QFETCH(FakeResponse, answer);
    QFETCH(int, kind);
    QFETCH(QString, description);
    FakeGeminiServer server;
    server.enqueueGenerate(answer);
    try {
        (void)waitForTask(service(server)->categorizeEmail(request()));
        QFAIL("the answer should fail");
    } catch (const GeminiError& error) {
        QCOMPARE(int(error.code()), kind);
        QCOMPARE(error.message(), description);
        QCOMPARE(error.statusCode(), error.code() == GeminiError::Code::httpError ? answer.status : 0);
    }
    QCOMPARE(server.generateRequests().size(), 1);
}

void TestGeminiService::validatesTheKey_data()
{
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<QString>("outcome");
    const auto answer = [](int status) { return FakeGeminiServer::errorResponse(status, u"whatever"_s); };
    QTest::addRow("accepted") << answer(200) << u"true"_s;
    QTest::addRow("rejected key") << answer(
        403) << u"GeminiError: Invalid Gemini API key. Please check your API key in Settings → LLM."_s;
    QTest::addRow("unknown key")
        << FakeGeminiServer::invalidKeyResponse()
        << u"GeminiError: Invalid Gemini API key. Please check your API key in Settings → LLM."_s;
    QTest::addRow("400 is no key verdict")
        << answer(400)
        << u"GeminiError: Gemini refused the request. Try again later; if it keeps happening, export the logs in Settings → Diagnostics and report the problem."_s;
}

void TestGeminiService::validatesTheKey()
{
    QFETCH(FakeResponse, answer);
    QFETCH(QString, outcome);
    const int status = answer.status;
    FakeGeminiServer server;
    server.setCountTokens(answer);
    const auto gemini = service(server, u"plain-key"_s);
    GeminiLLMProvider provider(service(server, u"plain-key"_s));
    QCOMPARE(status == 200 ? u"true"_s : failureOf(gemini->validateAPIKey()), outcome);
    QCOMPARE(status == 200 ? u"true"_s : failureOf(provider.checkStatus({})), outcome);
    if (status == 200)
        QVERIFY(waitForTask(provider.checkStatus({})));

    const RecordedRequest sent = server.countTokensRequests().value(0);
    QCOMPARE(sent.rawQuery, QByteArray("key=plain-key"));
    QCOMPARE(QJsonDocument::fromJson(sent.body).object(),
             (QJsonObject{{u"contents"_s,
                           QJsonArray{QJsonObject{{u"parts"_s, QJsonArray{QJsonObject{{u"text"_s, u"test"_s}}}}}}}}));
    QVERIFY(server.generateRequests().isEmpty());
    // Key checks are not paced.
    for (int i = 0; i < GeminiRateLimiter::maxRequestsPerMinute; ++i)
        (void)failureOf(gemini->validateAPIKey());
    QVERIFY(const_cast<GeminiRateLimiter&>(gemini->rateLimiter()).canMakeRequest());
}

void TestGeminiService::refusesAnEmptyCategoryListBeforeSending()
{
    FakeGeminiServer server;
    CategorizationRequest empty = request();
    empty.categories.clear();
    QCOMPARE(failureOf(service(server)->categorizeEmail(empty)),
             u"GeminiError: Invalid input: No categories available for categorization"_s);
    QVERIFY(server.http().requests().isEmpty());
}

void TestGeminiService::addsUpTokenUsage()
{
    FakeGeminiServer server;
    server.enqueueReply(u"Work"_s, FakeGeminiServer::Usage{1000, 200, 1500});
    server.enqueueReply(u"Work"_s);
    server.enqueueReply(u"Work"_s, FakeGeminiServer::Usage{10, 5, std::nullopt});
    const auto gemini = service(server);
    const LogCapture log;
    CategorizationRequest detailed = request();
    detailed.detailedLogging = true;
    (void)waitForTask(gemini->categorizeEmail(detailed));
    (void)waitForTask(gemini->categorizeEmail(request()));
    (void)waitForTask(gemini->categorizeEmail(request()));

    QCOMPARE(gemini->tokenTracker().sessionUsage(), (TokenUsage{1010, 205, 1215}));
    QCOMPARE(gemini->tokenTracker().totalUsage(), (TokenUsage{1010, 205, 1215}));

    QCOMPARE(log.messagesStartingWith(u"[DETAILED] Gemini token usage"_s),
             (QStringList{u"[DETAILED] Gemini token usage - prompt: 1000, completion: 200, total: 1500, "
                          u"estimated cost: $0.000135, session total: 1200 tokens"_s}));
}

void TestGeminiService::keyNeverReachesErrorsOrLogs()
{
    const LogCapture log;
    // A refused connection, and an address the transport rejects whole (its
    // detail would carry the URL).
    for (const auto& [endpoint, code] : {std::pair{u"http://127.0.0.1:1"_s, NetworkError::Code::cannotConnectToHost},
                                         std::pair{u"file:///srv/gemini"_s, NetworkError::Code::badURL}}) {
        GeminiService::Options options;
        options.endpoint = QUrl(endpoint);
        options.sleeper = m_sleeper.sleeper();
        GeminiService unreachable(m_http, apiKey, nullptr, options);
        try {
            (void)waitForTask(unreachable.validateAPIKey());
            QFAIL("the request should fail");
        } catch (const NetworkError& error) {
            QCOMPARE(error.code(), code);
            QVERIFY2(!error.detail().contains(u"secret"_s), qPrintable(error.detail()));
            QVERIFY(!QString::fromUtf8(error.what()).contains(u"secret"_s));
        }
    }

    FakeGeminiServer server;
    server.enqueueGenerate(FakeGeminiServer::errorResponse(400, u"API key not valid: AIzaSy+secret/&=#key"_s));
    const QString failure = failureOf(service(server)->categorizeEmail(request()));
    QVERIFY(failure.startsWith(u"GeminiError: Invalid input: API key not valid"_s));
    QVERIFY2(!failure.contains(u"secret"_s), qPrintable(failure));

    for (const LogEntry& entry : log.entries())
        QVERIFY2(!entry.message.contains(u"secret"_s), qPrintable(entry.message));
}

QM_TEST_MAIN(TestGeminiService)

} // namespace tst_geminiservice
#include "tst_geminiservice.moc"
