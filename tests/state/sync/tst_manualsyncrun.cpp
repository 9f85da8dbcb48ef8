#include "TestMain.h"
#include "app/TestAppContext.h"
#include "log/LogCapture.h"
#include "state/AccountsRig.h"
#include "state/BackgroundRig.h"
#include "state/MailSamples.h"

#include "models/CategoryLearning.h"
#include "platform/CancellationError.h"
#include "platform/PendingWork.h"
#include "services/auth/AuthenticationError.h"
#include "services/llm/OllamaLLMProvider.h"
#include "services/llm/OllamaService.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/EmailProcessorError.h"
#include "state/sync/ManualSyncRun.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>

namespace tst_manualsyncrun {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// How long a run may take before the test gives up on it: a bound for a hang,
// far above what a run takes even on a busy machine.
constexpr int runBound = 60000;

// Whether the run has ended the given number of times. A run can end before
// start() returns, when the reads it waits for are done before it asks, so
// the test waits for a count, never for one more signal.
[[nodiscard]] bool hasEnded(const QSignalSpy& finished, qsizetype times, int timeout = runBound)
{
    return QTest::qWaitFor([&] { return finished.size() >= times; }, timeout);
}

// A pipeline that plays a script per account letter:
//   "ok"      categorises the account's one message, learns it, stores it;
//   "error"   an ordinary failure; "network", "auth", "quota" the run-enders;
//   "hold"    finishes the account's message, then waits for the cancel.
// Like the real one it leaves its busy flag set when a pass fails.
class ScriptedPipeline
{
public:
    ScriptedPipeline(DatabaseService& database, QHash<QString, QString> script)
        : m_database(database)
        , m_script(std::move(script))
    {
    }

    ManualSyncRun::Pipeline pipeline()
    {
        return {
            [this](EmailProcessor::Pass pass) { return process(std::move(pass)); },
            [this] { m_busy = false; },
            [this] { return m_processed; },
            [this] { return m_busy; },
            [this] { m_busy = false; },
        };
    }

    [[nodiscard]] static Email messageOf(const QString& letter, int day = 1)
    {
        Email email = sampleMessage(u"m-%1@%1:Work"_s.arg(letter));
        email.receivedDate = AccountsRig::start.addDays(-day);
        return email;
    }

    void setStep(const QString& letter, const QString& step) { m_script.insert(letter, step); }

    QStringList ran;
    QList<QDateTime> windowStarts;
    QList<QDateTime> windowEnds;
    // Moved after each completed pass, as the real pipeline moves it.
    SelectionState* selection = nullptr;
    bool m_busy = false;

private:
    QCoro::Task<QList<Email>> process(EmailProcessor::Pass pass)
    {
        const QString letter = pass.account.email.left(1).toUpper();
        ran.append(letter);
        windowStarts.append(pass.startDate);
        windowEnds.append(pass.endDate);
        m_busy = true;
        m_processed.clear();
        const QString step = m_script.value(letter, u"ok"_s);
        if (step == u"error"_s)
            throw Error(u"Test"_s, 1, u"Server busy"_s);
        if (step == u"network"_s)
            throw AuthenticationError(AuthenticationError::Code::networkUnavailable);
        if (step == u"auth"_s)
            throw AuthenticationError(AuthenticationError::Code::tokenExpired);
        if (step == u"quota"_s)
            throw EmailProcessorError(EmailProcessorError::Code::geminiQuotaExceeded);
        const Email email = messageOf(letter);
        pass.learning->addExample(*email.category, email, false, 10);
        pass.onEmailProcessed(email);
        m_processed.append(email);
        if (step == u"hold"_s) {
            for (;;) {
                if (pass.cancel.isCancelled())
                    break;
                co_await QCoro::sleepFor(5ms);
            }
            throw CancellationError();
        }
        m_database.saveBatch({email});
        if (selection)
            selection->setStartDate(pass.endDate);
        m_busy = false;
        co_return QList<Email>{email};
    }

    DatabaseService& m_database;
    QHash<QString, QString> m_script;
    QList<Email> m_processed;
};

struct Rig
{
    AccountsRig program;
    ScriptedPipeline pipeline;
    AuthErrorTriage authErrors{*program.state().processing()};
    bool providerFails = false;
    ManualSyncRun run;

    explicit Rig(QHash<QString, QString> script)
        : pipeline(program.database, std::move(script))
        , run(ManualSyncRun::Dependencies{program.state(), pipeline.pipeline(), program.refreshTokens, authErrors,
                                          [this] {
        if (providerFails)
            throw Error(u"LLMProviderFactory"_s, -1, u"No Gemini key"_s);
        return std::shared_ptr<LLMProvider>();
                                          },
                                          QTimeZone::utc(), program.clock.clock()})
    {
        program.connect({AccountsRig::account(u"A"_s), AccountsRig::account(u"B"_s), AccountsRig::account(u"C"_s)});
        pipeline.selection = program.state().selection();
    }

    AppState& state() { return program.state(); }

    // Runs to the end; the ending and the failure message shown.
    std::pair<ManualSyncRun::Ending, QString> runToEnd(const std::function<void()>& whileRunning = {})
    {
        QSignalSpy finished(&run, &ManualSyncRun::finished);
        if (!run.start())
            return {ManualSyncRun::Ending::completed, u"not started"_s};
        if (whileRunning)
            whileRunning();
        if (!hasEnded(finished, 1))
            return {ManualSyncRun::Ending::completed, u"never finished"_s};
        return {finished.constFirst().at(0).value<ManualSyncRun::Ending>(), finished.constFirst().at(1).toString()};
    }

    [[nodiscard]] qsizetype learnedExamples() const
    {
        return program.appState->preferences()->categoryLearning().examples.value(u"Work"_s).size();
    }
};

// A run over the real pipeline: the provider mail service on its fakes, the
// local model on its fake, the store file and the state.
struct ProviderRig
{
    ProviderRig()
        : processor(EmailProcessor::Dependencies{base.provider.service, base.db(), *base.writeBack, base.taskService,
                                                 base.program.settings, *base.state().preferences(),
                                                 *base.state().tasks(), *base.state().selection(),
                                                 base.program.clock.clock(), QTimeZone::utc()})
        , run(ManualSyncRun::Dependencies{base.state(), ManualSyncRun::pipelineOf(processor),
                                          base.program.refreshTokens, base.triage,
                                          [this] {
        return std::make_shared<OllamaLLMProvider>(
            OllamaService(base.provider.http, base.ollama.baseURL(), u"llama3.1:8b"_s));
                                          },
                                          QTimeZone::utc(), base.program.clock.clock()})
    {
    }

    BackgroundRig base;
    EmailProcessor processor;
    ManualSyncRun run;
};

// The only account, signed in, and two categories.
EmailAccount connectAccount(TestAppContext& app, EmailProvider provider)
{
    AppState& state = app.context().appState();
    EmailAccount account = sampleAccount(u"C"_s);
    account.provider = provider;
    account.isAuthenticated = true;
    account.accessToken = u"access-c"_s;
    account.refreshToken = u"refresh-c"_s;
    account.tokenExpiry = TestAppContext::start.addSecs(3600);
    state.accounts()->setAccounts({account});
    state.preferences()->setCategories(sampleCategories({u"Work"_s, u"Bills"_s}));
    return account;
}

// A Gmail account with one message waiting on the fake server.
EmailAccount connectGmail(TestAppContext& app)
{
    app.gmail.addMessage(FakeGmailServer::message(u"g1"_s, TestAppContext::start.addSecs(-3600).toMSecsSinceEpoch()));
    return connectAccount(app, EmailProvider::gmail);
}

// An Office 365 account with one message waiting on the fake server.
EmailAccount connectOffice365(TestAppContext& app)
{
    app.graph.addInboxMessage(
        u"me"_s, FakeGraphServer::message(u"o1"_s, TestAppContext::start.addSecs(-3600).toString(Qt::ISODate)));
    return connectAccount(app, EmailProvider::office365);
}

// The provider's answer to a request it turns away for the moment.
FakeResponse unavailable(bool gmail, int status, const QByteArray& retryAfter)
{
    FakeResponse answer = gmail ? FakeGmailServer::error(status, u"Backend Error"_s, u"UNAVAILABLE"_s)
                                : FakeGraphServer::error(status, u"TooManyRequests"_s, u"Try again later."_s);
    if (!retryAfter.isEmpty())
        answer.headers.append({"Retry-After", retryAfter});
    return answer;
}

QStringList ids(const EmailList& emails)
{
    QStringList out;
    for (const Email& email : emails)
        out.append(email.id);
    return out;
}

} // namespace

class TestManualSyncRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runs_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("cancel");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<ManualSyncRun::Ending>("ending");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<int>("learned");
        QTest::addColumn<QString>("pendingReauth");
        QTest::addColumn<bool>("importRecorded");

        using E = ManualSyncRun::Ending;
        const QStringList all{u"A"_s, u"B"_s, u"C"_s};
        // The normal end reloads from the store, newest first (same day: store order).
        QTest::newRow("ok") << QStringList{u"ok"_s, u"ok"_s, u"ok"_s} << 0 << all << E::completed
                            << QStringList{u"m-A"_s, u"m-B"_s, u"m-C"_s} << 3 << QString() << false;
        QTest::newRow("ordinary error skips only its account")
            << QStringList{u"ok"_s, u"error"_s, u"ok"_s} << 0 << all << E::completed << QStringList{u"m-A"_s, u"m-C"_s}
            << 2 << QString() << false;
        // Run-enders: no reload, the callback's messages stay, the learning is dropped.
        QTest::newRow("network") << QStringList{u"ok"_s, u"network"_s, u"ok"_s} << 0 << QStringList{u"A"_s, u"B"_s}
                                 << E::networkLost << QStringList{u"m-A"_s} << 0 << QString() << false;
        // A sign-in to renew stops only its account.
        QTest::newRow("auth") << QStringList{u"ok"_s, u"auth"_s, u"ok"_s} << 0 << all << E::completed
                              << QStringList{u"m-A"_s, u"m-C"_s} << 2 << u"B"_s << false;
        QTest::newRow("quota") << QStringList{u"quota"_s, u"ok"_s, u"ok"_s} << 0 << QStringList{u"A"_s}
                               << E::quotaExceeded << QStringList() << 0 << QString() << false;
        // Save Progress keeps the interrupted account's messages and the learning.
        QTest::newRow("save progress") << QStringList{u"ok"_s, u"hold"_s, u"ok"_s} << 1 << QStringList{u"A"_s, u"B"_s}
                                       << E::cancelled << QStringList{u"m-A"_s, u"m-B"_s} << 2 << QString() << true;
        QTest::newRow("discard all") << QStringList{u"ok"_s, u"hold"_s, u"ok"_s} << 2 << QStringList{u"A"_s, u"B"_s}
                                     << E::cancelled << QStringList{u"m-A"_s, u"m-B"_s} << 0 << QString() << false;
    }

    void runs()
    {
        QFETCH(QStringList, script);
        QFETCH(int, cancel);
        QFETCH(QStringList, ran);
        QFETCH(ManualSyncRun::Ending, ending);
        QFETCH(QStringList, loaded);
        QFETCH(int, learned);
        QFETCH(QString, pendingReauth);
        QFETCH(bool, importRecorded);

        Rig rig({{u"A"_s, script[0]}, {u"B"_s, script[1]}, {u"C"_s, script[2]}});
        LogCapture log;
        const auto [ended, message] = rig.runToEnd([&] {
            if (cancel == 0)
                return;
            QTRY_COMPARE(rig.pipeline.ran.size(), 2);
            QTRY_VERIFY(rig.state().mail()->indexOf(u"m-B"_s, sampleAccountId(u"B"_s)) >= 0);
            rig.run.cancel(cancel == 1);
        });

        QCOMPARE(rig.pipeline.ran, ran);
        QCOMPARE(ended, ending);
        QCOMPARE(message, QString());
        QCOMPARE(ids(rig.state().mail()->emails()), loaded);
        QCOMPARE(rig.learnedExamples(), learned);
        const std::optional<EmailAccount> pending = rig.state().processing()->pendingReauthAccount();
        QCOMPARE(pending ? pending->email.left(1).toUpper() : QString(), pendingReauth);
        const QSet<QUuid> needSignIn = rig.state().processing()->accountsNeedingSignIn();
        QCOMPARE(needSignIn, pendingReauth.isEmpty() ? QSet<QUuid>() : QSet<QUuid>{sampleAccountId(pendingReauth)});
        QCOMPARE(rig.state().preferences()->importProgress().contains(sampleAccountId(u"B"_s)), importRecorded);
        // Every ending clears the busy flag and lets a new run start.
        QVERIFY(!rig.pipeline.m_busy);
        QVERIFY(!rig.run.isRunning());
        // Every categorised message of the run is cached and processed.
        for (const Email& email : rig.state().mail()->emails()) {
            QVERIFY(rig.state().mail()->categorizedEmails().contains(email.key()));
            QVERIFY(rig.state().mail()->processedEmailIds().contains(email.id));
        }
        if (ending == ManualSyncRun::Ending::completed && script.contains(u"error"_s)) {
            QCOMPARE(log.messagesStartingWith(u"Error processing account"_s).size(), 1);
            QCOMPARE(log.messagesStartingWith(u"Skipping account"_s).size(), 1);
        }
    }

    void everyAccountFetchesTheWindowChosenAtTheStart()
    {
        Rig rig({});
        const QDateTime start = rig.state().selection()->startDate();
        rig.runToEnd();
        QCOMPARE(rig.pipeline.windowStarts, (QList<QDateTime>{start, start, start}));
    }

    // Each account fetches the window given for it, whatever the selection's
    // window says; accounts without one are left out.
    void accountsFetchTheirOwnWindows_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("windowed");
        QTest::addColumn<QStringList>("ran");

        QTest::addRow("every account with one")
            << QString() << QStringList{u"C"_s, u"A"_s} << QStringList{u"A"_s, u"C"_s};
        QTest::addRow("the selected account with one") << u"B"_s << QStringList{u"A"_s, u"B"_s} << QStringList{u"B"_s};
        QTest::addRow("the selected account without one") << u"B"_s << QStringList{u"A"_s} << QStringList();
        QTest::addRow("none with one") << QString() << QStringList() << QStringList();
    }

    void accountsFetchTheirOwnWindows()
    {
        QFETCH(QString, selected);
        QFETCH(QStringList, windowed);
        QFETCH(QStringList, ran);
        Rig rig({});
        AccountsState& accounts = *rig.state().accounts();
        if (!selected.isEmpty())
            accounts.setCurrentAccount(accounts.accounts().at(accounts.indexOf(AccountsRig::account(selected).id)));
        ManualSyncRun::FetchWindows windows;
        // Weeks apart, so that each account's window is its own.
        for (const QString& letter : windowed) {
            const int weeks = letter.at(0).unicode() - u'A' + 1;
            windows.insert(AccountsRig::account(letter).id,
                           {AccountsRig::start.addDays(-7 * weeks - 7), AccountsRig::start.addDays(-7 * weeks)});
        }

        QSignalSpy finished(&rig.run, &ManualSyncRun::finished);
        QCOMPARE(rig.run.start(windows), !ran.isEmpty());
        if (!ran.isEmpty())
            QVERIFY(hasEnded(finished, 1));
        QCOMPARE(rig.pipeline.ran, ran);
        QList<QDateTime> starts;
        QList<QDateTime> ends;
        for (const QString& letter : ran) {
            starts.append(windows.value(AccountsRig::account(letter).id).start);
            ends.append(windows.value(AccountsRig::account(letter).id).end);
        }
        QCOMPARE(rig.pipeline.windowStarts, starts);
        QCOMPARE(rig.pipeline.windowEnds, ends);
    }

    void theSelectedAccountRunsAlone()
    {
        Rig rig({});
        rig.state().accounts()->setCurrentAccount(rig.state().accounts()->accounts().at(1));
        rig.runToEnd();
        QCOMPARE(rig.pipeline.ran, QStringList{u"B"_s});
    }

    void aSecondRunIsRefusedWhileOneLives()
    {
        Rig rig({{u"A"_s, u"hold"_s}});
        QSignalSpy finished(&rig.run, &ManualSyncRun::finished);
        QVERIFY(rig.run.start());
        QTRY_COMPARE(rig.pipeline.ran.size(), 1);
        // The pipeline is idle between two passes; the run is still alive.
        rig.pipeline.m_busy = false;
        QVERIFY(!rig.run.start());
        rig.run.cancel(false);
        QVERIFY(hasEnded(finished, 1));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(rig.pipeline.ran, QStringList{u"A"_s});
        QVERIFY(rig.run.start());
        QTRY_COMPARE(rig.pipeline.ran.size(), 2);
        rig.run.cancel(false);
        QVERIFY(hasEnded(finished, 2));
    }

    // A restore holds the runs: the one in progress is cancelled, keeping
    // what it finished, and none starts until the hold ends.
    void holdingCancelsTheRunAndRefusesNewOnes()
    {
        Rig rig({{u"A"_s, u"hold"_s}});
        QSignalSpy finished(&rig.run, &ManualSyncRun::finished);
        QSignalSpy held(&rig.run, &ManualSyncRun::isHeldChanged);
        QVERIFY(rig.run.start());
        QTRY_COMPARE(rig.pipeline.ran.size(), 1);

        rig.run.setHeld(true);
        QVERIFY(rig.run.isHeld());
        QVERIFY(hasEnded(finished, 1));
        QCOMPARE(finished.constFirst().constFirst().value<ManualSyncRun::Ending>(), ManualSyncRun::Ending::cancelled);
        QVERIFY(!rig.run.isRunning());
        QVERIFY(!rig.run.start());
        QCOMPARE(rig.pipeline.ran.size(), 1);

        rig.run.setHeld(false);
        QCOMPARE(held.size(), 2);
        // Nor while a restore that ends the program keeps every writing run stopped.
        WritingRuns& writers = rig.state().processing()->writingRuns();
        writers.hold();
        QVERIFY(!rig.run.start());
        writers.release();
        QVERIFY(rig.run.start());
        QTRY_COMPARE(rig.pipeline.ran.size(), 2);
        rig.run.cancel(false);
        QVERIFY(hasEnded(finished, 2));
    }

    // The first account of a run that must sign in again is asked for; every
    // such account is marked until a pass of it succeeds.
    void accountsThatMustSignInAreMarkedUntilTheyWork()
    {
        Rig rig({{u"A"_s, u"auth"_s}, {u"C"_s, u"auth"_s}});
        ProcessingState& processing = *rig.state().processing();
        QCOMPARE(rig.runToEnd().first, ManualSyncRun::Ending::completed);
        QCOMPARE(rig.pipeline.ran, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
        QCOMPARE(processing.pendingReauthAccount().value_or(EmailAccount()).id, sampleAccountId(u"A"_s));
        QCOMPARE(processing.accountsNeedingSignIn(), (QSet<QUuid>{sampleAccountId(u"A"_s), sampleAccountId(u"C"_s)}));

        processing.setPendingReauthAccount(std::nullopt);
        rig.pipeline.setStep(u"A"_s, u"ok"_s);
        rig.runToEnd();
        // A user who asks for a sync hears of a sign-in still refused.
        QCOMPARE(processing.pendingReauthAccount().value_or(EmailAccount()).id, sampleAccountId(u"C"_s));
        QCOMPARE(processing.accountsNeedingSignIn(), QSet<QUuid>{sampleAccountId(u"C"_s)});
    }

    // Through the providers: a Gmail account whose refresh token was revoked
    // is asked to sign in again, and the Office 365 account after it, whose
    // still valid token Graph refuses once, renews it and is synced.
    void aRefusedSignInStopsOnlyItsAccount()
    {
        ProviderRig rig;
        MailServiceRig& providers = rig.base.provider;
        EmailAccount gmail = providers.gmailAccount();
        gmail.refreshToken = u"refresh-revoked"_s;
        const EmailAccount office = providers.office365Account();
        rig.base.state().accounts()->setAccounts({gmail, office});
        rig.base.db().setActiveAccountIds({gmail.id, office.id});
        const QDateTime received = rig.base.now().addSecs(-3600);
        providers.gmail.addMessage(FakeGmailServer::message(u"g1"_s, received.toMSecsSinceEpoch(), {u"INBOX"_s}));
        providers.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"o1"_s, received.toString(Qt::ISODate)));
        providers.gmail.setAcceptedToken(u"access-2"_s);
        providers.graph.setAcceptedToken(u"access-2"_s);
        providers.identity.setRefreshAnswer(u"refresh-revoked"_s, FakeIdentityServer::oauthError("invalid_grant"));
        QSignalSpy finished(&rig.run, &ManualSyncRun::finished);

        QVERIFY(rig.run.start());
        QVERIFY(hasEnded(finished, 1, 30000));

        QCOMPARE(finished.constFirst().at(0).value<ManualSyncRun::Ending>(), ManualSyncRun::Ending::completed);
        ProcessingState& processing = *rig.base.state().processing();
        QCOMPARE(processing.pendingReauthAccount().value_or(EmailAccount()).id, gmail.id);
        QCOMPARE(processing.accountsNeedingSignIn(), QSet<QUuid>{gmail.id});
        QCOMPARE(ids(rig.base.state().mail()->emails()), QStringList{u"o1"_s});
        QCOMPARE(rig.base.state().accounts()->accounts().at(1).accessToken, u"access-2"_s);
    }

    // Through the providers, the prompt says why it asks: a sign-in the
    // identity service withdrew has ended; a mailbox that refuses the
    // permission probe with the renewed token lacks a permission.
    void theSignInPromptSaysWhy_data()
    {
        QTest::addColumn<bool>("probeRefused");
        QTest::addColumn<ReauthReason>("reason");
        QTest::addRow("revoked refresh token") << false << ReauthReason::signInEnded;
        QTest::addRow("permission missing") << true << ReauthReason::missingPermissions;
    }

    void theSignInPromptSaysWhy()
    {
        QFETCH(bool, probeRefused);
        ProviderRig rig;
        MailServiceRig& providers = rig.base.provider;
        EmailAccount office = providers.office365Account();
        if (probeRefused) {
            for (const int occurrence : {1, 2})
                providers.graph.failRequest(
                    FakeGraphServer::masterCategoriesPathPattern.toString(), occurrence,
                    FakeGraphServer::error(403, u"ErrorAccessDenied"_s, u"Access is denied."_s));
        } else {
            // Graph refuses the token held, and its renewal is refused.
            providers.graph.setAcceptedToken(u"access-2"_s);
            office.refreshToken = u"refresh-revoked"_s;
            providers.identity.setRefreshAnswer(u"refresh-revoked"_s, FakeIdentityServer::oauthError("invalid_grant"));
        }
        rig.base.state().accounts()->setAccounts({office});
        rig.base.db().setActiveAccountIds({office.id});
        QSignalSpy finished(&rig.run, &ManualSyncRun::finished);

        QVERIFY(rig.run.start());
        QVERIFY(hasEnded(finished, 1, 30000));

        const ProcessingState& processing = *rig.base.state().processing();
        QCOMPARE(processing.pendingReauthAccount().value_or(EmailAccount()).id, office.id);
        QTEST(processing.pendingReauthReason(), "reason");
    }

    // The program stays open past midnight: the next day's sync reaches the
    // new day's mail, unless the user set the dates.
    void aSyncTheNextDayReachesItsMail_data()
    {
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<QStringList>("stored");
        QTest::addRow("the program's window") << false << QStringList{u"g1"_s, u"g2"_s};
        QTest::addRow("the user's range") << true << QStringList{u"g1"_s};
    }

    void aSyncTheNextDayReachesItsMail()
    {
        QFETCH(bool, byHand);
        QFETCH(QStringList, stored);
        ProviderRig rig;
        MailServiceRig& providers = rig.base.provider;
        const EmailAccount gmail = providers.gmailAccount();
        rig.base.state().accounts()->setAccounts({gmail});
        rig.base.db().setActiveAccountIds({gmail.id});
        SelectionState& selection = *rig.base.state().selection();
        const QDateTime userEnd = selection.endDate();
        if (byHand)
            selection.setFetchWindow(selection.startDate(), userEnd, true);
        const auto arrive = [&](const QString& id) {
            const QDateTime received = rig.base.now().addSecs(-60);
            providers.gmail.addMessage(FakeGmailServer::message(id, received.toMSecsSinceEpoch(), {u"INBOX"_s}));
        };
        QSignalSpy finished(&rig.run, &ManualSyncRun::finished);
        arrive(u"g1"_s);
        QVERIFY(rig.run.start());
        QVERIFY(hasEnded(finished, 1, 30000));

        rig.base.program.clock.advance(24 * 3600);
        arrive(u"g2"_s);
        QVERIFY(rig.run.start());
        QVERIFY(hasEnded(finished, 2, 30000));

        QStringList kept = ids(rig.base.state().mail()->emails());
        kept.sort();
        QCOMPARE(kept, stored);
        QCOMPARE(selection.endDate() > rig.base.now().addDays(-1), !byHand);
    }

    void aFailingLastAccountClearsTheBusyFlag()
    {
        Rig rig({{u"C"_s, u"error"_s}});
        rig.runToEnd();
        QVERIFY(!rig.pipeline.m_busy);
        QVERIFY(!rig.run.isRunning());
    }

    void aConfigurationFailureIsShownOnce()
    {
        Rig rig({});
        rig.providerFails = true;
        LogCapture log;
        const auto [ending, message] = rig.runToEnd();
        QCOMPARE(ending, ManualSyncRun::Ending::completed);
        QCOMPARE(message, u"No Gemini key"_s);
        QVERIFY(rig.pipeline.ran.isEmpty());
        QCOMPARE(log.messagesStartingWith(u"Skipping account"_s).size(), 3);
    }

    void saveProgressKeepsTheListNewestFirst()
    {
        Rig rig({{u"A"_s, u"hold"_s}});
        Email older = ScriptedPipeline::messageOf(u"C"_s, 5);
        Email newer = ScriptedPipeline::messageOf(u"B"_s, 0);
        rig.state().mail()->setEmails({older, newer});
        rig.runToEnd([&] {
            QTRY_COMPARE(rig.pipeline.ran.size(), 1);
            rig.run.cancel(true);
        });
        QCOMPARE(ids(rig.state().mail()->emails()), (QStringList{u"m-B"_s, u"m-A"_s, u"m-C"_s}));
    }

    void theMessageCallbackSkipsExcludedAndReplacesKnownMessages()
    {
        Rig rig({});
        MailState& mail = *rig.state().mail();
        Email known = ScriptedPipeline::messageOf(u"A"_s);
        known.category = u"Old"_s;
        mail.setEmails({known});
        mail.setProcessedEmailIds({known.id});
        mail.setTemporarilyExcludedEmailIds({ScriptedPipeline::messageOf(u"B"_s).key()});
        rig.state().accounts()->setCurrentAccount(rig.state().accounts()->accounts().at(0));
        QSignalSpy finished(&rig.run, &ManualSyncRun::finished);
        rig.run.start();
        // Before the reload: one row, replaced in place.
        QTRY_COMPARE(mail.categorizedEmails().value(known.key()).category, std::optional(u"Work"_s));
        QVERIFY(hasEnded(finished, 1));
        QCOMPARE(ids(mail.emails()), QStringList{u"m-A"_s});
        QVERIFY(mail.temporarilyExcludedEmailIds().isEmpty());
    }

    // The program's own run over the fakes: the reload after a run caches
    // every loaded message, and one whose model call failed is not done.
    void aFailedModelCallIsAskedAgainByTheNextRun()
    {
        TestAppContext app;
        AppState& state = app.context().appState();
        const EmailAccount account = connectGmail(app);
        app.ollama.setModels({{state.preferences()->ollamaModel(), 1}});
        app.ollama.setGenerateReply(u"Bills"_s);
        app.ollama.enqueueGenerate(FakeResponse::json(R"({"error":"model crashed"})", 500));
        ManualSyncRun& run = app.context().manualSyncRun();
        QSignalSpy finished(&run, &ManualSyncRun::finished);
        const QDateTime windowStart = state.selection()->startDate();
        const EmailKey key{u"g1"_s, account.id};

        QVERIFY(run.start());
        QVERIFY(hasEnded(finished, 1, 20000));
        QCOMPARE(state.mail()->emails().size(), 1);
        QCOMPARE(state.mail()->emails().first().category, std::nullopt);
        QVERIFY(state.mail()->categorizedEmails().contains(key));
        // The status bar tells of it until a run has every message categorised.
        QCOMPARE(state.processing()->modelProblem(), u"The model left 1 email uncategorized in the last sync"_s);
        QVERIFY(state.processing()->accountsFailingSync().isEmpty());

        // The user runs the same window again.
        state.selection()->setStartDate(windowStart);
        QVERIFY(run.start());
        QVERIFY(hasEnded(finished, 2, 20000));
        QCOMPARE(app.ollama.generateRequests().size(), 2);
        QCOMPARE(state.processing()->modelProblem(), std::nullopt);
        QCOMPARE(state.mail()->emails().first().category, u"Bills"_s);
        QCOMPARE(state.mail()->categorizedEmails().value(key).category, u"Bills"_s);
        QCOMPARE(app.context()
                     .databaseService()
                     .fetchEmails(account.id, windowStart, TestAppContext::start)
                     .first()
                     .category,
                 u"Bills"_s);
    }

    // The model server down: the run reports it, not the account, until a
    // run reaches the model again.
    void anUnreachableModelIsReportedUntilItAnswers()
    {
        TestAppContext app;
        AppState& state = app.context().appState();
        connectGmail(app);
        app.ollama.enqueueTags(FakeResponse{503, {}, "Service Unavailable"});
        ManualSyncRun& run = app.context().manualSyncRun();
        QSignalSpy finished(&run, &ManualSyncRun::finished);

        QVERIFY(run.start());
        QVERIFY(hasEnded(finished, 1, 20000));
        QVERIFY(app.ollama.generateRequests().isEmpty());
        const std::optional<QString> problem = state.processing()->modelProblem();
        QVERIFY(problem && problem->endsWith(u" is not available. Please check your configuration and try again."_s));
        QVERIFY(state.processing()->accountsFailingSync().isEmpty());

        app.ollama.setModels({{state.preferences()->ollamaModel(), 1}});
        QVERIFY(run.start());
        QVERIFY(hasEnded(finished, 2, 20000));
        QCOMPARE(state.processing()->modelProblem(), std::nullopt);
    }

    void aThrottledListingIsWaitedOut_data()
    {
        QTest::addColumn<bool>("gmail");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("waitMs");
        QTest::addRow("Graph throttles the listing") << false << 429 << QByteArray("2") << 2000;
        QTest::addRow("Gmail's listing fails for the moment") << true << 503 << QByteArray() << 1000;
    }

    // The program's own run over the fakes: one throttled or failing answer
    // to the inbox listing is waited out and asked again, and the sync
    // succeeds.
    void aThrottledListingIsWaitedOut()
    {
        QFETCH(bool, gmail);
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, waitMs);
        TestAppContext app;
        AppState& state = app.context().appState();
        const EmailAccount account = gmail ? connectGmail(app) : connectOffice365(app);
        app.ollama.setModels({{state.preferences()->ollamaModel(), 1}});
        app.ollama.setGenerateReply(u"Bills"_s);
        const FakeResponse answer = unavailable(gmail, status, retryAfter);
        if (gmail)
            app.gmail.failRequest(FakeGmailServer::messagesPath.toString(), 1, answer);
        else
            app.graph.failRequest(FakeGraphServer::inboxPathPattern.toString(), 1, answer);
        ManualSyncRun& run = app.context().manualSyncRun();
        QSignalSpy finished(&run, &ManualSyncRun::finished);
        QElapsedTimer elapsed;
        elapsed.start();

        QVERIFY(run.start());
        QVERIFY(hasEnded(finished, 1, 30000));
        QCOMPARE(finished.constFirst().at(0).value<ManualSyncRun::Ending>(), ManualSyncRun::Ending::completed);
        QVERIFY2(elapsed.elapsed() >= waitMs, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(gmail ? app.gmail.listRequests().size() : app.graph.inboxRequests().size(), 2);
        QVERIFY(state.processing()->accountsFailingSync().isEmpty());
        QCOMPARE(state.mail()->emails().size(), 1);
        QCOMPARE(state.mail()->emails().constFirst().providerAccountId, account.id);
        QCOMPARE(state.mail()->emails().constFirst().category, u"Bills"_s);
    }

    // Cancelling the run while it waits out a throttled listing ends the
    // wait at once: nothing more is sent, and the account is not marked.
    void aCancelEndsTheWaitOfAThrottledListing()
    {
        TestAppContext app;
        AppState& state = app.context().appState();
        connectOffice365(app);
        app.graph.failRequest(FakeGraphServer::inboxPathPattern.toString(), 1, unavailable(false, 429, "300"));
        ManualSyncRun& run = app.context().manualSyncRun();
        QSignalSpy finished(&run, &ManualSyncRun::finished);
        LogCapture log;

        QVERIFY(run.start());
        QTRY_COMPARE_WITH_TIMEOUT(log.messagesStartingWith(u"Rate limited (429), retry 1/3 after 300s"_s).size(), 1,
                                  20000);
        run.cancel(false);
        QVERIFY(hasEnded(finished, 1, 10000));
        QCOMPARE(finished.constFirst().at(0).value<ManualSyncRun::Ending>(), ManualSyncRun::Ending::cancelled);
        QCOMPARE(app.graph.inboxRequests().size(), 1);
        QVERIFY(state.processing()->accountsFailingSync().isEmpty());
    }

    void aQuitEndsTheRunAsACancel_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addRow("listing") << u"listing"_s;
        QTest::addRow("model call") << u"model call"_s;
        QTest::addRow("write-back") << u"write-back"_s;
    }

    // The program ends while the run's listing, model call or write-back is
    // held open: the run ends as a cancel ends it, nothing it cut off is
    // logged as an error or marks the account, and no further request
    // starts.
    void aQuitEndsTheRunAsACancel()
    {
        QFETCH(QString, held);
        TestAppContext app;
        AppState& state = app.context().appState();
        connectGmail(app);
        app.ollama.setModels({{state.preferences()->ollamaModel(), 1}});
        app.ollama.setGenerateReply(u"Bills"_s);
        const QString listing = FakeGmailServer::messagesPath.toString();
        const QString modify = u"/gmail/v1/users/me/messages/g1/modify"_s;
        if (held == u"model call")
            app.ollama.holdGenerate();
        else if (held == u"listing")
            app.gmail.http().hold("GET", listing);
        else
            app.gmail.http().hold("POST", modify);
        ManualSyncRun& run = app.context().manualSyncRun();
        QSignalSpy finished(&run, &ManualSyncRun::finished);
        LogCapture log;

        QVERIFY(run.start());
        if (held == u"model call")
            QTRY_COMPARE_WITH_TIMEOUT(app.ollama.generateRequests().size(), 1, 60000);
        else if (held == u"listing")
            QTRY_COMPARE_WITH_TIMEOUT(app.gmail.listRequests().size(), 1, 60000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(app.gmail.http().requests("POST", modify).size(), 1, 60000);
        const qsizetype gmailRequests = app.gmail.http().requests().size();
        QVERIFY(PendingWork::finishAll());
        QVERIFY(hasEnded(finished, 1, 30000));
        if (held == u"model call")
            app.ollama.releaseGenerate();
        else if (held == u"listing")
            app.gmail.http().release("GET", listing);
        else
            app.gmail.http().release("POST", modify);

        QCOMPARE(finished.constFirst().at(0).value<ManualSyncRun::Ending>(), ManualSyncRun::Ending::cancelled);
        QCOMPARE(log.failures(), QStringList());
        QCOMPARE(log.messagesStartingWith(u"Processing stopped"_s),
                 QStringList{u"Processing stopped: the program is ending"_s});
        QVERIFY(log.messagesStartingWith(u"Processing cancelled by user"_s).isEmpty());
        QCOMPARE(app.ollama.generateRequests().size(), held == u"listing" ? 0 : 1);
        QCOMPARE(app.gmail.http().requests().size(), gmailRequests);
        QVERIFY(state.processing()->accountsFailingSync().isEmpty());
        QCOMPARE(state.processing()->modelProblem(), std::nullopt);
    }

    // An account whose pass failed for another reason than its sign-in is
    // marked for the status bar until a pass of it succeeds; a run that ends
    // at once marks nothing.
    void accountsThatFailAreMarkedUntilTheyWork()
    {
        Rig rig({{u"A"_s, u"error"_s}, {u"C"_s, u"auth"_s}});
        ProcessingState& processing = *rig.state().processing();
        QCOMPARE(rig.runToEnd().first, ManualSyncRun::Ending::completed);
        QCOMPARE(processing.accountsFailingSync(), QSet<QUuid>{sampleAccountId(u"A"_s)});
        QCOMPARE(processing.accountsNeedingSignIn(), QSet<QUuid>{sampleAccountId(u"C"_s)});

        rig.pipeline.setStep(u"A"_s, u"network"_s);
        QCOMPARE(rig.runToEnd().first, ManualSyncRun::Ending::networkLost);
        QCOMPARE(processing.accountsFailingSync(), QSet<QUuid>{sampleAccountId(u"A"_s)});

        rig.pipeline.setStep(u"A"_s, u"ok"_s);
        rig.runToEnd();
        QVERIFY(processing.accountsFailingSync().isEmpty());
    }

    void aMessageThatCannotBeDownloadedIsToldOfAndNotAskedForAgain_data()
    {
        QTest::addColumn<bool>("gmail");
        QTest::addRow("Gmail") << true;
        QTest::addRow("Office 365") << false;
    }

    // The program's own run over the fakes: a message too large to download
    // is left out and told of in the status bar, and a second run of the
    // same window does not ask for it again while it is unchanged.
    void aMessageThatCannotBeDownloadedIsToldOfAndNotAskedForAgain()
    {
        QFETCH(bool, gmail);
        TestAppContext app;
        AppState& state = app.context().appState();
        gmail ? connectGmail(app) : connectOffice365(app);
        const QDateTime received = TestAppContext::start.addSecs(-1800);
        if (gmail) {
            QJsonObject huge = FakeGmailServer::oversizedMessage(u"huge"_s, received.toMSecsSinceEpoch());
            huge.insert(u"historyId"_s, u"41"_s);
            app.gmail.addMessage(huge);
        } else {
            QJsonObject huge = FakeGraphServer::oversizedMessage(u"huge"_s, received.toString(Qt::ISODate));
            huge.insert(u"changeKey"_s, u"CQAAABYAAAC"_s);
            app.graph.addInboxMessage(u"me"_s, huge);
        }
        const auto downloads = [&] { return gmail ? app.gmail.fullReads(u"huge"_s) : app.graph.bodiesSent(u"huge"_s); };
        app.ollama.setModels({{state.preferences()->ollamaModel(), 1}});
        app.ollama.setGenerateReply(u"Bills"_s);
        ManualSyncRun& run = app.context().manualSyncRun();
        QSignalSpy finished(&run, &ManualSyncRun::finished);
        const QDateTime windowStart = state.selection()->startDate();
        ProcessingState& processing = *state.processing();

        QVERIFY(run.start());
        QVERIFY(hasEnded(finished, 1));
        QCOMPARE(finished.constFirst().at(0).value<ManualSyncRun::Ending>(), ManualSyncRun::Ending::completed);
        QCOMPARE(state.mail()->emails().size(), 1);
        QCOMPARE(processing.undownloadableEmailsText(), u"1 email could not be downloaded"_s);
        QVERIFY(processing.accountsFailingSync().isEmpty());
        const qsizetype asked = downloads();
        QVERIFY(asked > 0);

        state.selection()->setStartDate(windowStart);
        QVERIFY(run.start());
        QVERIFY(hasEnded(finished, 2));
        QCOMPARE(downloads(), asked);
        QCOMPARE(processing.undownloadableEmailCount(), 1);
        QCOMPARE(state.mail()->emails().size(), 1);
    }
};

QM_TEST_MAIN(TestManualSyncRun)

} // namespace tst_manualsyncrun
#include "tst_manualsyncrun.moc"
