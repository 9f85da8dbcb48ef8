#include "TestMain.h"
#include "fakes/FakeGeminiServer.h"
#include "fakes/FakeOllamaServer.h"
#include "fakes/MailServiceRig.h"
#include "log/LogCapture.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"

#include "platform/PendingWork.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/store/MailCacheFiles.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/BackgroundReassessment.h"

namespace tst_backgroundreassessment {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Progress = std::optional<ProcessingState::ReassessmentProgress>;

const QString quotaMessage = u"Quota exceeded. Switch to Ollama or increase quota in Settings."_s;

// The provider side from MailServiceRig, the local and cloud models on their
// fakes, the state and store of a started program from AccountsRig. The
// Gmail account's messages "m1".."m<count>" are on the provider, stored and
// loaded, all in "Work".
struct Rig
{
    MailServiceRig provider;
    FakeOllamaServer ollama;
    FakeGeminiServer gemini;
    AccountsRig program{true, gemini.endpoint()};
    EmailAccount account = provider.gmailAccount();
    QUuid otherAccountId = QUuid::createUuid();
    DurableCategoryWriteBack writeBack{provider.service, program.database};
    BackgroundReassessment reassessment{{*program.state().mail(), *program.state().preferences(),
                                         *program.state().accounts(), *program.state().processing()},
                                        {writeBack, program.database, program.refreshTokens, program.clock.clock()}};
    LogCapture log;

    explicit Rig(int count)
    {
        Preferences& preferences = *program.state().preferences();
        preferences.setCategories(sampleCategories({u"Work"_s, u"News"_s, u"Bills"_s}));
        preferences.setOllamaBaseURL(ollama.baseURL());
        preferences.setCachedGeminiAPIKey(u"gemini-key"_s);
        program.state().accounts()->setAccounts({account});
        program.database.setActiveAccountIds({account.id, otherAccountId});
        QList<Email> loaded;
        for (int index = 1; index <= count; ++index) {
            provider.gmail.addMessage(FakeGmailServer::message(id(index), 1'741'600'000'000 + index));
            loaded.append(email(id(index), account.id));
        }
        program.database.saveBatch(loaded);
        program.state().mail()->setEmails(loaded);
    }

    [[nodiscard]] static QString id(int index) { return u"m%1"_s.arg(index); }
    [[nodiscard]] static Email email(const QString& id, const QUuid& accountId)
    {
        Email email;
        email.id = id;
        email.providerAccountId = accountId;
        email.subject = u"Subject of "_s + id;
        email.from.address = u"sender@shop.com"_s;
        email.category = u"Work"_s;
        email.receivedDate = AccountsRig::start.addDays(-1);
        return email;
    }
    [[nodiscard]] EmailKey key(int index) const { return {id(index), account.id}; }
    [[nodiscard]] QList<EmailKey> keys(std::initializer_list<int> indices) const
    {
        QList<EmailKey> keys;
        for (const int index : indices)
            keys.append(key(index));
        return keys;
    }

    [[nodiscard]] ProcessingState& processing() { return *program.state().processing(); }
    [[nodiscard]] Preferences& preferences() { return *program.state().preferences(); }
    void useGemini(qint64 monthlyQuota, qint64 callsThisMonth)
    {
        preferences().setLlmProviderType(LLMProviderType::gemini);
        preferences().setGeminiMonthlyQuota(monthlyQuota);
        preferences().setGeminiCallsThisMonth(callsThisMonth);
        preferences().setGeminiQuotaResetDate(AccountsRig::start.addDays(20));
    }

    [[nodiscard]] std::optional<QString> loadedCategory(const QString& id, const QUuid& accountId)
    {
        const MailState& mail = *program.state().mail();
        return mail.emails().at(mail.indexOf(id, accountId)).category;
    }
    [[nodiscard]] std::optional<QString> storedCategory(const QString& id, const QUuid& accountId)
    {
        for (const Email& row :
             program.database.fetchEmails(accountId, AccountsRig::start.addDays(-2), AccountsRig::start)) {
            if (row.id == id)
                return row.category;
        }
        return u"no row"_s;
    }
    // The category of each of the account's messages, loaded and stored alike
    // ("loaded X, stored Y" when the two differ).
    [[nodiscard]] QStringList categories(int count)
    {
        QStringList categories;
        for (int index = 1; index <= count; ++index) {
            const QString loaded = loadedCategory(id(index), account.id).value_or(u"none"_s);
            const QString stored = storedCategory(id(index), account.id).value_or(u"none"_s);
            categories.append(loaded == stored ? loaded : u"loaded %1, stored %2"_s.arg(loaded, stored));
        }
        return categories;
    }
    [[nodiscard]] QList<RecordedRequest> modifies(const QString& id)
    {
        return provider.gmail.http().requests("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id));
    }

    void waitForTheEnd() { QTRY_VERIFY_WITH_TIMEOUT(!reassessment.isRunning(), 10000); }
};

} // namespace

class TestBackgroundReassessment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newBatchesRestartOverTheWholeQueue();
    void queuedMessagesAloneStartNothing();
    void messageTakenOffTheQueueIsSkipped();
    void cancelledRunKeepsWhatItStored();
    void quotaStopKeepsItsTextAndDropsTheRest();
    void failedCloudCallGivesItsReservationBack();
    void unmatchedKeysLeaveTheQueue();
    void writeBackFailureGoesOn_data();
    void writeBackFailureGoesOn();
    void answersAreAtRestByTheQuit();
    void programsEndStopsTheRun();
    void programsEndCutsAWriteBackOffWithoutAFailure();
};

void TestBackgroundReassessment::newBatchesRestartOverTheWholeQueue()
{
    Rig rig(6);
    rig.ollama.holdGenerate();
    QCOMPARE(rig.reassessment.startBackgroundReassessment(rig.keys({1, 2, 3})), 3);
    QCOMPARE(rig.processing().reassessmentProgress(), Progress({0, 3}));
    QTRY_COMPARE(rig.ollama.generateRequests().size(), 1);
    QCOMPARE(rig.processing().reassessmentMessage(), u"Reassessing: Subject of m1..."_s);

    QCOMPARE(rig.reassessment.startBackgroundReassessment(rig.keys({4, 5})), 2);
    QCOMPARE(rig.processing().reassessmentProgress(), Progress({0, 5}));
    QCOMPARE(rig.processing().reassessmentMessage(), u"Starting AI reassessment..."_s);
    QCOMPARE(rig.processing().emailsBeingReassessed().size(), 5);

    // The second run is waiting for its model now; the first one's end must
    // have left its handle in place for the third batch to cancel.
    QTRY_COMPARE(rig.ollama.generateRequests().size(), 2);
    QCOMPARE(rig.reassessment.startBackgroundReassessment(rig.keys({6, 6})), 1);
    QCOMPARE(rig.processing().reassessmentProgress(), Progress({0, 6}));
    QCOMPARE(rig.log.messagesStartingWith(u"Cancelled existing reassessment task"_s).size(), 2);

    rig.ollama.setGenerateReply(u"News"_s);
    rig.ollama.releaseGenerate();
    rig.waitForTheEnd();
    QCOMPARE(rig.categories(6), QStringList(6, u"News"_s));
    QCOMPARE(rig.log.messagesStartingWith(u"Background reassessment complete: "_s),
             QStringList({u"Background reassessment complete: 6 emails processed"_s}));
    QCOMPARE(rig.log.messagesStartingWith(u"Saved "_s), QStringList({u"Saved 6 reassessed emails to database"_s}));
    QVERIFY(rig.processing().emailsBeingReassessed().isEmpty());
    QCOMPARE(rig.processing().reassessmentProgress(), Progress());
    QCOMPARE(rig.processing().reassessmentMessage(), QString());
    QCOMPARE(rig.preferences().categoryLearning().examples.value(u"News"_s).size(), 6);
}

void TestBackgroundReassessment::queuedMessagesAloneStartNothing()
{
    Rig rig(2);
    rig.ollama.holdGenerate();
    QCOMPARE(rig.reassessment.startBackgroundReassessment(rig.keys({1, 2})), 2);
    QTRY_COMPARE(rig.ollama.generateRequests().size(), 1);

    QCOMPARE(rig.reassessment.startBackgroundReassessment(rig.keys({2, 1})), 0);
    QVERIFY(rig.log.contains(u"llm"_s, u"All selected emails are already being reassessed"_s));
    QVERIFY(rig.log.messagesStartingWith(u"Cancelled existing"_s).isEmpty());

    rig.ollama.releaseGenerate();
    rig.waitForTheEnd();
    QCOMPARE(rig.ollama.generateRequests().size(), 2);
}

void TestBackgroundReassessment::messageTakenOffTheQueueIsSkipped()
{
    Rig rig(3);
    rig.ollama.holdGenerate();
    rig.reassessment.startBackgroundReassessment(rig.keys({1, 2, 3}));
    QTRY_COMPARE(rig.ollama.generateRequests().size(), 1);
    QSet<EmailKey> queue = rig.processing().emailsBeingReassessed();
    queue.remove(rig.key(2));
    rig.processing().setEmailsBeingReassessed(queue);

    rig.ollama.setGenerateReply(u"News"_s);
    rig.ollama.releaseGenerate();
    rig.waitForTheEnd();
    QCOMPARE(rig.categories(3), QStringList({u"News"_s, u"Work"_s, u"News"_s}));
    QCOMPARE(rig.log.messagesStartingWith(u"Skipping email "_s, u"llm"_s).size(), 1);
    QVERIFY(rig.log.contains(u"llm"_s, u"Background reassessment complete: 2 emails processed"_s));
}

void TestBackgroundReassessment::cancelledRunKeepsWhatItStored()
{
    Rig rig(3);
    rig.ollama.enqueueGenerate(u"News"_s);
    rig.ollama.enqueueGenerate(u"Bills"_s, std::chrono::seconds(30));
    rig.reassessment.startBackgroundReassessment(rig.keys({1, 2}));
    QTRY_COMPARE(rig.ollama.generateRequests().size(), 2);

    rig.ollama.setGenerateReply(u"Bills"_s);
    rig.reassessment.startBackgroundReassessment(rig.keys({3}));
    // Before the new run starts: the first message is done for good, the
    // one whose answer was cut off waits for the new run, uncounted.
    QCOMPARE(rig.storedCategory(u"m1"_s, rig.account.id), u"News"_s);
    QCOMPARE(rig.program.state().mail()->categorizedEmails().value(rig.key(1)).category, u"News"_s);
    QCOMPARE(rig.processing().emailsBeingReassessed(), QSet<EmailKey>({rig.key(2), rig.key(3)}));
    QCOMPARE(rig.processing().reassessmentProgress(), Progress({0, 2}));

    rig.waitForTheEnd();
    QVERIFY(rig.log.contains(u"llm"_s, u"Reassessment task cancelled, stopping processing"_s));
    QCOMPARE(rig.categories(3), QStringList({u"News"_s, u"Bills"_s, u"Bills"_s}));
    QCOMPARE(rig.ollama.generateRequests().size(), 4);
    QCOMPARE(rig.log.messagesStartingWith(u"Background reassessment complete: "_s),
             QStringList({u"Background reassessment complete: 2 emails processed"_s}));
}

void TestBackgroundReassessment::quotaStopKeepsItsTextAndDropsTheRest()
{
    Rig rig(3);
    rig.useGemini(2, 1);
    rig.gemini.setReply(u"News"_s);
    rig.reassessment.startBackgroundReassessment(rig.keys({1, 2, 3}));
    rig.waitForTheEnd();

    QCOMPARE(rig.categories(3), QStringList({u"News"_s, u"Work"_s, u"Work"_s}));
    QCOMPARE(rig.gemini.generateRequests().size(), 1);
    QCOMPARE(rig.processing().reassessmentMessage(), quotaMessage);
    QCOMPARE(rig.processing().reassessmentProgress(), Progress());
    QVERIFY(rig.processing().emailsBeingReassessed().isEmpty());
    QVERIFY(rig.log.contains(u"llm"_s, u"Cloud LLM quota exceeded during reassessment"_s, LogLevel::error));
    QVERIFY(rig.log.contains(u"llm"_s, u"Background reassessment complete: 1 emails processed"_s));

    // The refused messages can be asked for again, and the text goes with
    // the next batch.
    rig.preferences().setGeminiMonthlyQuota(10);
    QCOMPARE(rig.reassessment.startBackgroundReassessment(rig.keys({2, 3})), 2);
    QCOMPARE(rig.processing().reassessmentMessage(), u"Starting AI reassessment..."_s);
    rig.waitForTheEnd();
    QCOMPARE(rig.categories(3), QStringList(3, u"News"_s));
    QCOMPARE(rig.processing().reassessmentMessage(), QString());
}

void TestBackgroundReassessment::failedCloudCallGivesItsReservationBack()
{
    Rig rig(2);
    rig.useGemini(10, 0);
    rig.gemini.setReply(u"News"_s);
    rig.gemini.enqueueGenerate(FakeGeminiServer::errorResponse(500, u"backend fell over"_s));
    rig.reassessment.startBackgroundReassessment(rig.keys({1, 2}));
    rig.waitForTheEnd();

    QCOMPARE(rig.categories(2), QStringList({u"Work"_s, u"News"_s}));
    QCOMPARE(rig.preferences().geminiQuota().geminiCallsThisMonth(), 1);
    QCOMPARE(rig.log.messagesStartingWith(u"Failed to reassess email "_s, u"llm"_s).size(), 1);
    QVERIFY(rig.log.contains(u"llm"_s, u"Background reassessment complete: 2 emails processed"_s));
    QVERIFY(rig.modifies(u"m1"_s).isEmpty());
}

// Messages are matched by (id, account): the same id in another account is
// another message, and a key whose message is not loaded leaves the queue
// with the run instead of blocking later requests for it.
void TestBackgroundReassessment::unmatchedKeysLeaveTheQueue()
{
    Rig rig(1);
    const Email twin = Rig::email(u"m1"_s, rig.otherAccountId);
    const Email unlisted = Rig::email(u"m2"_s, rig.otherAccountId);
    rig.program.database.saveBatch({twin, unlisted});
    rig.program.state().mail()->setEmails({Rig::email(u"m1"_s, rig.account.id), twin, unlisted});
    rig.ollama.setGenerateReply(u"News"_s);
    const EmailKey ghost{u"gone"_s, rig.account.id};

    QCOMPARE(rig.reassessment.startBackgroundReassessment({rig.key(1), ghost, unlisted.key()}), 3);
    rig.waitForTheEnd();

    QCOMPARE(rig.categories(1), QStringList({u"News"_s}));
    QCOMPARE(rig.loadedCategory(u"m1"_s, rig.otherAccountId), u"Work"_s);
    QCOMPARE(rig.storedCategory(u"m1"_s, rig.otherAccountId), u"Work"_s);
    // No listed account: decided and stored here, never sent anywhere.
    QCOMPARE(rig.loadedCategory(u"m2"_s, rig.otherAccountId), u"News"_s);
    QCOMPARE(rig.storedCategory(u"m2"_s, rig.otherAccountId), u"News"_s);
    QVERIFY(!rig.modifies(u"m1"_s).isEmpty());
    QVERIFY(rig.modifies(u"m2"_s).isEmpty());
    QVERIFY(rig.processing().emailsBeingReassessed().isEmpty());
    QVERIFY(rig.log.contains(u"llm"_s, u"Background reassessment complete: 2 emails processed"_s));

    QCOMPARE(rig.reassessment.startBackgroundReassessment({ghost}), 1);
    rig.waitForTheEnd();
    QVERIFY(rig.log.contains(u"llm"_s, u"Background reassessment complete: 0 emails processed"_s));
    QVERIFY(rig.processing().emailsBeingReassessed().isEmpty());
    QCOMPARE(rig.processing().reassessmentMessage(), QString());
}

void TestBackgroundReassessment::writeBackFailureGoesOn_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("prompts");
    QTest::addColumn<bool>("failureLogged");
    QTest::addRow("401 asks to sign in again") << 401 << true << true;
    QTest::addRow("500 is only logged") << 500 << false << true;
    // Not waited out: a limit would hold up the run for minutes.
    QTest::addRow("429 is left for a later pass") << 429 << false << false;
}

void TestBackgroundReassessment::writeBackFailureGoesOn()
{
    QFETCH(int, status);
    QFETCH(bool, prompts);
    QFETCH(bool, failureLogged);
    Rig rig(2);
    rig.provider.holdsWaits = true;
    rig.provider.gmail.http().setInterceptor([status](const RecordedRequest& request) -> std::optional<FakeResponse> {
        if (!request.path.endsWith(u"/messages/m1/modify"_s))
            return std::nullopt;
        FakeResponse refusal = FakeGmailServer::error(status, u"refused"_s, u"REFUSED"_s);
        refusal.headers.append({QByteArray("Retry-After"), QByteArray("60")});
        return refusal;
    });
    rig.ollama.setGenerateReply(u"News"_s);
    rig.reassessment.startBackgroundReassessment(rig.keys({1, 2}));
    rig.waitForTheEnd();

    QCOMPARE(rig.categories(2), QStringList(2, u"News"_s));
    QCOMPARE(rig.processing().pendingReauthAccount().has_value(), prompts);
    if (prompts)
        QCOMPARE(rig.processing().pendingReauthAccount()->id, rig.account.id);
    QVERIFY(!rig.modifies(u"m2"_s).isEmpty());
    // The refused write waits in the store for the next pass; m2's is done.
    const QList<PendingWriteBackStore::Entry> pending = rig.writeBack.store().pending(rig.account.id);
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().key.id, u"m1"_s);
    QCOMPARE(rig.log.messagesStartingWith(u"Failed to apply category to provider for "_s, u"email"_s).size(),
             failureLogged ? 1 : 0);
    QVERIFY(rig.log.contains(u"llm"_s, u"Background reassessment complete: 2 emails processed"_s));
    QCOMPARE(rig.provider.heldWaits.waits(), QList<std::chrono::milliseconds>());
}

// The program ends while a write-back of the run is on its way: it stays
// pending, and the log calls nothing a failure.
void TestBackgroundReassessment::programsEndCutsAWriteBackOffWithoutAFailure()
{
    Rig rig(1);
    rig.ollama.setGenerateReply(u"News"_s);
    const QString modify = u"/gmail/v1/users/me/messages/m1/modify"_s;
    rig.provider.gmail.http().hold("POST", modify);
    rig.reassessment.startBackgroundReassessment(rig.keys({1}));
    QTRY_COMPARE(rig.modifies(u"m1"_s).size(), 1);

    QVERIFY(PendingWork::finishAll());

    QVERIFY(!rig.reassessment.isRunning());
    QCOMPARE(rig.log.failures(), QStringList());
    QCOMPARE(rig.writeBack.store().pending(rig.account.id).size(), 1);
    rig.provider.gmail.http().release("POST", modify);
}

// The cache files are the only record of a message the store no longer
// holds: the answers must be there by the quit's flush.
void TestBackgroundReassessment::answersAreAtRestByTheQuit()
{
    Rig rig(2);
    rig.program.database.deleteEmail(Rig::id(2), rig.account.id);
    rig.ollama.setGenerateReply(u"News"_s);
    rig.reassessment.startBackgroundReassessment(rig.keys({1, 2}));
    rig.waitForTheEnd();
    rig.program.state().mail()->flushCaches();

    const std::optional<MailCacheFiles::Contents> atRest =
        MailCacheFiles(rig.program.folder.path(), rig.program.encryption).readCache();
    QVERIFY(atRest);
    QCOMPARE(atRest->emails.value(rig.key(1)).category, u"News"_s);
    QCOMPARE(atRest->emails.value(rig.key(2)).category, u"News"_s);
}

// The program's end stops a run like a cancel: the call it aborts is no
// failure of the model's, and the messages after it are not asked.
void TestBackgroundReassessment::programsEndStopsTheRun()
{
    Rig rig(3);
    rig.ollama.enqueueGenerate(u"News"_s);
    rig.ollama.enqueueGenerate(u"Bills"_s, std::chrono::seconds(30));
    rig.reassessment.startBackgroundReassessment(rig.keys({1, 2, 3}));
    QTRY_COMPARE(rig.ollama.generateRequests().size(), 2);

    QVERIFY(PendingWork::finishAll());

    QVERIFY(!rig.reassessment.isRunning());
    QVERIFY(rig.log.contains(u"llm"_s, u"Reassessment task cancelled, stopping processing"_s));
    QVERIFY(rig.log.messagesStartingWith(u"Failed to reassess"_s).isEmpty());
    QVERIFY(rig.log.messagesStartingWith(u"Background reassessment complete"_s).isEmpty());
    QCOMPARE(rig.ollama.generateRequests().size(), 2);
    QCOMPARE(rig.categories(3), QStringList({u"News"_s, u"Work"_s, u"Work"_s}));
}

QM_TEST_MAIN(TestBackgroundReassessment)

} // namespace tst_backgroundreassessment
#include "tst_backgroundreassessment.moc"
