#include "TestMain.h"
#include "WaitForTask.h"
#include "helpers/TestHelpers.h"
#include "state/BackgroundRig.h"

#include "platform/PendingWork.h"
#include "platform/SettingsStore.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/store/PendingWriteBackStore.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace tst_backgroundcategorisation {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// `count` uncategorised messages "m1".."m<count>", newest first, of an
// account that is not listed, so that nothing is written back.
QList<Email> unlisted(BackgroundRig& rig, int count)
{
    EmailAccount nobody;
    nobody.id = QUuid::createUuid();
    QList<Email> emails;
    for (int index = 1; index <= count; ++index)
        emails.append(rig.email(u"m%1"_s.arg(index), nobody, index));
    return emails;
}

void useGemini(BackgroundRig& rig, qint64 quota, qint64 used)
{
    Preferences& preferences = *rig.state().preferences();
    preferences.setLlmProviderType(LLMProviderType::gemini);
    preferences.setGeminiMonthlyQuota(quota);
    preferences.setGeminiCallsThisMonth(used);
    preferences.setGeminiQuotaResetDate(rig.now().addDays(20));
}

QList<RecordedRequest> modifies(BackgroundRig& rig, const QString& id)
{
    return rig.provider.gmail.http().requests("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id));
}

QCoro::Task<void> keepResult(QCoro::Task<int> task, std::shared_ptr<std::optional<int>> result)
{
    *result = co_await task;
}

// Lets every rate-limit wait the task starts end at once, until it is over.
void runOut(BackgroundRig& rig, const std::shared_ptr<std::optional<int>>& result)
{
    SteppingSleeper& waits = rig.provider.heldWaits;
    while (!result->has_value()) {
        for (const std::chrono::milliseconds wait : waits.pending())
            (void)waits.release(wait);
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value() || !waits.pending().isEmpty(), 60000);
    }
}

// Runs `task` with rate-limit waits held; how many it started before it ended.
qsizetype waitsStartedBy(BackgroundRig& rig, QCoro::Task<int> task, std::optional<int>& result)
{
    rig.provider.holdsWaits = true;
    const qsizetype before = rig.provider.heldWaits.waits().size();
    const auto outcome = std::make_shared<std::optional<int>>();
    (void)keepResult(std::move(task), outcome);
    runOut(rig, outcome);
    result = *outcome;
    return rig.provider.heldWaits.waits().size() - before;
}

FakeResponse rateLimited()
{
    FakeResponse response =
        FakeGmailServer::error(429, u"Too many concurrent requests for user"_s, u"RESOURCE_EXHAUSTED"_s);
    response.headers.append({QByteArray("Retry-After"), QByteArray("60")});
    return response;
}

} // namespace

class TestBackgroundCategorisation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loopWorksOffTheBacklog_data();
    void loopWorksOffTheBacklog();
    void busyMachinePausesAfterTen();
    void cloudQuota_data();
    void cloudQuota();
    void signInStopSavesTheLearning();
    void gmailLabelsListedOncePerBatch();
    void storedAnswerAlwaysHasItsWriteBack();
    void userActsWhileTheModelThinks_data();
    void userActsWhileTheModelThinks();
    void programsEndStopsTheWork();
    void aRateLimitHoldsUpNoOtherWrite();
    void programsEndCutsAWriteBackOffWithoutAFailure();
};

void TestBackgroundCategorisation::loopWorksOffTheBacklog_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("failingId");
    QTest::addColumn<int>("expectedTotal");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addRow("150 in two batches")
        << 150 << QString() << 150
        << QStringList{u"Continuous categorization batch 1: 100 emails, 50 remaining"_s,
                       u"Continuous categorization batch 2: 50 emails, 0 remaining"_s,
                       u"Continuous categorization complete: 150 emails categorized in 2 batches"_s};
    QTest::addRow("one message always fails")
        << 3 << u"m2"_s << 2
        << QStringList{u"Continuous categorization batch 1: 2 emails, 1 remaining"_s,
                       u"Continuous categorization complete: 2 emails categorized in 1 batches"_s};
    QTest::addRow("paused after 20 batches")
        << 2050 << QString() << 2000
        << QStringList{
               u"Continuous categorization paused after 20 batches (2000 emails), 50 remaining for next sync"_s};
}

void TestBackgroundCategorisation::loopWorksOffTheBacklog()
{
    QFETCH(int, count);
    QFETCH(QString, failingId);
    QFETCH(int, expectedTotal);
    QFETCH(QStringList, expectedLines);
    BackgroundRig rig;
    rig.storeAndLoad(unlisted(rig, count));
    rig.ollama.http().setInterceptor([failingId](const RecordedRequest& request) -> std::optional<FakeResponse> {
        if (!failingId.isEmpty() && request.body.contains(u"Subject of %1"_s.arg(failingId).toUtf8()))
            return FakeResponse::json("{\"error\":\"model crashed\"}", 500);
        return std::nullopt;
    });

    const int total = waitForTask(rig.categorisation->categorizeAllUncategorizedEmails(), std::chrono::minutes(4));

    QCOMPARE(total, expectedTotal);
    const QStringList lines = rig.log.messagesStartingWith(u"Continuous categorization"_s);
    QCOMPARE(lines.mid(lines.size() - expectedLines.size()), expectedLines);
    QCOMPARE(lines.filter(u"Continuous categorization batch "_s).size(), count > 2000 ? 20 : expectedLines.size() - 1);
    QVERIFY(rig.log.contains(u"general"_s, u"Using adaptive batch size of 100 for Local (Ollama) provider"_s));
    // A failed message is asked once per call, not once per batch.
    QCOMPARE(rig.ollama.generateRequests().size(), count > 2000 ? 2000 : count);
    // Set before each batch, so the last one shows what that batch began with.
    const int lastBatchStart = count == 3 ? 3 : (count == 150 ? 50 : 150);
    QCOMPARE(rig.state().processing()->backgroundSyncStatus(),
             u"Categorizing: %1 emails remaining..."_s.arg(lastBatchStart));
    if (count == 150)
        QCOMPARE(rig.stored(u"m150"_s, rig.state().mail()->emails().last().providerAccountId)->category, u"News"_s);
}

void TestBackgroundCategorisation::busyMachinePausesAfterTen()
{
    BackgroundRig rig;
    rig.storeAndLoad(unlisted(rig, 15));
    int updated = 0;
    QObject::connect(rig.state().mail(), &MailState::emailUpdated, rig.state().mail(), [&] {
        if (++updated == 10)
            rig.machine.setMeminfo(16'000'000, 100'000);
    });

    const int categorised = waitForTask(rig.categorisation->performBackgroundCategorization(100));

    QCOMPARE(categorised, 10);
    QVERIFY(rig.log.contains(
        u"general"_s, u"Background categorization paused: system resources became constrained after 10 emails"_s));
    QVERIFY(rig.log.contains(u"general"_s, u"Background categorization complete: 10 categorized, 0 errors"_s));
    SettingsStore reread(rig.program.settings.filePath());
    QVERIFY(reread.data(u"categoryLearning"_s).value_or(QByteArray()).contains("News"));
    // Busy from the start: nothing at all, not even the completion line.
    const int none = waitForTask(rig.categorisation->performBackgroundCategorization(100));
    QCOMPARE(none, 0);
    QVERIFY(rig.log.contains(u"general"_s, u"Background categorization deferred: system resources constrained"_s));
}

void TestBackgroundCategorisation::cloudQuota_data()
{
    QTest::addColumn<qint64>("used");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expectedCategorised");
    QTest::addColumn<qint64>("expectedUsed");
    QTest::addColumn<int>("expectedRequests");
    QTest::addRow("answered calls count") << qint64(0) << 200 << 3 << qint64(3) << 3;
    QTest::addRow("failed calls are given back") << qint64(0) << 500 << 0 << qint64(0) << 3;
    QTest::addRow("last unit of the month") << qint64(9999) << 200 << 1 << qint64(10000) << 1;
    QTest::addRow("quota used up") << qint64(10000) << 200 << 0 << qint64(10000) << 0;
}

void TestBackgroundCategorisation::cloudQuota()
{
    QFETCH(qint64, used);
    QFETCH(int, status);
    QFETCH(int, expectedCategorised);
    QFETCH(qint64, expectedUsed);
    QFETCH(int, expectedRequests);
    BackgroundRig rig;
    useGemini(rig, 10000, used);
    for (int call = 0; status != 200 && call < 3; ++call)
        rig.gemini.enqueueGenerate(FakeGeminiServer::errorResponse(status, u"overloaded"_s));
    rig.storeAndLoad(unlisted(rig, 3));

    const int categorised = waitForTask(rig.categorisation->performBackgroundCategorization(200));

    QCOMPARE(categorised, expectedCategorised);
    QCOMPARE(rig.state().preferences()->geminiQuota().geminiCallsThisMonth(), expectedUsed);
    QCOMPARE(rig.gemini.http().requests().size() > 0, expectedRequests > 0);
    if (used + 3 > 10000)
        QVERIFY(rig.log.contains(
            u"general"_s,
            u"Background categorization stopped: cloud LLM quota exceeded after %1 emails"_s.arg(expectedCategorised)));
}

void TestBackgroundCategorisation::signInStopSavesTheLearning()
{
    BackgroundRig rig;
    const EmailAccount account = rig.provider.gmailAccount();
    rig.state().accounts()->setAccounts({account});
    rig.provider.gmail.addMessage(FakeGmailServer::message(u"m1"_s, rig.now().toMSecsSinceEpoch()));
    rig.provider.gmail.http().setInterceptor([](const RecordedRequest& request) -> std::optional<FakeResponse> {
        if (request.path.endsWith(u"/modify"_s))
            return FakeGmailServer::error(401, u"Request had invalid authentication credentials"_s,
                                          u"UNAUTHENTICATED"_s);
        return std::nullopt;
    });
    rig.storeAndLoad({rig.email(u"m1"_s, account), rig.email(u"m2"_s, account, 90)});

    const int categorised = waitForTask(rig.categorisation->performBackgroundCategorization(100));

    QCOMPARE(categorised, 0);
    QCOMPARE(rig.state().processing()->pendingReauthAccount()->id, account.id);
    QCOMPARE(rig.ollama.generateRequests().size(), 1);
    QCOMPARE(rig.stored(u"m1"_s, account.id)->category, u"News"_s);
    QCOMPARE(rig.stored(u"m2"_s, account.id)->category, std::nullopt);
    SettingsStore reread(rig.program.settings.filePath());
    QVERIFY(reread.data(u"categoryLearning"_s).value_or(QByteArray()).contains("News"));
}

void TestBackgroundCategorisation::gmailLabelsListedOncePerBatch()
{
    BackgroundRig rig;
    const EmailAccount account = rig.provider.gmailAccount();
    rig.state().accounts()->setAccounts({account});
    QList<Email> emails;
    for (int index = 1; index <= 3; ++index) {
        rig.provider.gmail.addMessage(FakeGmailServer::message(u"m%1"_s.arg(index), rig.now().toMSecsSinceEpoch()));
        emails.append(rig.email(u"m%1"_s.arg(index), account, index));
    }
    rig.storeAndLoad(emails);
    rig.ollama.enqueueGenerate(u"News"_s);
    rig.ollama.enqueueGenerate(u"Work"_s);
    rig.ollama.enqueueGenerate(u"News"_s);
    // While the model thinks about the second message, another path makes
    // the label its answer needs.
    FakeGmailServer& gmail = rig.provider.gmail;
    rig.ollama.http().setInterceptor([&gmail](const RecordedRequest& request) -> std::optional<FakeResponse> {
        if (request.body.contains("Subject of m2"))
            gmail.addLabel(u"Label_99"_s, u"Quillmarsh-Work"_s);
        return std::nullopt;
    });

    const int categorised = waitForTask(rig.categorisation->performBackgroundCategorization(100));

    QCOMPARE(categorised, 3);
    const QString labelsPath = u"/gmail/v1/users/me/labels"_s;
    // Listed once, then again only for each name the kept list lacked
    // ("QM-Shopping", then "Quillmarsh-Work"), not for each of the six
    // labels written; only the two missing labels are created.
    QCOMPARE(gmail.http().requests("GET", labelsPath).size(), 3);
    QCOMPARE(gmail.http().requests("POST", labelsPath).size(), 2);
    QVERIFY(modifies(rig, u"m2"_s).constFirst().body.contains("Label_99"));
    // Each message's category and secondary label go in one modify.
    for (const QString& id : {u"m1"_s, u"m2"_s, u"m3"_s}) {
        QCOMPARE(modifies(rig, id).size(), 1);
        QCOMPARE(bodyOf(modifies(rig, id).constFirst()).value(u"addLabelIds").toArray().size(), 2);
    }
    // Every write went through: none is left pending.
    QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());
}

// A write-back runs alongside the next model call, but the next answer is
// stored only once it has ended: a category in the store without a write
// done or pending would be lost to a crash at that moment.
void TestBackgroundCategorisation::storedAnswerAlwaysHasItsWriteBack()
{
    BackgroundRig rig;
    const EmailAccount account = rig.provider.gmailAccount();
    rig.state().accounts()->setAccounts({account});
    QList<Email> emails;
    for (int index = 1; index <= 3; ++index) {
        rig.provider.gmail.addMessage(FakeGmailServer::message(u"m%1"_s.arg(index), rig.now().toMSecsSinceEpoch()));
        emails.append(rig.email(u"m%1"_s.arg(index), account, index));
    }
    rig.storeAndLoad(emails);
    const QString heldModify = u"/gmail/v1/users/me/messages/m2/modify"_s;
    rig.provider.gmail.http().hold("POST", heldModify);
    std::optional<int> categorised;
    auto run = [](BackgroundCategorisation* categorisation, std::optional<int>& result) -> QCoro::Task<void> {
        result = co_await categorisation->performBackgroundCategorization(100);
    };
    QCoro::Task<void> running = run(rig.categorisation.get(), categorised);
    QTRY_VERIFY(!modifies(rig, u"m2"_s).isEmpty() && rig.ollama.generateRequests().size() == 3);
    const auto pendingIds = [&rig, &account] {
        QSet<QString> ids;
        for (const PendingWriteBackStore::Entry& entry : PendingWriteBackStore(rig.db()).pending(account.id))
            ids.insert(entry.key.id);
        return ids;
    };
    // The third answer has had time to arrive; whatever is stored meanwhile
    // has its write-back recorded.
    QTest::qWait(200);
    QVERIFY(pendingIds().contains(u"m2"_s));
    if (rig.stored(u"m3"_s, account.id)->category)
        QVERIFY(pendingIds().contains(u"m3"_s));

    rig.provider.gmail.http().release("POST", heldModify);
    QTRY_VERIFY(categorised.has_value());
    QCOMPARE(*categorised, 3);
    for (const QString& id : {u"m1"_s, u"m2"_s, u"m3"_s})
        QVERIFY(rig.stored(id, account.id)->category.has_value());
    QVERIFY(pendingIds().isEmpty());
}

void TestBackgroundCategorisation::userActsWhileTheModelThinks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("office365");
    QTest::addColumn<std::optional<QString>>("expectedCategory");
    QTest::addColumn<bool>("expectedRead");
    QTest::addColumn<bool>("expectedInbox");
    QTest::addColumn<bool>("writesBack");
    const std::optional<QString> news = u"News"_s;
    QTest::addRow("nothing, Gmail") << u"none"_s << false << news << false << true << true;
    QTest::addRow("nothing, Office 365") << u"none"_s << true << news << false << true << true;
    QTest::addRow("deleted") << u"delete"_s << false << std::optional<QString>() << false << true << false;
    QTest::addRow("read") << u"read"_s << false << news << true << true << true;
    QTest::addRow("archived") << u"archive"_s << false << news << false << false << true;
    QTest::addRow("recategorised") << u"recategorise"_s << false << std::optional(u"Bills"_s) << false << true << false;
    QTest::addRow("state destroyed") << u"destroy"_s << false << std::optional<QString>() << false << true << false;
}

void TestBackgroundCategorisation::userActsWhileTheModelThinks()
{
    QFETCH(QString, action);
    QFETCH(bool, office365);
    QFETCH(std::optional<QString>, expectedCategory);
    QFETCH(bool, expectedRead);
    QFETCH(bool, expectedInbox);
    QFETCH(bool, writesBack);
    BackgroundRig rig;
    const EmailAccount account = office365 ? rig.provider.office365Account() : rig.provider.gmailAccount();
    rig.state().accounts()->setAccounts({account});
    rig.provider.gmail.addMessage(FakeGmailServer::message(u"m1"_s, rig.now().toMSecsSinceEpoch()));
    rig.provider.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"m1"_s, u"2025-06-15T11:00:00Z"_s));
    rig.storeAndLoad({rig.email(u"m1"_s, account)});
    rig.ollama.holdGenerate();
    std::optional<int> categorised;
    auto run = [](BackgroundCategorisation* categorisation, std::optional<int>& result) -> QCoro::Task<void> {
        result = co_await categorisation->performBackgroundCategorization(100);
    };
    QCoro::Task<void> running = run(rig.categorisation.get(), categorised);
    QTRY_COMPARE(rig.ollama.generateRequests().size(), 1);

    MailState& mail = *rig.state().mail();
    Email loaded = *rig.loaded(u"m1"_s, account.id);
    if (action == u"delete") {
        mail.removeEmail(u"m1"_s, account.id);
        rig.db().deleteEmail(u"m1"_s, account.id);
    } else if (action == u"read") {
        loaded.isRead = true;
        mail.updateEmail(loaded);
        rig.db().updateReadState({loaded.key()}, true);
    } else if (action == u"archive") {
        loaded.inInbox = false;
        mail.updateEmail(loaded);
        rig.db().updateInboxStatus(u"m1"_s, account.id, false);
    } else if (action == u"recategorise") {
        loaded.category = u"Bills"_s;
        mail.updateEmail(loaded);
        rig.db().updateCategory(loaded);
    } else if (action == u"destroy") {
        rig.destroyOperations();
    }
    rig.ollama.releaseGenerate();
    if (action == u"destroy") {
        QTRY_VERIFY(running.isReady());
    } else {
        QTRY_VERIFY(categorised.has_value());
    }

    const std::optional<Email> row = rig.stored(u"m1"_s, account.id);
    QCOMPARE(row.has_value(), action != u"delete");
    if (row) {
        QCOMPARE(row->category, expectedCategory);
        QCOMPARE(row->isRead, expectedRead);
        QCOMPARE(row->inInbox, std::optional(expectedInbox));
        QCOMPARE(rig.loaded(u"m1"_s, account.id)->category, expectedCategory);
        QCOMPARE(rig.loaded(u"m1"_s, account.id)->isRead, expectedRead);
    }
    const bool wroteBack =
        office365 ? !rig.log.messagesStartingWith(u"Successfully applied Office 365 categories"_s).isEmpty()
                  : !modifies(rig, u"m1"_s).isEmpty();
    QCOMPARE(wroteBack, writesBack);
}

// The program's end in the middle of a batch ends the work: the model call
// it aborts is no failure, the messages left wait for the next start, and no
// batch begins after it.
void TestBackgroundCategorisation::programsEndStopsTheWork()
{
    BackgroundRig rig;
    rig.storeAndLoad(unlisted(rig, 150));
    int updated = 0;
    QObject::connect(rig.state().mail(), &MailState::emailUpdated, rig.state().mail(), [&] {
        if (++updated == 3)
            rig.ollama.holdGenerate();
    });
    std::optional<int> total;
    auto run = [](BackgroundCategorisation* categorisation, std::optional<int>& result) -> QCoro::Task<void> {
        result = co_await categorisation->categorizeAllUncategorizedEmails();
    };
    QCoro::Task<void> running = run(rig.categorisation.get(), total);
    QTRY_COMPARE(rig.ollama.generateRequests().size(), 4);

    QVERIFY(PendingWork::finishAll());

    QCOMPARE(total, std::optional(3));
    QCOMPARE(rig.ollama.generateRequests().size(), 4);
    QCOMPARE(rig.log.messagesStartingWith(u"Starting background categorization"_s),
             QStringList{u"Starting background categorization of 100 emails"_s});
    QCOMPARE(rig.log.messagesStartingWith(u"Background categorization complete"_s),
             QStringList{u"Background categorization complete: 3 categorized, 0 errors"_s});
    QCOMPARE(rig.log.messagesStartingWith(u"Continuous categorization"_s),
             QStringList{u"Continuous categorization stopped after 3 emails: the program is ending"_s});
    QVERIFY(rig.log.messagesStartingWith(u"Failed to categorize"_s).isEmpty());
    const QUuid account = rig.state().mail()->emails().constFirst().providerAccountId;
    QCOMPARE(rig.stored(u"m4"_s, account)->category, std::nullopt);
    rig.ollama.releaseGenerate();
}

// Gmail limits the writes of its account, a minute at a time; Office 365
// takes them. The batch waits out no limit: every message is categorised,
// the Office 365 ones written meanwhile, and the Gmail ones left pending
// after one limited request. The next pass's retries wait out nothing
// either, and write them once the limit is over.
void TestBackgroundCategorisation::aRateLimitHoldsUpNoOtherWrite()
{
    BackgroundRig rig;
    const EmailAccount gmail = rig.provider.gmailAccount();
    const EmailAccount outlook = rig.provider.office365Account();
    rig.state().accounts()->setAccounts({gmail, outlook});
    QList<Email> emails;
    for (int index = 1; index <= 3; ++index) {
        const QString gmailId = u"g%1"_s.arg(index);
        const QString outlookId = u"o%1"_s.arg(index);
        rig.provider.gmail.addMessage(FakeGmailServer::message(gmailId, rig.now().toMSecsSinceEpoch()));
        rig.provider.graph.addInboxMessage(u"me"_s,
                                           FakeGraphServer::message(outlookId, rig.now().toString(Qt::ISODate)));
        emails.append(rig.email(gmailId, gmail, 2 * index - 1));
        emails.append(rig.email(outlookId, outlook, 2 * index));
    }
    rig.storeAndLoad(emails);
    rig.ollama.setGenerateReply(u"Work"_s);
    // The batch's first write and the next pass's first retry are limited.
    rig.provider.gmail.failRequest(FakeGmailServer::modifyPathPattern.toString(), 1, rateLimited(), "POST", 2);
    const auto pendingIds = [&rig](const EmailAccount& account) {
        QStringList ids;
        for (const PendingWriteBackStore::Entry& entry : PendingWriteBackStore(rig.db()).pending(account.id))
            ids.append(entry.key.id);
        return ids;
    };

    std::optional<int> categorised;
    QCOMPARE(waitsStartedBy(rig, rig.categorisation->performBackgroundCategorization(100), categorised), 0);

    QCOMPARE(categorised, std::optional(6));
    for (const QString& id : {u"o1"_s, u"o2"_s, u"o3"_s}) {
        const QStringList names =
            rig.provider.graph.inboxMessage(u"me"_s, id)->value(u"categories").toVariant().toStringList();
        QVERIFY2(names.contains(u"Quillmarsh-Work"_s), qPrintable(names.join(u", ")));
        QCOMPARE(rig.stored(id, outlook.id)->category, u"Work"_s);
    }
    QCOMPARE(pendingIds(outlook), QStringList());
    QCOMPARE(modifies(rig, u"g1"_s).size(), 1);
    QCOMPARE(modifies(rig, u"g2"_s).size(), 0);
    QCOMPARE(pendingIds(gmail), (QStringList{u"g1"_s, u"g2"_s, u"g3"_s}));
    QCOMPARE(rig.stored(u"g3"_s, gmail.id)->category, u"Work"_s);

    std::optional<int> written;
    QCOMPARE(waitsStartedBy(rig, rig.categorisation->retryPendingWriteBacks(), written), 0);
    QCOMPARE(written, std::optional(0));
    QCOMPARE(modifies(rig, u"g1"_s).size(), 2);
    QCOMPARE(modifies(rig, u"g2"_s).size(), 0);

    QCOMPARE(waitsStartedBy(rig, rig.categorisation->retryPendingWriteBacks(), written), 0);
    QCOMPARE(written, std::optional(3));
    QCOMPARE(pendingIds(gmail), QStringList());
    const QStringList failures = rig.log.failures();
    QVERIFY2(failures.filter(u"429"_s).isEmpty(), qPrintable(failures.join(u'\n')));
}

// The program ends while a write-back of the batch is on its way: the write
// stays pending for the next start, and the log calls nothing a failure.
void TestBackgroundCategorisation::programsEndCutsAWriteBackOffWithoutAFailure()
{
    BackgroundRig rig;
    const EmailAccount account = rig.provider.gmailAccount();
    rig.state().accounts()->setAccounts({account});
    rig.provider.gmail.addMessage(FakeGmailServer::message(u"m1"_s, rig.now().toMSecsSinceEpoch()));
    rig.storeAndLoad({rig.email(u"m1"_s, account)});
    rig.ollama.setGenerateReply(u"Work"_s);
    const QString modifyPath = u"/gmail/v1/users/me/messages/m1/modify"_s;
    rig.provider.gmail.http().hold("POST", modifyPath);
    std::optional<int> total;
    auto run = [](BackgroundCategorisation* categorisation, std::optional<int>& result) -> QCoro::Task<void> {
        result = co_await categorisation->categorizeAllUncategorizedEmails();
    };
    QCoro::Task<void> running = run(rig.categorisation.get(), total);
    QTRY_COMPARE(modifies(rig, u"m1"_s).size(), 1);

    QVERIFY(PendingWork::finishAll());

    QCOMPARE(total, std::optional(1));
    QCOMPARE(rig.log.messagesStartingWith(u"Failed to apply category"_s), QStringList());
    QCOMPARE(rig.log.failures(), QStringList());
    QCOMPARE(PendingWriteBackStore(rig.db()).pending(account.id).size(), 1);
    rig.provider.gmail.http().release("POST", modifyPath);
}

QM_TEST_MAIN(TestBackgroundCategorisation)

} // namespace tst_backgroundcategorisation
#include "tst_backgroundcategorisation.moc"
