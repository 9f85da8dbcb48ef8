/*
 * Runs whole passes of EmailProcessor against scripted mail providers and language models, and
 * checks what a pass leaves in the store, at the provider, in the tasks and in the import record.
 * ProcessorRig holds the fakes and the processor and records what the processor signals; a test
 * scripts messages and replies, takes a Pass from the rig, adjusts it and runs it to its end.
 * Messages reach the model newest first, so scripted replies have to be queued in that order. The
 * local model is asked one message at a time and the cloud model in parallel batches. Passes on
 * one rig share its store, learning and pending writes, and hand results on through the pass's
 * cache.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/FakeGeminiServer.h"
#include "fakes/FakeOllamaServer.h"
#include "fakes/RecordingSleeper.h"
#include "tasks/TaskServiceRig.h"

#include "models/CategoryLearning.h"
#include "models/ImportProgress.h"
#include "platform/CancellationError.h"
#include "services/llm/GeminiLLMProvider.h"
#include "services/llm/GeminiService.h"
#include "services/llm/OllamaLLMProvider.h"
#include "services/llm/OllamaService.h"
#include "services/store/PendingWriteBackStore.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/SelectionState.h"
#include "state/sync/EmailProcessor.h"
#include "state/sync/EmailProcessorError.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace tst_emailprocessor {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Progress in thousandths, so that sums of fractions compare exactly.
using Report = std::pair<int, QString>;

// The default window runs from 8 March 00:00 to 10 March 08:00 UTC. Test messages are dated 9
// March, well inside both ends.
const QDateTime windowStart(QDate(2025, 3, 8), QTime(0, 0), QTimeZone::utc());
const QDateTime windowEnd(QDate(2025, 3, 10), QTime(8, 0), QTimeZone::utc());

// The ids are new on each call, so two passes of one test agree on the category names but not on
// their ids.
QList<EmailCategory> userCategories()
{
    QList<EmailCategory> categories;
    for (const QString& name : {u"Work"_s, u"Bills"_s, u"Tasks"_s})
        categories.append({QUuid::createUuid(), name, std::nullopt, u"#007AFF"_s});
    return categories;
}

// Pads to two digits, so 7 becomes "m07" and ids up to m99 sort as text in the order of their
// numbers.
QString messageId(int index)
{
    return u"m%1"_s.arg(index, 2, 10, QLatin1Char('0'));
}

// The pass over fakes of every remote service: the providers' mail, the local
// model and the cloud model, the real stores on a file, and one virtual clock
// for the store, the state and the cloud model's pacing.
struct ProcessorRig
{
    // `sealBodies`: message bodies sealed under a master key the test can lock.
    explicit ProcessorRig(bool sealBodies = false)
        : base(std::nullopt, sealBodies)
    {
        // These lambdas hold the rig's address, so a rig has to stay where it was built. Progress
        // and status text share one recorder, because a report is the pair of both.
        QObject::connect(&processor, &EmailProcessor::progressChanged, [this] { record(); });
        QObject::connect(&processor, &EmailProcessor::statusMessageChanged, [this] { record(); });
        // Notes the size at each publication, including the emptying at the start of a pass: three
        // batches of 15 leave 0, 15, 30, 45.
        QObject::connect(&processor, &EmailProcessor::processedEmailsChanged,
                         [this] { publishedSizes.append(processor.processedEmails().size()); });
        QObject::connect(&processor, &EmailProcessor::isProcessingChanged,
                         [this] { processingFlags.append(processor.isProcessing()); });
    }

    // Stores the current pair in thousandths, so a progress of 0.35 becomes 350 whatever the
    // rounding error of the sum. When both signals fire for one step the second finds the same
    // pair and is dropped, so an expected list needs no repeats.
    void record()
    {
        const Report report{qRound(processor.progress() * 1000), processor.statusMessage()};
        if (reports.isEmpty() || reports.last() != report)
            reports.append(report);
    }

    // `count` inbox messages received on 9 March, m01 the oldest.
    void addMessages(int count, int first = 1)
    {
        // The index is added in minutes: m01 arrives at 09:01 and m45 at 09:45. Distinct times fix
        // the order in which a pass works through them.
        const QDateTime received(QDate(2025, 3, 9), QTime(9, 0), QTimeZone::utc());
        for (int index = first; index < first + count; ++index)
            base.providers.gmail.addMessage(FakeGmailServer::message(messageId(index),
                                                                     received.addSecs(60 * index).toMSecsSinceEpoch(),
                                                                     {u"INBOX"_s}, u"Subject %1"_s.arg(index)));
    }

    [[nodiscard]] std::shared_ptr<LLMProvider> ollamaProvider()
    {
        // The model name turns up again in the status texts, for instance "Ollama (llama3.1:8b)
        // connected", so changing it here changes what the tests must expect.
        return std::make_shared<OllamaLLMProvider>(
            OllamaService(base.providers.http, ollama.baseURL(), u"llama3.1:8b"_s));
    }

    [[nodiscard]] std::shared_ptr<LLMProvider> geminiProvider()
    {
        GeminiService::Options options;
        options.endpoint = gemini.endpoint();
        // Clock and sleeper are the rig's own, so pacing and back-off follow the virtual clock and
        // not the machine's.
        options.clock = base.store.clock().clock();
        options.sleeper = geminiSleeper.sleeper();
        return std::make_shared<GeminiLLMProvider>(
            std::make_unique<GeminiService>(base.providers.http, u"key"_s, nullptr, options));
    }

    [[nodiscard]] EmailProcessor::Pass pass(std::shared_ptr<LLMProvider> provider)
    {
        // The cap of 500 is far above what the tests add, so a fetch is complete unless a test
        // lowers it. The learning object is the rig's and is shared between passes, so its
        // examples add up. The callback keeps a pointer to the rig, which therefore has to outlive
        // the pass.
        EmailProcessor::Pass pass;
        pass.account = base.providers.gmailAccount();
        pass.startDate = windowStart;
        pass.endDate = windowEnd;
        pass.categories = userCategories();
        pass.learning = learning;
        pass.maxEmails = 500;
        pass.llmProvider = std::move(provider);
        pass.onEmailProcessed = [this](const Email& email) { handed.append(email.id); };
        return pass;
    }

    QList<Email> run(EmailProcessor::Pass pass)
    {
        // Drives the event loop until the pass ends, for at most a minute. An error inside the
        // pass comes out here as an exception, which the quota and cancel tests rely on.
        return waitForTask(processor.processEmails(std::move(pass)), std::chrono::seconds(60));
    }

    // Looks up by message id alone, so it suits tests in which a single account has stored that
    // id. A row without a category comes back as the text "NULL", not as an empty string.
    [[nodiscard]] QString storedCategory(const QString& id)
    {
        return base.store.scalar(u"SELECT category FROM EmailEntity WHERE id = '%1'"_s.arg(id));
    }

    // Adds up the examples over all groups, so the result says how many were learned but not for
    // which category.
    [[nodiscard]] qsizetype learnedExamples() const
    {
        qsizetype count = 0;
        for (const auto& examples : std::as_const(learning->examples))
            count += examples.size();
        return count;
    }

    // The names of the user labels the message carries at Gmail.
    [[nodiscard]] QStringList writtenLabels(const QString& id) const
    {
        // Starts from the account's label list and keeps those the message carries, so the names
        // come in the order of that list. System labels such as INBOX are left out by their type,
        // and an unknown message gives an empty list.
        QStringList names;
        const QStringList ids = base.providers.gmail.messageLabelIds(id).value_or(QStringList());
        for (const QJsonObject& label : base.providers.gmail.labels()) {
            if (ids.contains(label.value(u"id"_s).toString()) && label.value(u"type"_s).toString() == u"user"_s)
                names.append(label.value(u"name"_s).toString());
        }
        return names;
    }

    // Compares the ending together with its hyphen: "Quillmarsh-Work" counts as "Work", while a
    // label named plain "Work" would not.
    [[nodiscard]] bool wroteCategory(const QString& id, const QString& category) const
    {
        const QStringList names = writtenLabels(id);
        return std::any_of(names.cbegin(), names.cend(),
                           [&category](const QString& name) { return name.endsWith(u"-"_s + category); });
    }

    // The order of these members matters. They are initialised from top to bottom, and the ones
    // below take the clock, store, providers and services out of `base`; the processor also needs
    // the selection and the write-back to exist already.
    TaskServiceRig base;
    SelectionState selection{base.store.clock().clock()};
    FakeOllamaServer ollama;
    FakeGeminiServer gemini;
    RecordingSleeper geminiSleeper{base.store.clock()};
    // Shares the provider service and the database with the processor, so a write left pending by
    // one pass is there for the next.
    DurableCategoryWriteBack writeBack{base.providers.service, base.store.db()};
    EmailProcessor processor{EmailProcessor::Dependencies{base.providers.service, base.store.db(), writeBack,
                                                          base.service, base.settings, base.preferences, base.tasks,
                                                          selection, base.store.clock().clock(), QTimeZone::utc()}};
    std::shared_ptr<CategoryLearning> learning = std::make_shared<CategoryLearning>();
    QList<Report> reports;
    QList<qsizetype> publishedSizes;
    QList<bool> processingFlags;
    QStringList handed;
};

// The reports after the fetch's own ones, which it scales into [0, 0.3].
QList<Report> afterFetch(const QList<Report>& reports)
{
    // Keeps everything from the first text beginning with "Fetched " onwards, that report
    // included. "Fetching emails from Gmail..." does not match, and if the fetch never finished
    // the result is empty.
    QList<Report> tail;
    bool fetched = false;
    for (const Report& report : reports) {
        if (report.second.startsWith(u"Fetched "_s))
            fetched = true;
        if (fetched)
            tail.append(report);
    }
    return tail;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the rows for
// its namesake. A test builds its own rig, so no state passes between tests or rows.
class TestEmailProcessor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localModelCategorizesOneAtATime();
    void cloudModelCategorizesInLearnedBatches();
    void everyAccountFetchesTheWindowItWasGiven();
    void aRangeSetByHandStaysForTheNextSync();
    void passWhileAnotherRunsIsRefused();
    void modelFailureLeavesMessageUncategorised();
    void cloudModelFailureGivesTheUnitBack();
    void writeBackFailureKeepsCategoryLocally();
    void rateLimitedWriteBackIsWrittenByTheNextPass();
    void office365PassWritesEachDecisionInOneRequest();
    void refusedQuotaEndsAfterTheBatchIsHandled();
    void rateLimitedBatchShrinksParallelism();
    void cancelStopsBeforeTheNextMessage();
    void cachedCopyOfThisAccountLendsOnlyLocalDecisions();
    void cachedCopyWithoutCategoryDecidedNothing_data();
    void cachedCopyWithoutCategoryDecidedNothing();
    void nothingForTheModelStillSavesTheReusedMessages();
    void cappedFetchRecordsFromTheOldestMessage();
    void refusedMessageIsSkippedFailingStoreRecordsNothing_data();
    void refusedMessageIsSkippedFailingStoreRecordsNothing();
    void messageTooLargeToDownloadIsLeftOutAndCounted_data();
    void messageTooLargeToDownloadIsLeftOutAndCounted();
    void anotherClientReplacesOurCategory_data();
    void anotherClientReplacesOurCategory();
    void anotherClientsCategoryOutlivesTheWrite_data();
    void anotherClientsCategoryOutlivesTheWrite();
};

void TestEmailProcessor::localModelCategorizesOneAtATime()
{
    ProcessorRig rig;
    rig.addMessages(3);
    // Replies are used up in the order of the calls, newest message first: m03 gets this one, m02
    // becomes Bills and m01 gets the last.
    rig.ollama.enqueueGenerate(u"Work | Labels: Report | ActionRequired: no"_s);
    rig.ollama.enqueueGenerate(u"Bills | Labels: Invoices | ActionRequired: yes | ActionSummary: Pay the invoice"_s);
    rig.ollama.enqueueGenerate(u"Work | Labels: Update | ActionRequired: no"_s);
    // Noon is four hours past the end of the window, so the selection left behind must run from
    // 08:00 to 12:00 on 10 March.
    rig.base.store.clock().set(QDateTime(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()));

    const QList<Email> result = rig.run(rig.pass(rig.ollamaProvider()));

    QCOMPARE(rig.reports.first(), (Report{0, u"Starting email processing..."_s}));
    QCOMPARE(rig.reports.at(1), (Report{50, u"Fetching emails from Gmail..."_s}));
    // Leaves out the two reports checked above and the tail checked below. With 14 reports, of
    // which 9 are tail, that is mid(2, 3): the fetch's own reports.
    for (const Report& report : rig.reports.mid(2, rig.reports.size() - 2 - afterFetch(rig.reports).size()))
        QVERIFY2(report.first <= 300, qPrintable(report.second));
    // Categorizing takes the progress from 350 to 950, which is 200 for each of three messages.
    // The local model reports before a message is decided, so the steps read 350, 550 and 750.
    QCOMPARE(afterFetch(rig.reports), (QList<Report>{
                                          {300, u"Fetched 3 emails (categorizing all)"_s},
                                          {320, u"Checking Ollama (llama3.1:8b) connection..."_s},
                                          {350, u"Ollama (llama3.1:8b) connected"_s},
                                          {350, u"Categorizing email 1/3: Subject 3"_s},
                                          {550, u"Categorizing email 2/3: Subject 2"_s},
                                          {750, u"Categorizing email 3/3: Subject 1"_s},
                                          {950, u"Saving to database..."_s},
                                          {980, u"Finalizing..."_s},
                                          {1000, u"Processing complete! Categorized 3 emails"_s},
                                      }));
    // One change up and one down: the flag must not flicker between the stages of a pass.
    QCOMPARE(rig.processingFlags, (QList<bool>{true, false}));

    QCOMPARE(result.size(), 3);
    QCOMPARE(rig.handed.size(), 3);
    for (const Email& email : result) {
        const QString expected = email.id == messageId(2) ? u"Bills"_s : u"Work"_s;
        QCOMPARE(email.category, expected);
        QCOMPARE(rig.storedCategory(email.id), expected);
        QVERIFY(rig.wroteCategory(email.id, expected));
    }
    QCOMPARE(rig.base.store.rowCount(), 3);
    // Of the three replies only the one for m02 says that action is required, so one task must
    // exist, both in the list and in the store.
    QCOMPARE(rig.base.tasks.tasks().size(), 1);
    QCOMPARE(rig.base.tasks.tasks().first().emailId, messageId(2));
    QCOMPARE(rig.base.tasks.tasks().first().actionSummary, u"Pay the invoice"_s);
    QCOMPARE(rig.base.storedTasks().size(), 1);
    QCOMPARE(rig.learnedExamples(), 3);
    // The second call already sees the first decision.
    QVERIFY(rig.ollama.generateRequests().at(1).value(u"prompt"_s).toString().contains(u"Subject 3"_s));

    const ImportProgress progress = rig.base.preferences.getImportProgress(rig.base.providers.gmailAccount().id);
    // The fetch stayed below its cap, so the whole window counts as imported, including the parts
    // in which no mail arrived.
    QCOMPARE(progress.importedRanges, (QList<ImportProgress::DateRange>{{windowStart, windowEnd}}));
    // A completed pass moves the selection on: it now begins where the window ended and reaches to
    // the present.
    QCOMPARE(rig.selection.startDate(), windowEnd);
    QCOMPARE(rig.selection.endDate(), rig.base.store.clock().now());
}

void TestEmailProcessor::cloudModelCategorizesInLearnedBatches()
{
    ProcessorRig rig;
    rig.addMessages(45);
    // A standing reply for all calls, since parallel requests arrive in no order a queue could
    // rely on.
    rig.gemini.setReply(u"Work | Labels: Report | ActionRequired: no"_s);

    const QList<Email> result = rig.run(rig.pass(rig.geminiProvider()));

    // 45 messages make three batches of 15, and each moves the progress by 200. Here the report
    // follows the finished batch, so the steps are 550, 750 and 950, where the local model began
    // at 350.
    QCOMPARE(afterFetch(rig.reports), (QList<Report>{
                                          {300, u"Fetched 45 emails (categorizing all)"_s},
                                          {320, u"Checking Gemini (2.5 Flash) connection..."_s},
                                          {350, u"Gemini (2.5 Flash) connected"_s},
                                          {350, u"Starting parallel categorization of 45 emails..."_s},
                                          {550, u"Categorized 15/45 (⚡15 concurrent)"_s},
                                          {750, u"Categorized 30/45 (⚡15 concurrent)"_s},
                                          {950, u"Categorized 45/45 (⚡15 concurrent)"_s},
                                          {950, u"Saving to database..."_s},
                                          {980, u"Finalizing..."_s},
                                          {1000, u"Processing complete! Categorized 45 emails"_s},
                                      }));
    // Results are published once per batch, after an initial clearing, and not once per message.
    QCOMPARE(rig.publishedSizes, (QList<qsizetype>{0, 15, 30, 45}));
    QCOMPARE(result.size(), 45);
    QCOMPARE(rig.handed.size(), 45);
    // A batch is a set of parallel calls, not one combined request: 45 messages cost 45 requests
    // and as many units of the monthly quota.
    QCOMPARE(rig.gemini.generateRequests().size(), 45);
    QCOMPARE(rig.base.quota.geminiCallsThisMonth(), 45);
    QCOMPARE(rig.base.store.rowCount(u"category = 'Work'"_s), 45);
    // All 45 decisions were Work, yet ten examples remain, so the learning does not grow with the
    // number of messages decided alike.
    QCOMPARE(rig.learnedExamples(), 10);
    QVERIFY(rig.wroteCategory(messageId(7), u"Work"_s));
    // The standing reply asks for no action, so no tasks may appear.
    QVERIFY(rig.base.tasks.tasks().isEmpty());
    QCOMPARE(rig.selection.startDate(), windowEnd);
}

void TestEmailProcessor::everyAccountFetchesTheWindowItWasGiven()
{
    ProcessorRig rig;
    rig.addMessages(2);
    rig.ollama.setGenerateReply(u"Work"_s);

    // Both passes are built before either runs, as in a sync over several accounts with one
    // window. The first moves the selection on when it ends; the second must still fetch by its
    // own dates.
    EmailProcessor::Pass first = rig.pass(rig.ollamaProvider());
    EmailProcessor::Pass second = rig.pass(rig.ollamaProvider());
    // A new id makes this another account to the import record and the store, although the same
    // fake mailbox answers it.
    second.account.id = QUuid::createUuid();
    second.account.email = u"grace@gmail.example"_s;

    QCOMPARE(rig.run(first).size(), 2);
    QCOMPARE(rig.selection.startDate(), windowEnd);
    QCOMPARE(rig.run(second).size(), 2);

    const QList<RecordedRequest> listings = rig.base.providers.gmail.listRequests();
    // With fewer than two listings, first and last would be the same request and the comparison
    // below would prove nothing.
    QVERIFY(listings.size() >= 2);
    QCOMPARE(listings.last().query.queryItemValue(u"q"_s), listings.first().query.queryItemValue(u"q"_s));
}

// The account in manual-range mode: the window the user set is recorded as
// imported and stays, so the next sync fetches it again.
void TestEmailProcessor::aRangeSetByHandStaysForTheNextSync()
{
    ProcessorRig rig;
    rig.addMessages(2);
    rig.ollama.setGenerateReply(u"Work"_s);
    const QUuid account = rig.base.providers.gmailAccount().id;
    ImportProgress record = rig.base.preferences.getImportProgress(account);
    // Turning smart import off puts the account into manual-range mode. The record has to be saved
    // before the pass, because the processor goes by the preferences.
    record.smartImportEnabled = false;
    rig.base.preferences.updateImportProgress(record);
    // The same window as the pass carries. In the other mode the start would have moved to
    // windowEnd afterwards, so an unchanged start is what tells the two modes apart.
    rig.selection.setStartDate(windowStart);
    rig.selection.setEndDate(windowEnd);

    QCOMPARE(rig.run(rig.pass(rig.ollamaProvider())).size(), 2);

    QCOMPARE(rig.base.preferences.getImportProgress(account).importedRanges,
             (QList<ImportProgress::DateRange>{{windowStart, windowEnd}}));
    QCOMPARE(rig.selection.startDate(), windowStart);
    QCOMPARE(rig.selection.endDate(), windowEnd);
}

void TestEmailProcessor::passWhileAnotherRunsIsRefused()
{
    ProcessorRig rig;
    rig.addMessages(1);
    // The delayed answer keeps the first pass busy in the model call while the second one is
    // attempted.
    rig.ollama.enqueueGenerate(u"Work"_s, std::chrono::milliseconds(200));

    // A QCoro task starts running when it is called, not when it is awaited, so the first pass is
    // already under way before anything waits for it.
    QCoro::Task<QList<Email>> running = rig.processor.processEmails(rig.pass(rig.ollamaProvider()));
    try {
        (void)waitForTask(rig.processor.processEmails(rig.pass(rig.ollamaProvider())));
        QFAIL("a second pass ran");
    } catch (const Error& refused) {
        // The refusal reaches the caller as an exception from the awaited task, not as an empty
        // result.
        QCOMPARE(refused.domain(), u"ProcessError"_s);
    }
    // A refused pass must not take down the flag that belongs to the running one.
    QVERIFY(rig.processor.isProcessing());
    QCOMPARE(waitForTask(std::move(running)).size(), 1);
    // One request in total: the refused pass was turned away before it reached the model.
    QCOMPARE(rig.ollama.generateRequests().size(), 1);
    QCOMPARE(rig.run(rig.pass(rig.ollamaProvider())).size(), 1);
}

void TestEmailProcessor::modelFailureLeavesMessageUncategorised()
{
    ProcessorRig rig;
    rig.addMessages(3);
    // In the order of the calls, m03 is categorised, m02 meets a server error and m01 gets a reply
    // that names none of the categories.
    rig.ollama.enqueueGenerate(u"Work"_s);
    rig.ollama.enqueueGenerate(FakeResponse::json(R"({"error":"model crashed"})", 500));
    rig.ollama.enqueueGenerate(u"no category I know"_s);

    const QList<Email> result = rig.run(rig.pass(rig.ollamaProvider()));

    // The total of three includes the failed message; the bracket says how many of them have no
    // category.
    QCOMPARE(rig.processor.statusMessage(), u"Processing complete! Categorized 3 emails (1 failed)"_s);
    QCOMPARE(result.size(), 3);
    // A failed message keeps its place between the others in the result, and is stored too, with
    // an empty category and without a label at Gmail.
    QCOMPARE(result.at(1).id, messageId(2));
    QCOMPARE(result.at(1).category, std::nullopt);
    QCOMPARE(rig.storedCategory(messageId(2)), u"NULL"_s);
    QVERIFY(rig.writtenLabels(messageId(2)).isEmpty());
    // An unreadable reply is still a decision.
    QCOMPARE(result.at(2).category, u"Other"_s);
    // With the local model the callback is skipped for the message whose call failed, while the
    // unreadable reply, which became Other, is handed on.
    QCOMPARE(rig.handed, (QStringList{messageId(3), messageId(1)}));
}

void TestEmailProcessor::cloudModelFailureGivesTheUnitBack()
{
    ProcessorRig rig;
    rig.addMessages(3);
    rig.gemini.setReply(u"Work"_s);
    // A queued answer goes out before the standing reply, so one call fails with 400. The three
    // calls run in parallel and which message it hits is open, hence the checks by count below.
    rig.gemini.enqueueGenerate(FakeGeminiServer::errorResponse(400, u"bad request"_s));

    const QList<Email> result = rig.run(rig.pass(rig.geminiProvider()));

    QCOMPARE(result.size(), 3);
    QCOMPARE(rig.processor.statusMessage(), u"Processing complete! Categorized 3 emails (1 failed)"_s);
    QCOMPARE(rig.base.store.rowCount(u"category = 'Work'"_s), 2);
    QCOMPARE(rig.base.store.rowCount(u"category IS NULL"_s), 1);
    // Three calls were made, but the failed one returned its unit, so the month stands at 2.
    QCOMPARE(rig.base.quota.geminiCallsThisMonth(), 2);
    QCOMPARE(rig.learnedExamples(), 2);
    // Unlike in the local run, the callback also receives the message whose call failed.
    QCOMPARE(rig.handed.size(), 3);
}

void TestEmailProcessor::writeBackFailureKeepsCategoryLocally()
{
    ProcessorRig rig;
    rig.addMessages(2);
    rig.ollama.setGenerateReply(u"Work"_s);
    // Refuses the first three label writes to m02, so a repetition within the pass would fail as
    // well. Requests for m01 go through.
    for (int occurrence = 1; occurrence <= 3; ++occurrence)
        rig.base.providers.gmail.failRequest(u"/gmail/v1/users/me/messages/%1/modify"_s.arg(messageId(2)), occurrence,
                                             FakeGmailServer::error(400, u"refused"_s, u"FAILED_PRECONDITION"_s),
                                             "POST");

    const QList<Email> result = rig.run(rig.pass(rig.ollamaProvider()));

    QCOMPARE(result.size(), 2);
    // The model decided both messages, so a refused write is not reported as a failure. The
    // category stays in the store and still teaches the learning, while Gmail has no label for
    // m02.
    QCOMPARE(rig.processor.statusMessage(), u"Processing complete! Categorized 2 emails"_s);
    QCOMPARE(rig.storedCategory(messageId(2)), u"Work"_s);
    QVERIFY(rig.writtenLabels(messageId(2)).isEmpty());
    QVERIFY(rig.wroteCategory(messageId(1), u"Work"_s));
    QCOMPARE(rig.learnedExamples(), 2);
}

// Gmail answers 429 past every wait the write allows; the next manual run
// writes the category although it asks the model nothing.
void TestEmailProcessor::rateLimitedWriteBackIsWrittenByTheNextPass()
{
    using namespace std::chrono_literals;
    ProcessorRig rig;
    rig.addMessages(2);
    rig.ollama.setGenerateReply(u"Work | Labels: Report | ActionRequired: no"_s);
    // The Retry-After header names the wait in seconds, and the recorded waits below must be those
    // ten seconds.
    FakeResponse tooMany = FakeGmailServer::error(429, u"Too many requests"_s, u"RESOURCE_EXHAUSTED"_s);
    tooMany.headers.append({QByteArray("Retry-After"), QByteArray("10")});
    // Four refusals cover the first attempt and three repetitions, which matches the three waits.
    // A fifth request would succeed, so the test also fixes where the write gives up.
    for (int occurrence = 1; occurrence <= 4; ++occurrence)
        rig.base.providers.gmail.failRequest(u"/gmail/v1/users/me/messages/%1/modify"_s.arg(messageId(2)), occurrence,
                                             tooMany, "POST");

    const QList<Email> first = rig.run(rig.pass(rig.ollamaProvider()));

    QCOMPARE(rig.storedCategory(messageId(2)), u"Work"_s);
    QVERIFY(rig.writtenLabels(messageId(2)).isEmpty());
    QCOMPARE(rig.base.providers.sleeper.waits(), (QList<std::chrono::milliseconds>{10s, 10s, 10s}));
    const QUuid account = rig.base.providers.gmailAccount().id;
    // The write that was given up on is kept as a record, and that record is what the next pass
    // works from.
    QCOMPARE(rig.writeBack.store().pending(account).size(), 1);

    EmailProcessor::Pass next = rig.pass(rig.ollamaProvider());
    // The first result goes in as the cache, as a caller would do it. Both messages then have a
    // category, so the model is not asked and its request count stays at 2.
    for (const Email& email : first)
        next.categorizedEmailsCache.insert(email.key(), email);
    rig.run(std::move(next));

    QCOMPARE(rig.ollama.generateRequests().size(), 2);
    // The pending record holds the whole decision: the category and the extra label "Report"
    // arrive together, under their different prefixes.
    QCOMPARE(rig.writtenLabels(messageId(2)), (QStringList{u"Quillmarsh-Work"_s, u"QM-Report"_s}));
    QVERIFY(rig.writeBack.store().pending(account).isEmpty());
}

// The pass has just read each message's categories with the fetch: a
// decision goes to Outlook in its one update, which keeps the user's own
// names, and the message is not read again first. A write left pending goes
// by the names the store holds, which the next listing renews: one request
// as well.
void TestEmailProcessor::office365PassWritesEachDecisionInOneRequest()
{
    ProcessorRig rig;
    FakeGraphServer& graph = rig.base.providers.graph;
    for (int index = 1; index <= 3; ++index) {
        QJsonObject message = FakeGraphServer::message(messageId(index), u"2025-03-09T09:0%1:00Z"_s.arg(index),
                                                       u"Subject %1"_s.arg(index));
        // One message already carries a category of the user's own, which the update must keep.
        if (index == 2)
            message.insert(u"categories"_s, QJsonArray{u"Red category"_s});
        graph.addInboxMessage(u"me"_s, message);
    }
    rig.ollama.setGenerateReply(u"Work"_s);
    // Fails the first update of m03. That it counts as one of three PATCH requests below shows
    // that this pass does not repeat it.
    graph.failRequest(u"/v1.0/me/messages/%1"_s.arg(messageId(3)), 1,
                      FakeGraphServer::error(500, u"ServerBusy"_s, u"Scripted answer."_s), "PATCH");
    EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
    pass.account = rig.base.providers.office365Account();
    // Adds up the requests of one method over the three message paths, so a read before or after a
    // write would show up under GET.
    const auto messageRequests = [&graph](const QByteArray& method) {
        qsizetype count = 0;
        for (const QString& id : {messageId(1), messageId(2), messageId(3)})
            count += graph.http().requests(method, u"/v1.0/me/messages/"_s + id).size();
        return count;
    };

    // The pass is handed over as a copy, because its account is needed again further down.
    const QList<Email> first = rig.run(pass);

    QCOMPARE(first.size(), 3);
    QCOMPARE(messageRequests("PATCH"), 3);
    QCOMPARE(messageRequests("GET"), 0);
    // Our name is put in front and the user's stays behind it.
    QCOMPARE(graph.inboxMessage(u"me"_s, messageId(2))->value(u"categories"_s).toVariant().toStringList(),
             (QStringList{u"Quillmarsh-Work"_s, u"Red category"_s}));

    // The next pass writes the refused one again, from its record.
    EmailProcessor::Pass next = rig.pass(rig.ollamaProvider());
    next.account = pass.account;
    for (const Email& email : first)
        next.categorizedEmailsCache.insert(email.key(), email);
    rig.run(std::move(next));

    // Three from the first pass and one repetition for m03: the two messages already written are
    // left alone.
    QCOMPARE(messageRequests("PATCH"), 4);
    QCOMPARE(messageRequests("GET"), 0);
    QCOMPARE(graph.inboxMessage(u"me"_s, messageId(3))->value(u"categories"_s).toVariant().toStringList(),
             QStringList{u"Quillmarsh-Work"_s});
}

void TestEmailProcessor::refusedQuotaEndsAfterTheBatchIsHandled()
{
    ProcessorRig rig;
    rig.addMessages(45);
    rig.gemini.setReply(u"Work"_s);
    // Batches of 15 use up 30 units, so the third batch finds five left and its sixth call is
    // refused.
    rig.base.quota.setGeminiMonthlyQuota(35);

    try {
        (void)rig.run(rig.pass(rig.geminiProvider()));
        QFAIL("the pass went past the quota");
    } catch (const EmailProcessorError& refused) {
        QCOMPARE(refused.code(), EmailProcessorError::Code::geminiQuotaExceeded);
    }

    // Two whole batches, and the five calls of the third that got a unit,
    // cancelled by the refusal: they give their units back and stay
    // uncategorised for the next run.
    QCOMPARE(rig.processor.processedEmails().size(), 35);
    // The callback runs for the five undecided messages too, so 35 are handed over although 30
    // have a category.
    QCOMPARE(rig.handed.size(), 35);
    // What was reached before the refusal is saved: 30 rows with a category and five without. The
    // other ten messages are not stored.
    QCOMPARE(rig.base.store.rowCount(), 35);
    QCOMPARE(rig.base.store.rowCount(u"category = 'Work'"_s), 30);
    QCOMPARE(rig.base.quota.geminiCallsThisMonth(), 30);
    QCOMPARE(rig.learnedExamples(), 10);
    // No range is recorded, so the window does not count as imported and a later import covers it
    // again.
    QVERIFY(rig.base.preferences.getImportProgress(rig.base.providers.gmailAccount().id).importedRanges.isEmpty());
    // The selection may have no start at all on a new rig. Either way it must not have moved to
    // the end of a window that was not finished.
    QVERIFY(!rig.selection.startDate().isValid() || rig.selection.startDate() != windowEnd);
}

void TestEmailProcessor::rateLimitedBatchShrinksParallelism()
{
    ProcessorRig rig;
    rig.addMessages(3);
    rig.gemini.setReply(u"Work"_s);
    // One of the three parallel calls is told to slow down. The halving asserted at the end rounds
    // up: half of 15 is shown as 8.
    rig.gemini.enqueueGenerate(FakeGeminiServer::errorResponse(429, u"slow down"_s));

    const QList<Email> result = rig.run(rig.pass(rig.geminiProvider()));

    QCOMPARE(result.size(), 3);
    // The call that met the 429 was repeated and answered, so no failure is mentioned.
    QCOMPARE(rig.processor.statusMessage(), u"Processing complete! Categorized 3 emails"_s);
    QCOMPARE(rig.base.store.rowCount(u"category = 'Work'"_s), 3);
    // The client waited the 429 out, but the batch still halves the
    // parallelism from the pacing's cap of 15.
    QVERIFY(rig.reports.contains(Report{950, u"Categorized 3/3 (⚡8 concurrent)"_s}));
}

void TestEmailProcessor::cancelStopsBeforeTheNextMessage()
{
    ProcessorRig rig;
    rig.addMessages(3);
    rig.ollama.setGenerateReply(u"Work"_s);
    EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
    // cancelProcessing() acts on the run set as current, so the processor has to be given the very
    // token the pass carries, and before the pass starts.
    CancelToken run = pass.cancel;
    rig.processor.setCurrentRun(run);
    // Takes the place of the rig's own callback, so `handed` stays empty here. Cancelling from
    // inside it stops the pass right after the first message is decided.
    pass.onEmailProcessed = [&rig](const Email&) { rig.processor.cancelProcessing(); };

    QVERIFY_THROWS_EXCEPTION(CancellationError, rig.run(std::move(pass)));

    QVERIFY(!rig.processor.isProcessing());
    QCOMPARE(rig.processor.statusMessage(), u"Processing cancelled"_s);
    // What was done before the cancel is kept: one model call, one stored row and one learned
    // example. The second message is not begun.
    QCOMPARE(rig.ollama.generateRequests().size(), 1);
    QCOMPARE(rig.base.store.rowCount(), 1);
    QCOMPARE(rig.learnedExamples(), 1);
    // A cancelled window is not recorded as imported, so its remaining messages are not passed
    // over later.
    QVERIFY(rig.base.preferences.getImportProgress(rig.base.providers.gmailAccount().id).importedRanges.isEmpty());
    // The flag is down again: the next pass runs.
    rig.processor.setCurrentRun(CancelToken());
    // No cache is given, so all three messages are worked on again, the one already stored
    // included.
    QCOMPARE(rig.run(rig.pass(rig.ollamaProvider())).size(), 3);
}

void TestEmailProcessor::cachedCopyOfThisAccountLendsOnlyLocalDecisions()
{
    ProcessorRig rig;
    rig.addMessages(3);
    rig.ollama.setGenerateReply(u"Work"_s);
    const QUuid account = rig.base.providers.gmailAccount().id;
    const QUuid label = QUuid::createUuid();

    // The cached copy mixes two kinds of values. Category, custom labels, summary and phishing
    // result are decided locally and must survive; the read and inbox state belong to the
    // provider.
    Email ours = StoreFixture::email(messageId(1), account);
    ours.category = u"Bills"_s;
    ours.customLabelIds = {label};
    ours.aiSummary = u"A summary"_s;
    // Read state and folder are set to the opposite of what Gmail lists, so the checks below tell
    // a fresh value from a cached one.
    ours.isRead = true;
    ours.inInbox = false;
    ours.phishingSignals = {PhishingSignal{}};
    ours.phishingRisk = PhishingRisk::high;
    // The same message id under another account. Its category, Bills, must not reach our m02,
    // which the model decides as Work.
    Email theirs = StoreFixture::email(messageId(2), QUuid::createUuid());
    theirs.category = u"Bills"_s;
    // Stored as well as cached, so the end of the test can show that saving the fetched copy does
    // not wipe the labels and the phishing result.
    rig.base.store.db().saveBatch({ours});

    EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
    // Another account's message with the same id lends nothing.
    pass.categorizedEmailsCache = {{ours.key(), ours}, {EmailKey{messageId(2), theirs.providerAccountId}, theirs}};
    const QList<Email> result = rig.run(std::move(pass));

    // Two of three messages go to the model; m01 is settled by its cached copy.
    QCOMPARE(rig.ollama.generateRequests().size(), 2);
    QCOMPARE(result.size(), 3);
    // Reused messages come ahead of the newly decided ones, so m01 is first here although it is
    // the oldest.
    const Email& reused = result.first();
    QCOMPARE(reused.id, messageId(1));
    QCOMPARE(reused.category, u"Bills"_s);
    QCOMPARE(reused.customLabelIds, QList<QUuid>{label});
    QCOMPARE(reused.aiSummary, u"A summary"_s);
    QCOMPARE(reused.phishingRisk, PhishingRisk::high);
    QCOMPARE(reused.isRead, false);
    QCOMPARE(reused.inInbox, true);
    QCOMPARE(reused.subject, u"Subject 1"_s);
    QCOMPARE(rig.storedCategory(messageId(2)), u"Work"_s);
    // The callback is for messages decided in this pass, so the reused one is missing.
    QCOMPARE(rig.handed, (QStringList{messageId(3), messageId(2)}));
    // The save keeps what only the store knew.
    const QList<Email> stored = rig.base.store.db().fetchEmails(account, windowStart.addDays(-30), windowEnd);
    const auto row = std::find_if(stored.cbegin(), stored.cend(), [](const Email& e) { return e.id == messageId(1); });
    QVERIFY(row != stored.cend());
    QCOMPARE(row->customLabelIds, QList<QUuid>{label});
    QCOMPARE(row->phishingRisk, PhishingRisk::high);
}

// A reload caches every loaded message, also one whose model call failed;
// such an entry lends its other local decisions but no category.
void TestEmailProcessor::cachedCopyWithoutCategoryDecidedNothing_data()
{
    // An empty text means that the message carries no category label at Gmail. The expected number
    // of model calls is 0 where the label already answers the question.
    QTest::addColumn<QString>("providerCategory");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("modelCalls");

    QTest::addRow("none at the provider: the model is asked") << QString() << u"Work"_s << 1;
    QTest::addRow("the provider's category stays") << u"Bills"_s << u"Bills"_s << 0;
}

void TestEmailProcessor::cachedCopyWithoutCategoryDecidedNothing()
{
    QFETCH(QString, providerCategory);
    QFETCH(QString, expected);
    QFETCH(int, modelCalls);

    ProcessorRig rig;
    QStringList labels{u"INBOX"_s};
    if (!providerCategory.isEmpty()) {
        // The category is recognised by the label's name with its prefix: "Quillmarsh-Bills" is
        // read as Bills, whatever the label's id.
        rig.base.providers.gmail.addLabel(u"Label_1"_s, u"Quillmarsh-"_s + providerCategory);
        labels.append(u"Label_1"_s);
    }
    rig.base.providers.gmail.addMessage(FakeGmailServer::message(
        messageId(1), QDateTime(QDate(2025, 3, 9), QTime(9, 0), QTimeZone::utc()).toMSecsSinceEpoch(), labels));
    rig.ollama.setGenerateReply(u"Work"_s);
    const QUuid label = QUuid::createUuid();
    Email cached = StoreFixture::email(messageId(1), rig.base.providers.gmailAccount().id);
    // A cached entry without a category must not pass for a decision, or the message would stay
    // uncategorised for good.
    cached.category = std::nullopt;
    cached.customLabelIds = {label};

    EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
    pass.categorizedEmailsCache = {{cached.key(), cached}};
    const QList<Email> result = rig.run(std::move(pass));

    QCOMPARE(rig.ollama.generateRequests().size(), modelCalls);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().category, expected);
    // The custom labels are taken from the cached copy in both rows, whether the category came
    // from the model or from Gmail.
    QCOMPARE(result.first().customLabelIds, QList<QUuid>{label});
    QCOMPARE(rig.storedCategory(messageId(1)), expected);
}

void TestEmailProcessor::nothingForTheModelStillSavesTheReusedMessages()
{
    ProcessorRig rig;
    rig.addMessages(2);
    const QUuid account = rig.base.providers.gmailAccount().id;
    EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
    // Both messages are in the cache with a category, so nothing is left to ask the model.
    for (int index = 1; index <= 2; ++index) {
        Email cached = StoreFixture::email(messageId(index), account);
        cached.category = u"Bills"_s;
        pass.categorizedEmailsCache.insert(cached.key(), cached);
    }

    const QList<Email> result = rig.run(std::move(pass));

    QCOMPARE(result.size(), 2);
    QVERIFY(rig.ollama.generateRequests().isEmpty());
    // The reused messages were not in the store before; the pass has to save them although it
    // categorised none.
    QCOMPARE(rig.base.store.rowCount(u"category = 'Bills'"_s), 2);
    QVERIFY(!rig.processor.isProcessing());
    // The pass ends right after the connection check, so this stays as the last text and no
    // completion message follows.
    QCOMPARE(rig.processor.statusMessage(), u"Ollama (llama3.1:8b) connected"_s);
    // The published list is for newly processed messages. The reused ones come back through the
    // result alone.
    QVERIFY(rig.processor.processedEmails().isEmpty());
    // The window counts as imported: a history import moves on past it.
    QCOMPARE(rig.base.preferences.getImportProgress(account).importedRanges.size(), 1);
    QCOMPARE(rig.selection.startDate(), windowEnd);
}

void TestEmailProcessor::cappedFetchRecordsFromTheOldestMessage()
{
    ProcessorRig rig;
    rig.addMessages(5);
    rig.ollama.setGenerateReply(u"Work"_s);
    EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
    // Three of five messages fit, so mail in the window before the oldest fetched one has not been
    // seen.
    pass.maxEmails = 3;

    const QList<Email> result = rig.run(std::move(pass));

    QCOMPARE(result.size(), 3);
    QDateTime oldest = result.first().receivedDate;
    for (const Email& email : result)
        oldest = std::min(oldest, email.receivedDate);
    // Makes sure that the range expected below differs from the full window. If the newest three
    // are kept, the oldest is m03, at 09:03 on 9 March.
    QVERIFY(oldest > windowStart);
    const ImportProgress progress = rig.base.preferences.getImportProgress(rig.base.providers.gmailAccount().id);
    // The range starts at the oldest message fetched and not at the start of the window, which
    // leaves the earlier part open for another import.
    QCOMPARE(progress.importedRanges, (QList<ImportProgress::DateRange>{{oldest, windowEnd}}));
}

void TestEmailProcessor::refusedMessageIsSkippedFailingStoreRecordsNothing_data()
{
    QTest::addColumn<bool>("storeFails");
    QTest::addRow("one message refused") << false;
    QTest::addRow("store locked") << true;
}

void TestEmailProcessor::refusedMessageIsSkippedFailingStoreRecordsNothing()
{
    QFETCH(bool, storeFails);
    // With sealed bodies a save needs the master key. Locking the passwords therefore makes the
    // whole store fail, while refuseMessage() below singles out one row.
    ProcessorRig rig(true);
    rig.addMessages(3);
    rig.ollama.setGenerateReply(u"Work"_s);
    if (storeFails)
        rig.base.store.passwords().lock();
    else
        rig.base.store.refuseMessage(messageId(2));

    // A save that fails does not fail the pass: in both rows it ends normally and returns all
    // three messages.
    QCOMPARE(rig.run(rig.pass(rig.ollamaProvider())).size(), 3);

    QCOMPARE(rig.base.store.rowCount(u"category = 'Work'"_s), storeFails ? 0 : 2);
    QCOMPARE(rig.base.store.rowCount(u"id = '%1'"_s.arg(messageId(2))), 0);
    const ImportProgress progress = rig.base.preferences.getImportProgress(rig.base.providers.gmailAccount().id);
    // One refused message does not hold the window back. If nothing could be saved, the range
    // stays unrecorded, so the mail is fetched again.
    QCOMPARE(progress.importedRanges.isEmpty(), storeFails);
}

void TestEmailProcessor::messageTooLargeToDownloadIsLeftOutAndCounted_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addRow("Office 365") << EmailProvider::office365;
    QTest::addRow("Gmail") << EmailProvider::gmail;
}

void TestEmailProcessor::messageTooLargeToDownloadIsLeftOutAndCounted()
{
    QFETCH(EmailProvider, provider);
    ProcessorRig rig;
    EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
    const QDateTime received(QDate(2025, 3, 9), QTime(9, 0), QTimeZone::utc());
    if (provider == EmailProvider::gmail) {
        rig.addMessages(2);
        // Placed at 09:01:30, between m01 at 09:01 and m02 at 09:02, so the messages on both sides
        // have to survive the one that is left out.
        rig.base.providers.gmail.addMessage(
            FakeGmailServer::oversizedMessage(u"huge"_s, received.addSecs(90).toMSecsSinceEpoch()));
    } else {
        pass.account = rig.base.providers.office365Account();
        FakeGraphServer& graph = rig.base.providers.graph;
        // The same times as the Gmail messages, written as ISO text, the form this fake takes.
        for (int index = 1; index <= 2; ++index)
            graph.addInboxMessage(u"me"_s, FakeGraphServer::message(
                                               messageId(index), received.addSecs(60 * index).toString(Qt::ISODate)));
        graph.addInboxMessage(u"me"_s,
                              FakeGraphServer::oversizedMessage(u"huge"_s, received.addSecs(90).toString(Qt::ISODate)));
    }
    rig.ollama.setGenerateReply(u"Work"_s);

    const QList<Email> result = rig.run(std::move(pass));

    // The large message is absent from the result altogether; it is not returned as an entry
    // without a category.
    QCOMPARE(result.size(), 2);
    // It is counted in a note of its own, apart from the total of two and from the "failed" count
    // of model errors.
    QCOMPARE(rig.processor.statusMessage(),
             u"Processing complete! Categorized 2 emails (1 email could not be downloaded)"_s);
    QCOMPARE(rig.storedCategory(messageId(1)), u"Work"_s);
    QCOMPARE(rig.storedCategory(messageId(2)), u"Work"_s);
}

void TestEmailProcessor::anotherClientReplacesOurCategory_data()
{
    QTest::addColumn<bool>("office365");
    QTest::addColumn<QString>("setElsewhere");
    for (const bool office365 : {false, true}) {
        const char* provider = office365 ? "Office 365" : "Gmail";
        // Bills is among the categories of the pass, so this row expects it to be taken over.
        // Renamed in the next row is not, although it has our prefix.
        QTest::addRow("%s, one of the user's categories", provider) << office365 << u"Quillmarsh-Bills"_s;
        QTest::addRow("%s, a name that is none of them", provider) << office365 << u"Quillmarsh-Renamed"_s;
    }
}

// A manual sync after another client replaced our category: its cached copy
// of the message no longer holds. The user's own category is taken, into
// the store and the pass's result (which the caller caches); any other name
// counts as ours removed, and the same sync writes ours back over it. The
// model is asked about neither, and the next sync writes nothing.
void TestEmailProcessor::anotherClientReplacesOurCategory()
{
    QFETCH(bool, office365);
    QFETCH(QString, setElsewhere);
    ProcessorRig rig;
    FakeGraphServer& graph = rig.base.providers.graph;
    FakeGmailServer& gmail = rig.base.providers.gmail;
    // Gmail messages carry label ids, not names, so the test needs a translation for each name it
    // puts on the message.
    const QHash<QString, QString> gmailLabels{{u"Quillmarsh-Work"_s, u"Label_1"_s},
                                              {u"Quillmarsh-Bills"_s, u"Label_2"_s},
                                              {u"Quillmarsh-Renamed"_s, u"Label_3"_s}};
    const qint64 received = QDateTime(QDate(2025, 3, 9), QTime(9, 1), QTimeZone::utc()).toMSecsSinceEpoch();
    // Makes the message carry `name` as if set from outside. For Office 365 the first call finds
    // no message to change and adds one; later calls change it in place, always with the user's
    // "Blue" beside it. For Gmail the message is added again under the same id with the new label.
    const auto carry = [&](const QString& name) {
        if (office365) {
            if (!graph.setMessageCategories(u"me"_s, messageId(1), {name, u"Blue"_s})) {
                QJsonObject message = FakeGraphServer::message(messageId(1), u"2025-03-09T09:01:00Z"_s);
                message.insert(u"categories"_s, QJsonArray{name, u"Blue"_s});
                graph.addInboxMessage(u"me"_s, message);
            }
        } else {
            gmail.addMessage(FakeGmailServer::message(messageId(1), received, {u"INBOX"_s, gmailLabels.value(name)}));
        }
    };
    // Counts the requests that would change the message at the provider. Changes made by carry()
    // go straight into the fake and are not counted.
    const auto writes = [&] {
        return office365
                   ? graph.http().requests("PATCH", u"/v1.0/me/messages/"_s + messageId(1)).size()
                   : gmail.http().requests("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(messageId(1))).size();
    };
    const auto namesOnMessage = [&] {
        return office365 ? graph.inboxMessage(u"me"_s, messageId(1))->value(u"categories"_s).toVariant().toStringList()
                         : rig.writtenLabels(messageId(1));
    };
    // The labels have to exist at Gmail before a message can refer to them, so all three are
    // created whichever row runs.
    for (auto label = gmailLabels.cbegin(); label != gmailLabels.cend(); ++label)
        gmail.addLabel(label.value(), label.key());
    // The message wears our category from the beginning. The first sync reads Work from the
    // provider, so the model is not needed there either.
    carry(u"Quillmarsh-Work"_s);
    const EmailAccount account = office365 ? rig.base.providers.office365Account() : rig.base.providers.gmailAccount();
    // Runs a full pass with the given messages as its cache and returns the result, which a test
    // step can feed into the following sync.
    const auto sync = [&](const QList<Email>& cached) {
        EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
        pass.account = account;
        for (const Email& email : cached)
            pass.categorizedEmailsCache.insert(email.key(), email);
        return rig.run(std::move(pass));
    };
    const QList<Email> first = sync({});
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.constFirst().category, u"Work"_s);

    // The change happens between two syncs, so the cached copy still says Work when the provider
    // already says something else.
    carry(setElsewhere);
    const QList<Email> second = sync(first);

    // Marks the row in which the other client picked one of the user's categories. There Bills
    // wins; otherwise Work is restored.
    const bool chosen = setElsewhere == u"Quillmarsh-Bills"_s;
    const QString expected = chosen ? u"Bills"_s : u"Work"_s;
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.constFirst().category, expected);
    QCOMPARE(rig.storedCategory(messageId(1)), expected);
    QVERIFY(rig.ollama.generateRequests().isEmpty());
    const QStringList names = namesOnMessage();
    QVERIFY2(names.contains(u"Quillmarsh-"_s + expected), qPrintable(names.join(u", ")));
    // The losing name must be gone: Work if the user chose Bills, the foreign name if ours was put
    // back. The message must not end up with both.
    QVERIFY2(!names.contains(chosen ? u"Quillmarsh-Work"_s : setElsewhere), qPrintable(names.join(u", ")));
    // The user's own category is not ours to change and has to outlast a write.
    if (office365)
        QVERIFY(names.contains(u"Blue"_s));
    const qsizetype written = writes();
    // Taking over the user's choice needs no request, since the provider already has it. Putting
    // ours back takes exactly one.
    QCOMPARE(written, chosen ? 0 : 1);
    // Opened on the rig's database, so it sees the same records as the write-back. Nothing may be
    // left waiting after the sync.
    QVERIFY(PendingWriteBackStore(rig.base.store.db()).pending(account.id).isEmpty());
    // No decision came from the model, and categories read from the provider are not used as
    // examples.
    QCOMPARE(rig.learnedExamples(), 0);

    (void)sync(second);
    // With the second result as its cache the third sync finds both sides in agreement, so the
    // count stays where it was.
    QCOMPARE(writes(), written);
    QCOMPARE(rig.storedCategory(messageId(1)), expected);
}

void TestEmailProcessor::anotherClientsCategoryOutlivesTheWrite_data()
{
    QTest::addColumn<bool>("office365");
    QTest::addColumn<bool>("changedElsewhere");
    for (const bool office365 : {true, false}) {
        for (const bool changed : {true, false}) {
            QTest::addRow("%s, %s", office365 ? "Office 365" : "Gmail",
                          changed ? "changed elsewhere meanwhile" : "unchanged since the listing")
                << office365 << changed;
        }
    }
}

// A manual sync lists the message, the model takes its time, and another
// client gives the message a category of the user's own before the
// decision is written: the category is still there afterwards, beside ours.
// Where nothing changed since the listing, the write is one request to the
// message.
void TestEmailProcessor::anotherClientsCategoryOutlivesTheWrite()
{
    QFETCH(bool, office365);
    QFETCH(bool, changedElsewhere);
    ProcessorRig rig;
    FakeGraphServer& graph = rig.base.providers.graph;
    FakeGmailServer& gmail = rig.base.providers.gmail;
    const QString id = messageId(1);
    const QString messagePath = u"/v1.0/me/messages/"_s + id;
    const QString modifyPath = u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id);
    if (office365) {
        graph.addInboxMessage(u"me"_s, FakeGraphServer::message(id, u"2025-03-09T09:01:00Z"_s));
    } else {
        // The user's label has to exist before the scripted change can put it on the message.
        gmail.addLabel(u"Label_red"_s, u"Red"_s);
        rig.addMessages(1);
    }
    // The change is tied to the arrival of our own write, the latest moment another client can get
    // in after the listing. For Outlook it sets the whole list to "Red category"; an update built
    // from the older listing would lose that name.
    if (changedElsewhere && office365) {
        graph.script().whenRequested("PATCH", messagePath, [&graph, id] {
            (void)graph.setMessageCategories(u"me"_s, id, {u"Red category"_s});
        });
    } else if (changedElsewhere) {
        // Gmail's request adds and removes single labels, so a label set by someone else at this
        // moment can stay beside ours.
        gmail.script().whenRequested("POST", modifyPath, [&gmail, id] { (void)gmail.labelMessage(id, u"Label_red"_s); });
    }
    rig.ollama.setGenerateReply(u"Work"_s);
    EmailProcessor::Pass pass = rig.pass(rig.ollamaProvider());
    pass.account = office365 ? rig.base.providers.office365Account() : rig.base.providers.gmailAccount();

    QCOMPARE(rig.run(std::move(pass)).size(), 1);

    const QStringList names = office365
                                  ? graph.inboxMessage(u"me"_s, id)->value(u"categories"_s).toVariant().toStringList()
                                  : rig.writtenLabels(id);
    // Holds in all four rows: keeping the other client's category must not cost us our own.
    QVERIFY2(names.contains(u"Quillmarsh-Work"_s), qPrintable(names.join(u", ")));
    if (changedElsewhere) {
        const QString own = office365 ? u"Red category"_s : u"Red"_s;
        QVERIFY2(names.contains(own), qPrintable(names.join(u", ")));
        // The number of requests is fixed only where nothing changed; reconciling a change may
        // take more than one.
        return;
    }
    // For Office 365 reads are counted along with updates, so fetching the message again before
    // the write would raise the count to 2.
    const qsizetype requests = office365 ? graph.http().requests("PATCH", messagePath).size()
                                               + graph.http().requests("GET", messagePath).size()
                                         : gmail.http().requests("POST", modifyPath).size();
    QCOMPARE(requests, 1);
}

QM_TEST_MAIN(TestEmailProcessor)

} // namespace tst_emailprocessor
#include "tst_emailprocessor.moc"
