#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/FakeOllamaServer.h"
#include "log/LogCapture.h"

#include "platform/HttpClient.h"
#include "services/llm/OllamaError.h"
#include "services/llm/OllamaService.h"
#include "services/search/EmailSearchService.h"

#include <QFile>

namespace tst_emailsearchservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime received{QDate(2025, 3, 10), QTime(18, 5), QTimeZone::utc()};

QString golden(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/llm/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

Email message(int i, const QString& body = {})
{
    Email email;
    email.id = u"m%1"_s.arg(i);
    email.providerAccountId = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
    email.from = {u"Display Name"_s, u"sender%1@example.com"_s.arg(i)};
    email.subject = u"Subject %1"_s.arg(i);
    email.body = body.isNull() ? u"Body of message %1 with some words about invoices and travel plans."_s.arg(i) : body;
    email.receivedDate = received.addDays(-i);
    return email;
}

QList<Email> messages(int count)
{
    QList<Email> emails;
    for (int i = 0; i < count; ++i)
        emails.append(message(i));
    return emails;
}

QStringList ids(const QList<SearchResult>& results)
{
    QStringList list;
    for (const SearchResult& result : results)
        list.append(result.email.id + u'=' + QString::number(result.relevanceScore));
    return list;
}

// A search whose client goes to `server` with the model "tiny:1b", writing
// dates as in the United States on the east coast.
struct Rig
{
    Rig()
        : service([this] { return OllamaService(http, server.baseURL(), u"tiny:1b"_s); },
                  EmailSearchOptions{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("America/New_York")})
    {
    }

    EmailSearchResponse search(const QList<Email>& emails, qsizetype scope,
                               std::optional<QList<SearchResult>> previous = std::nullopt,
                               const QStringList& history = {}, qsizetype maxResults = 50)
    {
        return waitForTask(
            service.searchEmails(u"invoices from March"_s, emails, scope, maxResults, std::move(previous), history));
    }

    [[nodiscard]] QJsonObject lastRequest() const { return server.generateRequests().constLast(); }

    FakeOllamaServer server;
    HttpClient http;
    EmailSearchService service;
};

} // namespace

class TestEmailSearchService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void promptsMatchTheGoldenFiles();
    void previewsTheTextOfHtmlBodies_data();
    void previewsTheTextOfHtmlBodies();
    void parsesReplies_data();
    void parsesReplies();
    void modelFailureIsThrownUnchanged();
    void nothingToSearchAsksNoModel();
    void contextFollowsThePrompt();
};

void TestEmailSearchService::promptsMatchTheGoldenFiles()
{
    Rig rig;
    rig.server.setGenerateReply(u"EMAIL_1: 8\nEMAIL_0: 6"_s);
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    const QList<Email> emails{
        message(0, u"  Hello\r\nthere,  friend "_s + family + u"\n"_s + QString(300, u'z')),
        message(1, u" \n\t "_s),
        message(2),
    };

    const EmailSearchResponse first = rig.search(emails, 2);
    QCOMPARE(rig.lastRequest().value(u"prompt"_s).toString(), golden(u"search-prompt.txt"_s));
    QCOMPARE(rig.lastRequest().value(u"model"_s).toString(), u"tiny:1b"_s);
    QCOMPARE(ids(first.results), (QStringList{u"m1=8"_s, u"m0=6"_s}));
    QCOMPARE(first.searchedCount, 2);

    // The follow-up searches the previous hits in their ranked order.
    rig.server.setGenerateReply(u"EMAIL_0: 9"_s);
    const EmailSearchResponse followUp = rig.search(emails, 0, first.results, {u"invoices"_s, u"only the paid ones"_s});
    QCOMPARE(rig.lastRequest().value(u"prompt"_s).toString(), golden(u"search-prompt-follow-up.txt"_s));
    QCOMPARE(ids(followUp.results), QStringList{u"m1=9"_s});
}

// The model reads what the message says, not its markup, style sheet or script.
void TestEmailSearchService::previewsTheTextOfHtmlBodies_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("preview");
    QTest::addRow("styled newsletter")
        << u"<html><head><style>body{font-family:Arial}</style><script>track()</script></head><body>"
           u"<table><tr><td><p>Invoice 2025-031</p><p>Due on Friday &amp; payable by card.</p></td></tr></table>"
           u"</body></html>"_s
        << u"Invoice 2025-031 Due on Friday & payable by card."_s;
    const QString paragraph = u"<p>Lorem ipsum dolor sit amet</p>"_s;
    QTest::addRow("a megabyte of markup, cut after 300 characters")
        << u"<style>"_s + u"p{}"_s.repeated(1000) + u"</style>"_s + paragraph.repeated((1 << 20) / paragraph.size())
        << (u"Lorem ipsum dolor sit amet "_s.repeated(12)).left(300).trimmed();
    QTest::addRow("plain text keeps its angle brackets") << u"Price < 5 > 3"_s << u"Price < 5 > 3"_s;
}

void TestEmailSearchService::previewsTheTextOfHtmlBodies()
{
    QFETCH(QString, body);
    QFETCH(QString, preview);
    const QString prompt = EmailSearchService::buildSearchPrompt(u"invoices"_s, {message(0, body)}, {}, {}).text;
    const qsizetype start = prompt.indexOf(u"\nPreview: "_s) + 10;
    QCOMPARE(prompt.mid(start, prompt.indexOf(u"\n\nINSTRUCTIONS:"_s) - start), preview);
}

void TestEmailSearchService::parsesReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("maxResults");
    QTest::addColumn<QStringList>("hits");

    QTest::addRow("best first, stable for ties")
        << u"EMAIL_2: 7\nEMAIL_0: 9\nEMAIL_1: 7"_s << 50 << QStringList{u"m0=9"_s, u"m2=7"_s, u"m1=7"_s};
    QTest::addRow("fraction, no space, text around")
        << u"Here: EMAIL_1:7.5 (good)\r\n- EMAIL_0: 6 because"_s << 50 << QStringList{u"m1=7.5"_s, u"m0=6"_s};
    QTest::addRow("scores outside 5 to 10 kept")
        << u"EMAIL_0: 3\nEMAIL_1: 12"_s << 50 << QStringList{u"m1=12"_s, u"m0=3"_s};
    QTest::addRow("lower case tag and dash ignored")
        << u"email_0: 9\nEMAIL_1 - 8\nEMAIL_2: 5"_s << 50 << QStringList{u"m2=5"_s};
    QTest::addRow("only the first match of a line") << u"EMAIL_0: 6, EMAIL_1: 9"_s << 50 << QStringList{u"m0=6"_s};
    QTest::addRow("index out of range or too large")
        << u"EMAIL_3: 9\nEMAIL_99999999999999999999: 9\nEMAIL_2: 5"_s << 50 << QStringList{u"m2=5"_s};
    QTest::addRow("one message twice") << u"EMAIL_1: 6\nEMAIL_1: 8"_s << 50 << QStringList{u"m1=8"_s, u"m1=6"_s};
    QTest::addRow("Unicode line separator")
        << u"EMAIL_0: 6\u2028EMAIL_1: 7"_s << 50 << QStringList{u"m1=7"_s, u"m0=6"_s};
    QTest::addRow("NO_MATCHES wins") << u"EMAIL_0: 9\nNO_MATCHES"_s << 50 << QStringList();
    QTest::addRow("cut to the most wanted")
        << u"EMAIL_0: 6\nEMAIL_1: 9\nEMAIL_2: 7"_s << 2 << QStringList{u"m1=9"_s, u"m2=7"_s};
    QTest::addRow("none wanted") << u"EMAIL_0: 6"_s << 0 << QStringList();
}

void TestEmailSearchService::parsesReplies()
{
    QFETCH(QString, reply);
    QFETCH(int, maxResults);
    QFETCH(QStringList, hits);
    const QList<SearchResult> results = EmailSearchService::parseSearchResults(reply, messages(3), maxResults);
    QCOMPARE(ids(results), hits);
    QSet<QUuid> distinct;
    for (const SearchResult& result : results)
        distinct.insert(result.id);
    QCOMPARE(distinct.size(), results.size());
}

void TestEmailSearchService::modelFailureIsThrownUnchanged()
{
    Rig rig;
    rig.server.enqueueGenerate(FakeResponse::json("{\"error\":\"model not found\"}", 500));
    const auto error = captureError<OllamaError>([&rig] { rig.search(messages(3), 3); });
    QVERIFY(error);
    QCOMPARE(error->message(),
             u"Ollama could not answer. Ollama is having problems at the moment. Try again in a few minutes."_s);
}

void TestEmailSearchService::nothingToSearchAsksNoModel()
{
    Rig rig;
    LogCapture log;
    QVERIFY(rig.search({}, 100, QList<SearchResult>{{QUuid::createUuid(), message(0), 9}}).results.isEmpty());
    QVERIFY(log.contains(u"llm"_s, u"No emails to search"_s, LogLevel::error));
    QVERIFY(rig.server.generateRequests().isEmpty());

    // Empty previous results still ask the model, over no message at all.
    rig.server.setGenerateReply(u"EMAIL_0: 9"_s);
    const EmailSearchResponse response = rig.search(messages(3), 3, QList<SearchResult>{});
    QVERIFY(response.results.isEmpty());
    QCOMPARE(response.searchedCount, 0);
    QVERIFY(rig.lastRequest().value(u"prompt"_s).toString().contains(u"EMAILS TO SEARCH:\n\n\nINSTRUCTIONS:"_s));
}

void TestEmailSearchService::contextFollowsThePrompt()
{
    Rig rig;
    rig.server.setGenerateReply(u"NO_MATCHES"_s);
    const auto contextOf = [](const QJsonObject& request) {
        return request.value(u"options"_s).toObject().value(u"num_ctx"_s).toInt();
    };
    const auto required = [](const QJsonObject& request) {
        const qsizetype bytes = request.value(u"prompt"_s).toString().toUtf8().size();
        return int(((bytes + 2) / 3 + 512 + 1023) / 1024 * 1024);
    };

    const EmailSearchResponse few = rig.search(messages(5), 5);
    QCOMPARE(few.searchedCount, 5);
    QCOMPARE(few.requestedCount, 5);
    QCOMPARE(contextOf(rig.lastRequest()), 8192);

    QCOMPARE(rig.search(messages(500), 500).searchedCount, 500);
    QVERIFY(contextOf(rig.lastRequest()) > 8192);
    QCOMPARE(contextOf(rig.lastRequest()), required(rig.lastRequest()));

    LogCapture log;
    const QList<Email> all = messages(5000);
    const EmailSearchResponse cut = rig.search(all, all.size());
    QVERIFY(cut.searchedCount > 500 && cut.searchedCount < 5000);
    QCOMPARE(cut.requestedCount, 5000);
    QCOMPARE(contextOf(rig.lastRequest()), 32768);
    QVERIFY(required(rig.lastRequest()) <= 32768);
    const QString prompt = rig.lastRequest().value(u"prompt"_s).toString();
    QVERIFY(prompt.startsWith(u"You are an email search assistant."_s));
    QVERIFY(prompt.contains(u"[EMAIL_%1]"_s.arg(cut.searchedCount - 1)));
    QVERIFY(!prompt.contains(u"[EMAIL_%1]"_s.arg(cut.searchedCount)));
    QCOMPARE(log.messagesStartingWith(u"Search prompt holds only the first %1 of 5000 emails"_s.arg(cut.searchedCount),
                                      u"llm"_s)
                 .size(),
             1);
}

QM_TEST_MAIN(TestEmailSearchService)

} // namespace tst_emailsearchservice
#include "tst_emailsearchservice.moc"
