#include "TestMain.h"

#include "ManualClock.h"
#include "WaitForTask.h"
#include "fakes/FakeOllamaServer.h"

#include "core/JsonDecodeError.h"
#include "platform/CancellationError.h"
#include "platform/HttpClient.h"
#include "platform/NetworkError.h"
#include "services/llm/OllamaError.h"
#include "services/llm/OllamaService.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_ollamaservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Progress = OllamaService::PullProgress;

// The description and code of what `task` threw, as "code: description".
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        (void)waitForTask(std::move(task));
    } catch (const OllamaError& error) {
        return u"%1: %2"_s.arg(error.code()).arg(error.message());
    } catch (const Error& error) {
        return error.domain() + u": "_s + error.message();
    }
    return u"no failure"_s;
}

QCoro::Task<QList<Progress>> pull(const OllamaService& service, QString name, CancelToken cancel = {})
{
    QList<Progress> seen;
    const std::function<void(const Progress&)> onProgress = [&seen](const Progress& p) { seen.append(p); };
    co_await service.pullModel(std::move(name), onProgress, cancel);
    co_return seen;
}

QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray layer(const QString& digest, qint64 completed, qint64 total)
{
    return line({{u"status"_s, u"pulling "_s + digest},
                 {u"digest"_s, digest},
                 {u"completed"_s, completed},
                 {u"total"_s, total}});
}

CategorizationRequest request(const QString& subject)
{
    CategorizationRequest request;
    request.email.subject = subject;
    request.email.from = {std::nullopt, u"ann@example.com"_s};
    request.email.body = u"Please review the Q3 report."_s;
    request.categories = {{QUuid::createUuid(), u"Work"_s, std::nullopt, u"#007AFF"_s},
                          {QUuid::createUuid(), u"Personal"_s, std::nullopt, u"#007AFF"_s}};
    return request;
}

} // namespace

class TestOllamaService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checksStatus();
    void listsInstalledModels_data();
    void listsInstalledModels();
    void pullReportsProgressWhileStreaming();
    void pullFailures_data();
    void pullFailures();
    void pullStopsWhenCancelled();
    void generateSendsTheExactRequest();
    void generateFailures();
    void stalledServerTimesOut();
    void categorizesThroughTheServer();
    void testsTheModelAndRegeneratesSummaries();
    void formatsDownloadStatus_data();
    void formatsDownloadStatus();

private:
    [[nodiscard]] OllamaService service(const FakeOllamaServer& server, const QString& model = u"llama3.1:8b"_s)
    {
        OllamaService::Options options;
        options.clock = m_clock.clock();
        return OllamaService(m_http, server.baseURL(), model, options);
    }

    HttpClient m_http;
    ManualClock m_clock{QDateTime(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc())};
};

void TestOllamaService::checksStatus()
{
    FakeOllamaServer server;
    QVERIFY(waitForTask(service(server).checkStatus()));
    server.enqueueTags(FakeResponse::text("busy", 503));
    QVERIFY(!waitForTask(service(server).checkStatus()));

    // A base with a trailing slash gives "//api/tags", which the transport
    // sends with the empty segment dropped: the server still answers.
    QVERIFY(waitForTask(OllamaService(m_http, server.baseURL() + u"/"_s, u"m"_s).checkStatus()));
    QCOMPARE(server.http().requests().last().target, QByteArray("/api/tags"));

    QVERIFY_THROWS_EXCEPTION(NetworkError,
                             waitForTask(OllamaService(m_http, u"http://127.0.0.1:1"_s, u"m"_s).checkStatus()));
    QCOMPARE(failureOf(OllamaService(m_http, u"http://exa mple"_s, u"m"_s).checkStatus()), u"-1: Invalid URL"_s);
}

void TestOllamaService::listsInstalledModels_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::addRow("names and sizes") << QByteArray(
        R"({"models":[{"name":"llama3.1:8b","size":4920753328},{"name":"phi3","size":2.5},{"name":"qwen"},{"size":5},{"name":7}]})")
                                     << 200 << u"llama3.1:8b=4920753328, phi3=0, qwen=0"_s;
    QTest::addRow("empty list") << QByteArray(R"({"models":[]})") << 200 << QString();
    QTest::addRow("no models key") << QByteArray(R"({"model":[]})") << 200
                                   << u"error -1: Unexpected response format from Ollama /api/tags"_s;
    QTest::addRow("element not an object") << QByteArray(R"({"models":["llama"]})") << 200
                                           << u"error -1: Unexpected response format from Ollama /api/tags"_s;
    QTest::addRow("not JSON") << QByteArray("<html>") << 200 << u"decoder"_s;
    QTest::addRow("server error")
        << QByteArray("oops") << 500
        << u"error 500: Could not list the installed models. Ollama is having problems at the moment. Try again in a few minutes."_s;
}

void TestOllamaService::listsInstalledModels()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, expected);
    FakeOllamaServer server;
    server.enqueueTags(FakeResponse::json(body, status));
    QString actual;
    try {
        QStringList models;
        for (const auto& model : waitForTask(service(server).listModels()))
            models.append(model.name + u'=' + QString::number(model.sizeBytes));
        actual = models.join(u", "_s);
    } catch (const OllamaError& error) {
        actual = u"error %1: %2"_s.arg(error.code()).arg(error.message());
    } catch (const JsonDecodeError&) {
        actual = u"decoder"_s;
    }
    QCOMPARE(actual, expected);
}

void TestOllamaService::pullReportsProgressWhileStreaming()
{
    FakeOllamaServer server;
    server.enqueuePull({line({{u"status"_s, u"pulling manifest"_s}}), layer(u"sha256:a"_s, 50'000'000, 100'000'000),
                        "not json at all", layer(u"sha256:b"_s, 0, 300'000'000),
                        layer(u"sha256:a"_s, 100'000'000, 100'000'000), layer(u"sha256:b"_s, 300'000'000, 300'000'000),
                        line({{u"status"_s, u"verifying sha256 digest"_s}}), line({{u"status"_s, u"success"_s}}),
                        line({{u"status"_s, u"never read"_s}})},
                       200, 10ms);

    const QList<Progress> seen = waitForTask(pull(service(server), u"llama3.1:8b"_s));

    const QList<Progress> expected{
        {0.0, u"Pulling Manifest"_s, 0, 0},
        {0.5, u"Downloading... 50 / 100 MB"_s, 50'000'000, 100'000'000},
        {0.125, u"Downloading... 50 / 400 MB"_s, 50'000'000, 400'000'000},
        {0.25, u"Downloading... 100 / 400 MB"_s, 100'000'000, 400'000'000},
        {0.99, u"Downloading... 400 / 400 MB"_s, 400'000'000, 400'000'000},
        {0.99, u"Downloading... 400 / 400 MB"_s, 400'000'000, 400'000'000},
        {1.0, u"Complete"_s, 0, 0},
    };
    QCOMPARE(seen, expected);
    const RecordedRequest sent = server.requests("POST", u"/api/pull"_s).value(0);
    QCOMPARE(QJsonDocument::fromJson(sent.body).object(), (QJsonObject{{u"name"_s, u"llama3.1:8b"_s}}));
    QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
}

void TestOllamaService::pullFailures_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::addRow("error line") << QList<QByteArray>{layer(u"sha256:a"_s, 1, 2),
                                                     R"({"error":"pull model manifest: file does not exist"})"}
                                << 200 << u"-1: Ollama pull error: pull model manifest: file does not exist"_s;
    QTest::addRow("ends without success")
        << QList<QByteArray>{layer(u"sha256:a"_s, 1, 2)} << 200 << u"-1: Model pull ended without success status"_s;
    QTest::addRow("error status")
        << QList<QByteArray>{R"({"error":"busy"})"} << 500
        << u"500: Could not download the model. Ollama is having problems at the moment. Try again in a few minutes."_s;
}

void TestOllamaService::pullFailures()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, status);
    QFETCH(QString, expected);
    FakeOllamaServer server;
    server.enqueuePull(lines, status);
    QCOMPARE(failureOf(pull(service(server), u"nope"_s)), expected);

    QCOMPARE(failureOf(pull(OllamaService(m_http, u"not a url"_s, u"m"_s), u"x"_s)), u"-1: Invalid Ollama URL"_s);
}

void TestOllamaService::pullStopsWhenCancelled()
{
    FakeOllamaServer server;
    server.enqueuePull({layer(u"sha256:a"_s, 1, 10), layer(u"sha256:a"_s, 2, 10), layer(u"sha256:a"_s, 3, 10)}, 200,
                       5s);
    CancelToken cancel;
    QTimer::singleShot(100ms, [cancel]() mutable { cancel.cancel(); });
    try {
        (void)waitForTask(pull(service(server), u"m"_s, cancel));
        QFAIL("the pull should have been cancelled");
    } catch (const std::exception& error) {
        QVERIFY(isCancellation(error));
    }
}

void TestOllamaService::generateSendsTheExactRequest()
{
    FakeOllamaServer server;
    server.enqueueGenerate(u"  Work | Labels: Report \n"_s);
    QCOMPARE(waitForTask(service(server, u"mistral:7b"_s).generate(u"Say \"hi\"\n"_s)),
             u"  Work | Labels: Report \n"_s);

    const RecordedRequest sent = server.requests("POST", u"/api/generate"_s).value(0);
    QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
    const QJsonObject expected{
        {u"model"_s, u"mistral:7b"_s},
        {u"prompt"_s, u"Say \"hi\"\n"_s},
        {u"stream"_s, false},
        {u"options"_s, QJsonObject{{u"temperature"_s, 0.2}, {u"top_p"_s, 0.9}, {u"num_ctx"_s, 8192}}}};
    QCOMPARE(QJsonDocument::fromJson(sent.body).object(), expected);
}

void TestOllamaService::generateFailures()
{
    FakeOllamaServer server;
    server.enqueueGenerate(FakeResponse::json(R"({"error":"model 'x' not found"})", 404));
    try {
        (void)waitForTask(service(server).generate(u"p"_s));
        QFAIL("a 404 should fail");
    } catch (const OllamaError& error) {
        QCOMPARE(error.domain(), u"OllamaError"_s);
        QCOMPARE(error.code(), -1);
        // Not a number: what is missing and how to get it.
        QCOMPARE(
            error.message(),
            u"The model “llama3.1:8b” is not installed in Ollama. Download it in a terminal with “ollama pull llama3.1:8b”, "
            u"or choose an installed model in Settings → LLM."_s);
        QCOMPARE(error.suggestion(), std::nullopt);
        QCOMPARE(error.missingModel(), u"llama3.1:8b"_s);
    }
    server.enqueueGenerate(FakeResponse::json(R"({"done":true})"));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, waitForTask(service(server).generate(u"p"_s)));
}

void TestOllamaService::stalledServerTimesOut()
{
    FakeOllamaServer server;
    server.enqueueGenerate(u"too late"_s, 60s);
    OllamaService::Options options;
    options.generateTimeout = 300ms;
    const OllamaService impatient(m_http, server.baseURL(), u"m"_s, options);
    try {
        (void)waitForTask(impatient.generate(u"p"_s));
        QFAIL("a stalled server should time out");
    } catch (const NetworkError& error) {
        QCOMPARE(error.code(), NetworkError::Code::timedOut);
        QCOMPARE(error.message(), u"The request timed out."_s);
        QVERIFY(isURLSessionNetworkError(error));
    }
}

void TestOllamaService::categorizesThroughTheServer()
{
    FakeOllamaServer server;
    server.enqueueGenerate(
        u"Work | Labels: Report, Update | ActionRequired: yes | ActionSummary: Review Q3 report and provide feedback by EOD"_s);
    server.enqueueGenerate(u"Personal | Labels: Family | ActionRequired: no | ActionSummary: Call mum"_s);

    const CategorizationResult work = waitForTask(service(server).categorizeEmail(request(u"Q3"_s)));
    QCOMPARE(work, (CategorizationResult{u"Work"_s,
                                         {SecondaryLabel::report, SecondaryLabel::update},
                                         true,
                                         u"Review Q3 report and provide feedback by EOD"_s}));
    // No action: no summary, whatever the reply says.
    const CategorizationResult personal = waitForTask(service(server).categorizeEmail(request(u"Family"_s)));
    QCOMPARE(personal, (CategorizationResult{u"Personal"_s, {SecondaryLabel::family}, false, std::nullopt}));

    const QJsonObject sent = server.generateRequests().value(0);
    QCOMPARE(sent.value(u"prompt").toString(), OllamaService::buildCategorizationPrompt(request(u"Q3"_s)));

    CategorizationRequest none = request(u"x"_s);
    none.categories.clear();
    QCOMPARE(failureOf(service(server).categorizeEmail(none)), u"-1: No categories available for categorization"_s);
    QCOMPARE(server.generateRequests().size(), 2);
}

void TestOllamaService::testsTheModelAndRegeneratesSummaries()
{
    FakeOllamaServer server;
    server.http().route("POST", u"/api/generate"_s, [this](const RecordedRequest&) {
        m_clock.advance(3);
        return FakeResponse::json(FakeOllamaServer::generateBody(u"Category: Personal"_s));
    });
    const OllamaService::ModelTestResult result = waitForTask(service(server).testModelWithQuery());
    QCOMPARE(result.category, u"Personal"_s);
    QCOMPARE(result.responseTime, u"3.00"_s);
    const QString prompt = server.generateRequests().value(0).value(u"prompt").toString();
    QVERIFY(prompt.contains(u"- Work: Work-related emails\n- Personal: Personal emails\n- Other: Other emails\n"_s));
    QVERIFY(prompt.contains(u"Subject: Test Email for Model Verification\nFrom: Test Sender <"_s));

    server.enqueueGenerate(u"\n \"Send the Q3 figures to Ann by Friday\"  \n"_s);
    Email email = request(u"Figures"_s).email;
    QCOMPARE(waitForTask(service(server).regenerateActionSummary(email, u"Ann wants them"_s)),
             u"Send the Q3 figures to Ann by Friday"_s);
    QVERIFY(server.generateRequests().last().value(u"prompt").toString().contains(u"USER NOTES"_s));
}

void TestOllamaService::formatsDownloadStatus_data()
{
    QTest::addColumn<qint64>("completed");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expected");
    QTest::addRow("nothing yet, no status") << qint64(0) << qint64(0) << QString() << u"Preparing..."_s;
    QTest::addRow("status in title case") << qint64(0) << qint64(0) << u"pulling MANIFEST"_s << u"Pulling Manifest"_s;
    QTest::addRow("megabytes") << qint64(1'500'000) << qint64(999'999'999) << QString()
                               << u"Downloading... 2 / 1000 MB"_s;
    QTest::addRow("gigabytes follow the total")
        << qint64(500'000'000) << qint64(2'000'000'000) << QString() << u"Downloading... 0.5 / 2.0 GB"_s;
}

void TestOllamaService::formatsDownloadStatus()
{
    QFETCH(qint64, completed);
    QFETCH(qint64, total);
    QFETCH(QString, status);
    QFETCH(QString, expected);
    QCOMPARE(OllamaService::formatDownloadStatus(completed, total, status), expected);
}

QM_TEST_MAIN(TestOllamaService)

} // namespace tst_ollamaservice
#include "tst_ollamaservice.moc"
