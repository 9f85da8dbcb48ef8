/*
 * Checks how category suggestions are requested and read back. Emails and existing categories
 * become one prompt, a fake Ollama server records the request, and its queued reply is decoded
 * into suggestions or an error. Each test queues the reply before it starts the analysis, and
 * creates a LogCapture beforehand where it checks messages. The analysis gets both an
 * OllamaService, which does the work, and a provider, which is kept separate here so that a
 * request sent through the wrong one shows.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/FakeOllamaServer.h"
#include "log/LogCapture.h"

#include "core/JsonDecodeError.h"
#include "platform/HttpClient.h"
#include "services/llm/CategoryAnalyzer.h"
#include "services/llm/OllamaError.h"
#include "services/llm/OllamaLLMProvider.h"
#include "services/llm/OllamaService.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_categoryanalyzer {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Stands in for any provider other than the local one; the analysis never calls it.
class RemoteProvider : public LLMProvider
{
public:
    [[nodiscard]] LLMProviderType providerType() const override { return LLMProviderType::gemini; }
    [[nodiscard]] QString name() const override { return u"Gemini"_s; }
    // Reports the provider as not ready. The fallback test still expects suggestions, so the
    // analysis must not depend on this status.
    [[nodiscard]] QCoro::Task<bool> checkStatus(CancelToken) override { co_return false; }
    [[nodiscard]] QCoro::Task<CategorizationResult> categorizeEmail(CategorizationRequest, CancelToken) override
    {
        co_return CategorizationResult{};
    }
};

Email email(const QString& subject, const QString& from, const QString& body, const QString& snippet = {})
{
    Email e;
    e.id = subject;
    e.subject = subject;
    e.from = {std::nullopt, from};
    e.body = body;
    e.snippet = snippet;
    return e;
}

// Counting starts at 1, so the last sampled subject carries the sample size as its number: with
// 100 sampled it is “Mail 100”.
QList<Email> numbered(int count)
{
    QList<Email> emails;
    for (int i = 1; i <= count; ++i)
        emails.append(email(u"Mail %1"_s.arg(i), u"n%1@example.com"_s.arg(i), u"Body %1"_s.arg(i)));
    return emails;
}

// The first element carries an id that is not a UUID, which decoding must leave aside. The second
// has an empty examples list, which is valid.
const QString suggestionsArray =
    uR"([{"name":"Receipts","description":"Purchase confirmations","rationale":"Many orders","examples":["Your order"],"id":"kept out"},)"
    uR"({"name":"Travel","description":"Trips","rationale":"Bookings","examples":[]}])"_s;

} // namespace

class TestCategoryAnalyzer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goldenPrompt();
    void samplesTheFirstHundred_data();
    void samplesTheFirstHundred();
    void decodesReplies_data();
    void decodesReplies();
    void missingRationaleFailsWithThreeLogLines();
    void serverErrorIsReported();
    void remoteProviderFallsBackToTheLocalServer();

private:
    // The model name given here comes back in the request body and in the message of the 404
    // error.
    [[nodiscard]] OllamaService client(const FakeOllamaServer& server) const
    {
        return OllamaService(m_http, server.baseURL(), u"llama3.1:8b"_s);
    }
    [[nodiscard]] OllamaLLMProvider localProvider() const
    {
        // Its own client points nowhere: the analysis must not use it.
        return OllamaLLMProvider(OllamaService(m_http, u"http://127.0.0.1:1"_s, u"other"_s));
    }

    // Mutable so that the const helpers can hand it to the services they build. As a member it
    // outlives those services, which are local to each test.
    mutable HttpClient m_http;
};

void TestCategoryAnalyzer::goldenPrompt()
{
    // The three mails cover the sender and preview cases: a subject with quotes and a body of two
    // lines, an empty body that falls back to the snippet, and a body longer than 100 characters.
    // “friend@” has nothing after the at sign and “localpart” has no at sign; in both cases the
    // text that is there stands in for the domain.
    const QList<Email> emails{
        email(u"Your \"weekly\" report"_s, u"reports@mail.corp.example.com"_s, u"Line one\nLine two"_s),
        email(u"Hello"_s, u"friend@"_s, QString(), u"A snippet that is not cut however long it may get"_s),
        email(u"No at sign"_s, u"localpart"_s, QString(120, u'x') + u"👍🏽"_s),
    };
    const QList<EmailCategory> categories{{QUuid::createUuid(), u"Work"_s, std::nullopt, u"#007AFF"_s},
                                          {QUuid::createUuid(), u"Personal"_s, std::nullopt, u"#007AFF"_s}};
    // Double quotes inside a subject become single ones, because the prompt puts double quotes
    // around it. The line break in the body stays, and each preview ends in three dots whether it
    // was cut or not.
    const QString expected =
        uR"(You are an expert email organization consultant. Analyze these emails and suggest 5-8 categories that would help organize them effectively.

EXISTING CATEGORIES: Work, Personal

EMAIL SAMPLE (3 emails):
• Subject: "Your 'weekly' report" | From: mail.corp.example.com | Preview: Line one
Line two...
• Subject: "Hello" | From: friend | Preview: A snippet that is not cut however long it may get...
• Subject: "No at sign" | From: localpart | Preview: )"_s
        + QString(100, u'x') + uR"(...

INSTRUCTIONS:
1. Identify common patterns in:
   - Sender domains (work emails, newsletters, social media, etc.)
   - Subject patterns (reports, notifications, personal communication)
   - Content themes

2. Suggest categories that are:
   - Specific enough to be useful
   - Broad enough to cover multiple emails
   - Distinct from each other
   - Actionable (e.g., "Needs Reply", "To Read", "Financial")

3. Include a mix of:
   - Source-based (e.g., "Work", "Newsletters", "Social Media")
   - Action-based (e.g., "Urgent", "Tasks", "To Review")
   - Topic-based (e.g., "Financial", "Travel", "Health")

4. Keep existing categories unless they're too generic

OUTPUT FORMAT (JSON):
[
  {
    "name": "Category Name",
    "description": "Clear description of what belongs here",
    "rationale": "Why this category would be useful based on the emails",
    "examples": ["example subject 1", "example subject 2"]
  }
]

Respond with ONLY the JSON array, no other text.)"_s;

    FakeOllamaServer server;
    server.enqueueGenerate(u"[]"_s);
    const OllamaService ollama = client(server);
    const OllamaLLMProvider provider = localProvider();
    (void)waitForTask(CategoryAnalyzer(ollama).suggestCategories(emails, categories, provider));

    QCOMPARE(server.generateRequests().size(), 1);
    const QJsonObject body = server.generateRequests().first();
    QCOMPARE(body.value(u"prompt"_s).toString(), expected);
    // This is the model of the analyzer's own client; “other” would mean that the provider's
    // client had been used.
    QCOMPARE(body.value(u"model"_s).toString(), u"llama3.1:8b"_s);
    QCOMPARE(body.value(u"stream"_s), QJsonValue(false));
    QCOMPARE(body.value(u"options"_s).toObject(), (QJsonObject{{u"temperature"_s, 0.7}, {u"top_p"_s, 0.9}}));
    // Model, prompt, stream and options make up the whole request, so a field added to it fails
    // here.
    QCOMPARE(body.keys().size(), 4);
    const RecordedRequest request = server.requests("POST", u"/api/generate"_s).first();
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
}

void TestCategoryAnalyzer::samplesTheFirstHundred_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("sampled");
    QTest::addColumn<QList<EmailCategory>>("categories");
    QTest::addColumn<QString>("existing");

    const QList<EmailCategory> work{{QUuid::createUuid(), u"Work"_s, std::nullopt, u"#007AFF"_s}};
    // 250 messages are cut to 100, while 3 go in completely. Without categories the prompt says
    // “None” instead of leaving the place empty.
    QTest::addRow("250 messages") << 250 << 100 << work << u"Work"_s;
    QTest::addRow("3 messages") << 3 << 3 << work << u"Work"_s;
    QTest::addRow("no categories") << 3 << 3 << QList<EmailCategory>() << u"None"_s;
}

void TestCategoryAnalyzer::samplesTheFirstHundred()
{
    QFETCH(int, count);
    QFETCH(int, sampled);
    QFETCH(QList<EmailCategory>, categories);
    QFETCH(QString, existing);
    FakeOllamaServer server;
    server.enqueueGenerate(u"[]"_s);
    const OllamaService ollama = client(server);
    const OllamaLLMProvider provider = localProvider();
    const LogCapture log;
    (void)waitForTask(CategoryAnalyzer(ollama).suggestCategories(numbered(count), categories, provider));

    const QString prompt = server.generateRequests().first().value(u"prompt"_s).toString();
    QVERIFY(prompt.contains(u"\n\nEXISTING CATEGORIES: "_s + existing + u"\n\nEMAIL SAMPLE ("_s
                            + QString::number(sampled) + u" emails):\n• Subject: \"Mail 1\""_s));
    // The mail whose number equals the sample size is followed directly by the instructions, so it
    // is the last one. Together with the check for Mail 1 in front and the count below, this shows
    // that the sample is taken from the start of the list.
    QVERIFY(prompt.contains(
        u"• Subject: \"Mail %1\" | From: example.com | Preview: Body %1...\n\nINSTRUCTIONS:"_s.arg(sampled)));
    QCOMPARE(prompt.count(u"• Subject: "_s), sampled);
    // The log gives the full count, such as 250, while the prompt gives the 100 that were sampled.
    QCOMPARE(
        log.messagesStartingWith(u"Analyzing %1 emails for category suggestions using "_s.arg(count), u"llm"_s).size(),
        1);
    QVERIFY(log.contains(u"llm"_s, u"Sending analysis prompt to LLM"_s, LogLevel::debug));
    QVERIFY(log.contains(u"llm"_s, u"Generated 0 category suggestions"_s, LogLevel::info));
    QVERIFY(log.messagesStartingWith(u"Category suggestions currently"_s).isEmpty());
}

void TestCategoryAnalyzer::decodesReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("fails");

    const QStringList both{u"Receipts"_s, u"Travel"_s};
    QTest::addRow("bare array") << suggestionsArray << both << false;
    // The array is cut out of the text around it, including the code fence.
    QTest::addRow("array in prose") << u"Here are my ideas:\n```json\n"_s + suggestionsArray
                                           + u"\n```\nHope this helps."_s
                                    << both << false;
    // An empty array is a valid answer without suggestions, whereas a reply without an array is an
    // error.
    QTest::addRow("empty array") << u"[]"_s << QStringList() << false;
    QTest::addRow("no array") << u"I cannot suggest anything."_s << QStringList() << true;
    // Both brackets are present, but the closing one comes first, so they enclose nothing that
    // could be decoded.
    QTest::addRow("brackets reversed") << u"] nothing ["_s << QStringList() << true;
    // A value of the wrong type fails the reply instead of giving an empty list.
    QTest::addRow("examples not a list") << uR"([{"name":"A","description":"B","rationale":"C","examples":"D"}])"_s
                                         << QStringList() << true;
    QTest::addRow("element not an object") << uR"(["Receipts"])"_s << QStringList() << true;
}

void TestCategoryAnalyzer::decodesReplies()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, names);
    QFETCH(bool, fails);
    FakeOllamaServer server;
    server.enqueueGenerate(reply);
    const OllamaService ollama = client(server);
    const OllamaLLMProvider provider = localProvider();
    auto task = CategoryAnalyzer(ollama).suggestCategories(numbered(2), {}, provider);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, waitForTask(std::move(task)));
        return;
    }
    const QList<CategorySuggestion> suggestions = waitForTask(std::move(task));
    QStringList decoded;
    for (const CategorySuggestion& suggestion : suggestions)
        decoded.append(suggestion.name);
    QCOMPARE(decoded, names);
    // Only the replies with the full array have fields to compare; an empty result has no first
    // element.
    if (suggestions.size() == 2) {
        QCOMPARE(suggestions.first().description, u"Purchase confirmations"_s);
        QCOMPARE(suggestions.first().rationale, u"Many orders"_s);
        QCOMPARE(suggestions.first().examples, QStringList{u"Your order"_s});
        // Ids are made during decoding: they are not null, although the first element came with an
        // unusable id and the second with none, and they differ from each other.
        QVERIFY(!suggestions.first().id.isNull() && suggestions.first().id != suggestions.last().id);
    }
}

void TestCategoryAnalyzer::missingRationaleFailsWithThreeLogLines()
{
    // All the other expected fields are there, so the failure comes from the absent rationale.
    const QString array = uR"([{"name":"A","description":"B","examples":[]}])"_s;
    const QString reply = u"Sure! "_s + array + u" Enjoy."_s;
    FakeOllamaServer server;
    server.enqueueGenerate(reply);
    const OllamaService ollama = client(server);
    const OllamaLLMProvider provider = localProvider();
    const LogCapture log;
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError,
                             waitForTask(CategoryAnalyzer(ollama).suggestCategories(numbered(1), {}, provider)));

    QStringList errors;
    for (const LogEntry& entry : log.entries()) {
        // Other categories and levels are left out, so that the count of three does not depend on
        // what else is logged.
        if (entry.category == u"llm" && entry.level == LogLevel::error)
            errors.append(entry.message);
    }
    QCOMPARE(errors.size(), 3);
    QVERIFY(errors.at(0).startsWith(u"Failed to parse category suggestions: "_s));
    // Some reason must follow the prefix, but its wording is not pinned.
    QVERIFY(errors.at(0).size() > u"Failed to parse category suggestions: "_s.size());
    // The lines go from the cause to the evidence: the reason, the array as it was cut out, and
    // the untouched reply. The last two together let a reader of the log tell a bad reply from a
    // bad cut.
    QCOMPARE(errors.at(1), u"Response was: "_s + array);
    QCOMPARE(errors.at(2), u"Full response before cleaning: "_s + reply);
    QVERIFY(log.messagesStartingWith(u"Generated "_s).isEmpty());
}

void TestCategoryAnalyzer::serverErrorIsReported()
{
    FakeOllamaServer server;
    // The text sent by the server does not reach the error message: a 404 becomes a message that
    // names the model and the command that installs it. The status code is kept in the log.
    server.enqueueGenerate(FakeResponse::text("model not found", 404));
    const OllamaService ollama = client(server);
    const OllamaLLMProvider provider = localProvider();
    const LogCapture log;
    try {
        (void)waitForTask(CategoryAnalyzer(ollama).suggestCategories(numbered(1), {}, provider));
        QFAIL("a 404 must fail the analysis");
    } catch (const OllamaError& error) {
        QCOMPARE(error.domain(), u"OllamaError"_s);
        QCOMPARE(error.code(), -1);
        QCOMPARE(
            error.message(),
            u"The model “llama3.1:8b” is not installed in Ollama. Download it in a terminal with “ollama pull llama3.1:8b”, "
            u"or choose an installed model in Settings → LLM."_s);
    }
    QVERIFY(log.contains(u"llm"_s, u"Ollama generate failed with status: 404"_s, LogLevel::error));
}

void TestCategoryAnalyzer::remoteProviderFallsBackToTheLocalServer()
{
    FakeOllamaServer server;
    server.enqueueGenerate(suggestionsArray);
    const OllamaService ollama = client(server);
    const RemoteProvider provider;
    const LogCapture log;
    const QList<CategorySuggestion> suggestions =
        waitForTask(CategoryAnalyzer(ollama).suggestCategories(numbered(1), {}, provider));
    QCOMPARE(suggestions.size(), 2);
    // Logged as an error although the analysis goes on and succeeds.
    QVERIFY(log.contains(u"llm"_s, u"Category suggestions currently only supported with Ollama, falling back"_s,
                         LogLevel::error));
    QCOMPARE(server.generateRequests().size(), 1);
}

QM_TEST_MAIN(TestCategoryAnalyzer)

} // namespace tst_categoryanalyzer
#include "tst_categoryanalyzer.moc"
