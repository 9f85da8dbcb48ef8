/*
 * Checks what a diagnostics export takes from the log, what it hides, and how it is written to
 * disk. A Fixture joins a log store in a temporary folder, a hand-set clock and fixed system facts
 * to a DiagnosticsService. Tests first put entries into the store, then call extractLogs() for a
 * document, and some pass that document on to formatLogsAsJSON() or saveLogsToDownloads(). The
 * clock matters twice, as it ends the time window of an export and names the saved file.
 */
#include "TestMain.h"

#include "ManualClock.h"
#include "TaskOutcome.h"
#include "WaitForTask.h"

#include "fakes/FakeGeminiServer.h"
#include "fakes/FakeOllamaServer.h"
#include "log/LogCapture.h"

#include "core/LogEntry.h"
#include "core/Logger.h"
#include "models/SystemInfo.h"
#include "platform/CancellationError.h"
#include "platform/HttpClient.h"
#include "platform/LogStore.h"
#include "services/data/DiagnosticsService.h"
#include "services/llm/CategorizationRequest.h"
#include "services/llm/GeminiService.h"
#include "services/llm/OllamaService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>

namespace tst_diagnosticsservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime start{QDate(2025, 3, 7), QTime(14, 0), QTimeZone::utc()};
const QString ours = QString::fromUtf16(Logger::subsystem);
// Masks the group and other bits. A saved file's permissions combined with it must come out empty,
// which leaves access to the owner alone.
const QFileDevice::Permissions othersMayUse = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther
                                              | QFileDevice::ExeOther;

// Given to the service as its source of system facts, so exported values can be compared with
// constants and don't vary with the machine running the test.
QCoro::Task<SystemInfo> fixedFacts()
{
    SystemInfo info;
    info.totalRAM = 16'000'000'000ULL;
    info.freeRAM = 1'000'000ULL;
    info.freeDiskSpace = 50'000'000'000ULL;
    info.osVersion = u"Debian GNU/Linux 12 (bookworm)"_s;
    info.isOllamaInstalled = true;
    info.installedModels = {u"phi3:mini"_s};
    co_return info;
}

// Members are initialised in the order they are declared, not in the order of the initialiser
// list. The folder must come before the paths built from it, and the clock and downloadsPath
// before the service, whose options use them. Destruction runs the other way, so the service goes
// first and the folder last.
struct Fixture
{
    // A null argument selects home/Downloads inside the temporary folder, and any other string is
    // used as it stands. The fixture doesn't create home, so a save has to make both levels.
    explicit Fixture(QString downloads = {})
        : logs(folder.filePath(u"log.jsonl"_s), 64 * 1024 * 1024)
        , downloadsPath(downloads.isNull() ? folder.filePath(u"home/Downloads"_s) : downloads)
        , service(logs, &fixedFacts, options())
    {
    }

    DiagnosticsService::Options options()
    {
        DiagnosticsService::Options o;
        o.clock = clock.clock();
        // The path is read when the function is called, not copied here. It captures this, so a
        // Fixture must stay where it was built and not be copied or moved.
        o.downloadsFolder = [this] { return downloadsPath; };
        return o;
    }

    // Times are whole seconds from start. With the clock at its first setting, offsets 0 to 100
    // fall inside the window of an export that begins at start.
    void log(qint64 secondsAfterStart, const QString& message, const QString& category = u"email"_s,
             const QString& subsystem = ours)
    {
        logs.append({start.addSecs(secondsAfterStart), subsystem, category, LogLevel::info, message});
    }

    QStringList messages(const DiagnosticsExport& document) const
    {
        QStringList texts;
        for (const DiagnosticsExport::LogEntry& entry : document.logEntries)
            texts.append(entry.message);
        return texts;
    }

    QTemporaryDir folder;
    ManualClock clock{start.addSecs(100)};
    LogStore logs;
    QString downloadsPath;
    DiagnosticsService service;
};

} // namespace

class TestDiagnosticsService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheNewestEntriesPastTheLimit();
    void collectsTheWindowOfTheProgramsOwnEntries_data();
    void collectsTheWindowOfTheProgramsOwnEntries();
    void savesIntoTheDownloadsFolderCreatingIt();
    void leavesOutMessageText_data();
    void leavesOutMessageText();
    void modelPromptsAndRepliesLeaveOnlyTheirLengths();
    void reportsWhyNothingWasSaved();
    void stopsWhenCancelled();
};

void TestDiagnosticsService::keepsTheNewestEntriesPastTheLimit()
{
    Fixture f;
    // The window ends at the clock's time, so it has to move past the last entry at 11999 seconds;
    // left at 100, it would let in only 101 entries and never reach the limit.
    f.clock.set(start.addSecs(20000));
    for (int i = 0; i < 12000; ++i)
        f.log(i, QString::number(i));

    const DiagnosticsExport document = waitForTask(f.service.extractLogs(start, {}, false));
    // The notice comes on top of the 10000 kept entries. These run from the newest, 11999, down to
    // 11999 - 9999 = 2000, so messages 0 to 1999 are the ones dropped.
    QCOMPARE(document.logEntries.size(), 10001);
    const DiagnosticsExport::LogEntry& notice = document.logEntries.first();
    QCOMPARE(notice.category, u"Diagnostics"_s);
    QCOMPARE(notice.level, u"notice"_s);
    QCOMPARE(notice.message,
             u"Log export truncated at 10000 entries. Additional log entries may exist in the system log."_s);
    QCOMPARE(document.logEntries.at(1).message, u"11999"_s);
    QCOMPARE(document.logEntries.last().message, u"2000"_s);

    // Exactly at the limit nothing was left out.
    Fixture exact;
    // The remainder keeps all times within the first 50 seconds, inside the default window, with
    // 200 entries to each second.
    for (int i = 0; i < 10000; ++i)
        exact.log(i % 50, QString::number(i));
    // Lies in the window but belongs to another subsystem, so it must neither appear nor count
    // towards the limit, where it would bring in the truncation notice.
    exact.log(1, u"someone else's"_s, u"email"_s, u"com.other.app"_s);
    QCOMPARE(waitForTask(exact.service.extractLogs(start, {}, false)).logEntries.size(), 10000);
}

void TestDiagnosticsService::collectsTheWindowOfTheProgramsOwnEntries_data()
{
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QStringList>("expected");

    // Newest first, yet the two entries of the same second stay in the order they were logged, so
    // reversing the whole list would not give this result. An empty category list means no filter.
    QTest::addRow("every category") << QStringList{}
                                    << QStringList{u"at the end"_s, u"same second 1"_s, u"same second 2"_s,
                                                   u"general"_s, u"at the start"_s};
    QTest::addRow("one category") << QStringList{
        u"email"_s} << QStringList{u"at the end"_s, u"same second 1"_s, u"same second 2"_s, u"at the start"_s};
    QTest::addRow("category in another case") << QStringList{u"Email"_s} << QStringList{};
}

void TestDiagnosticsService::collectsTheWindowOfTheProgramsOwnEntries()
{
    QFETCH(QStringList, categories);
    QFETCH(QStringList, expected);
    Fixture f;
    // Both ends of the window are inclusive: offsets 0 and 100 are kept, -1 and 101 are not.
    f.log(-1, u"before the window"_s);
    f.log(0, u"at the start"_s);
    f.log(10, u"general"_s, u"general"_s);
    f.log(20, u"same second 1"_s);
    f.log(20, u"same second 2"_s);
    // The subsystem has to match exactly. This entry and the next are inside the window and in a
    // wanted category, so only the longer or upper-case subsystem keeps them out.
    f.log(30, u"prefix only"_s, u"email"_s, ours + u".extra"_s);
    f.log(30, u"other case"_s, u"email"_s, ours.toUpper());
    f.log(100, u"at the end"_s);
    f.log(101, u"after the end"_s);

    const DiagnosticsExport document = waitForTask(f.service.extractLogs(start, categories, false));
    QCOMPARE(f.messages(document), expected);
    QCOMPARE(document.timeRange.start, start);
    QCOMPARE(document.timeRange.end, start.addSecs(100));
    QCOMPARE(document.systemInfo, std::nullopt);
}

void TestDiagnosticsService::savesIntoTheDownloadsFolderCreatingIt()
{
    Fixture f;
    // Appended directly because log() takes whole seconds only. The 1.5 seconds are exported as
    // 14:00:01Z, so the fraction is cut off and not rounded up.
    f.logs.append({start.addMSecs(1500), ours, u"llm"_s, LogLevel::error, u"with milliseconds"_s});
    const DiagnosticsExport document = waitForTask(f.service.extractLogs(start, {}, true));

    const QString path = waitForTask(f.service.saveLogsToDownloads(document));
    // The name uses local time, unlike the UTC timestamps inside the file, so the expected name is
    // converted the same way and holds in any time zone.
    const QString expectedName =
        u"quillmarsh-diagnostics-"_s + f.clock.now().toLocalTime().toString(u"yyyy-MM-dd-HHmmss"_s) + u".json"_s;
    QCOMPARE(path, f.downloadsPath + u'/' + expectedName);
    QCOMPARE(QFile::permissions(path) & othersMayUse, QFileDevice::Permissions());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // keys() returns the names sorted, so this checks which keys exist and says nothing about
    // their order in the file.
    QCOMPARE(root.keys(),
             (QStringList{u"exportDate"_s, u"logEntries"_s, u"systemInfo"_s, u"timeRange"_s, u"version"_s}));
    QCOMPARE(root[u"version"_s].toString(), u"1.0"_s);
    const QJsonObject entry = root[u"logEntries"_s].toArray().first().toObject();
    QCOMPARE(entry[u"timestamp"_s].toString(), u"2025-03-07T14:00:01Z"_s);
    QCOMPARE(entry[u"level"_s].toString(), u"error"_s);
    const QJsonObject facts = root[u"systemInfo"_s].toObject();
    QCOMPARE(facts.keys(), (QStringList{u"appVersion"_s, u"buildNumber"_s, u"freeDiskSpace"_s, u"freeRAM"_s,
                                        u"ollamaInstalled"_s, u"ollamaModels"_s, u"osVersion"_s, u"totalRAM"_s}));
    // The value doesn't fit in 32 bits, so it is read with toInteger() and not toInt().
    QCOMPARE(facts[u"totalRAM"_s].toInteger(), 16'000'000'000LL);
    QCOMPARE(facts[u"osVersion"_s].toString(), u"Debian GNU/Linux 12 (bookworm)"_s);

    // Without the facts there is no key for them at all.
    const DiagnosticsExport bare = waitForTask(f.service.extractLogs(start, {}, false));
    QVERIFY(!DiagnosticsService::formatLogsAsJSON(bare).contains(u"systemInfo"_s));
    // A second save in the same second replaces the first file.
    QCOMPARE(waitForTask(f.service.saveLogsToDownloads(bare)), path);
    // The clock hasn't moved, so both saves had the same name to the second. One file in the
    // folder shows that no numbered copy was added, and the permissions are checked again because
    // replacing a file could reset them.
    QCOMPARE(QDir(f.downloadsPath).entryList(QDir::Files).size(), 1);
    QCOMPARE(QFile::permissions(path) & othersMayUse, QFileDevice::Permissions());
}

void TestDiagnosticsService::leavesOutMessageText_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("exported");

    const QString llm = u"llm"_s;
    // The subject and the text after it are counted separately. The text is 9 + 13 for the subject
    // line, 1 for the line break and 6 + 16 for the body line, 45 in all.
    QTest::addRow("local model's prompt")
        << llm << u"[DETAILED] Full prompt for 'Zebra invoice':\nSubject: Zebra invoice\nBody: Marmalade quokka"_s
        << u"[DETAILED] Full prompt for '<13 characters>':\n<45 characters>"_s;
    QTest::addRow("cloud model's prompt")
        << llm
        << u"[DETAILED] Gemini full prompt for 'Zebra invoice':\nSubject: Zebra invoice\nBody: Marmalade quokka"_s
        << u"[DETAILED] Gemini full prompt for '<13 characters>':\n<45 characters>"_s;
    QTest::addRow("local model's reply") << llm
                                         << u"[DETAILED] Full response for 'Zebra invoice': 'Category: Financial'"_s
                                         << u"[DETAILED] Full response for '<13 characters>': '<19 characters>'"_s;
    // The apostrophe is part of the subject. Ending at the first quote would count only "Re: it",
    // 6 characters, and leave the rest of the subject in the export.
    QTest::addRow("cloud model's reply, quotes in the subject")
        << llm << u"[DETAILED] Gemini full response for 'Re: it's done': 'Category: Financial'"_s
        << u"[DETAILED] Gemini full response for '<13 characters>': '<19 characters>'"_s;
    // The emoji takes two UTF-16 units in a QString but counts as one character, so the result is
    // 6 + 1 = 7 where size() would give 8.
    QTest::addRow("response time") << llm << u"[DETAILED] Response time for 'Party \U0001F389': 1.25s"_s
                                   << u"[DETAILED] Response time for '<7 characters>': 1.25s"_s;
    QTest::addRow("cloud response time") << llm << u"[DETAILED] Gemini response time for 'Zebra invoice': 0.80s"_s
                                         << u"[DETAILED] Gemini response time for '<13 characters>': 0.80s"_s;
    // Holds figures only and no message text, so it is expected to come through unchanged.
    const QString usage = u"[DETAILED] Gemini token usage - prompt: 120, completion: 8, total: 128, estimated cost: "
                          u"$0.0001, session total: 128 tokens"_s;
    QTest::addRow("token usage") << llm << usage << usage;
    // A detailed line of no known form loses everything after its tag, so a newly worded log line
    // is hidden until a rule for it exists.
    QTest::addRow("a detailed line of another form")
        << llm << u"[DETAILED] Summary for Zebra invoice"_s << u"[DETAILED] <25 characters>"_s;
    QTest::addRow("an ordinary line") << llm << u"Categorizing email: <private>"_s
                                      << u"Categorizing email: <private>"_s;
    // The replacement depends on the category as well as the tag: the same tag outside llm leaves
    // the line as it was.
    const QString request = u"[DETAILED] Gmail request URL: https://gmail.example/messages?q=in:inbox"_s;
    QTest::addRow("a detailed line of another category") << u"email"_s << request << request;
}

void TestDiagnosticsService::leavesOutMessageText()
{
    QFETCH(QString, category);
    QFETCH(QString, message);
    QFETCH(QString, exported);
    Fixture f;
    f.log(10, message, category);

    const DiagnosticsExport document = waitForTask(f.service.extractLogs(start, {}, false));
    QCOMPARE(f.messages(document), QStringList{exported});
}

// The lines as the model clients really write them, with detailed logging on.
void TestDiagnosticsService::modelPromptsAndRepliesLeaveOnlyTheirLengths()
{
    FakeOllamaServer ollama;
    FakeGeminiServer gemini;
    ollama.setGenerateReply(u"Financial"_s);
    gemini.setReply(u"Financial"_s);
    HttpClient http;
    OllamaService local(http, ollama.baseURL(), u"llama3.1:8b"_s);
    GeminiService::Options options;
    options.endpoint = gemini.endpoint();
    GeminiService cloud(http, u"key"_s, nullptr, options);
    CategorizationRequest request;
    request.email.subject = u"Zebra invoice for Tuesday"_s;
    request.email.from = {u"Ann"_s, u"ann@example.com"_s};
    request.email.body = u"Marmalade quokka rendezvous at the lighthouse"_s;
    request.categories = {{QUuid::createUuid(), u"Financial"_s, std::nullopt, u"#007AFF"_s}};
    request.detailedLogging = true;

    Fixture f;
    {
        // Collects what both clients log during the two calls, and is gone before the export
        // starts. The entries are copied into the fixture's store at second 10, since the time of
        // the run would lie outside its window in 2025.
        const LogCapture capture;
        QCOMPARE(waitForTask(local.categorizeEmail(request)).category, u"Financial"_s);
        QCOMPARE(waitForTask(cloud.categorizeEmail(request)).category, u"Financial"_s);
        for (const LogEntry& entry : capture.entries())
            f.log(10, entry.message, entry.category);
    }
    const DiagnosticsExport document = waitForTask(f.service.extractLogs(start, {}, false));

    const QStringList lines = f.messages(document);
    // Each prefix stops where the length of the prompt or reply begins, so rewording a prompt
    // doesn't break the test. The 25 is the length of "Zebra invoice for Tuesday".
    for (const QString& prefix : {u"[DETAILED] Full prompt for '<25 characters>':\n<"_s,
                                  u"[DETAILED] Gemini full prompt for '<25 characters>':\n<"_s,
                                  u"[DETAILED] Full response for '<25 characters>': '<"_s,
                                  u"[DETAILED] Gemini full response for '<25 characters>': '<"_s})
        QVERIFY2(
            std::any_of(lines.cbegin(), lines.cend(), [&prefix](const QString& l) { return l.startsWith(prefix); }),
            qPrintable(prefix));
    // Searches the whole exported text and not just the messages, so a leak through another field,
    // or through a log line of a different form, fails too.
    const QString json = DiagnosticsService::formatLogsAsJSON(document);
    for (const QString& text : {u"Zebra"_s, u"Marmalade"_s, u"ann@example.com"_s})
        QVERIFY2(!json.contains(text), qPrintable(text));
}

void TestDiagnosticsService::reportsWhyNothingWasSaved()
{
    Fixture none{u""_s};
    // Extraction works without a usable downloads folder; only saving needs one. The same document
    // is used again below with another fixture's service.
    const DiagnosticsExport document = waitForTask(none.service.extractLogs(start, {}, false));
    QCOMPARE(outcomeOf(none.service.saveLogsToDownloads(document)),
             u"DiagnosticsError 5: Unable to locate Downloads folder. Please check your system configuration."_s);

    QTemporaryDir dir;
    // A plain file stands where the parent folder would have to be, so Downloads can't be created
    // beneath it. Only the fixed start of the error is compared, leaving the reason after it open.
    QFile blocker(dir.filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Fixture blocked{dir.filePath(u"file/Downloads"_s)};
    QVERIFY(outcomeOf(blocked.service.saveLogsToDownloads(document))
                .startsWith(u"DiagnosticsError 3: Failed to write diagnostics file: "_s));
}

void TestDiagnosticsService::stopsWhenCancelled()
{
    Fixture f;
    CancelToken cancel;
    // Cancelled before the call, so the test needs no timing: the export has to notice the token
    // itself and end with the error, not with a document.
    cancel.cancel();
    QVERIFY_THROWS_EXCEPTION(CancellationError, waitForTask(f.service.extractLogs(start, {}, true, cancel)));
}

QM_TEST_MAIN(TestDiagnosticsService)

} // namespace tst_diagnosticsservice
#include "tst_diagnosticsservice.moc"
