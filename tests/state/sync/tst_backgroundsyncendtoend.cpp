#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/FakeGmailHistory.h"
#include "fakes/SteppingSleeper.h"
#include "state/BackgroundRig.h"

#include "services/backup/BackupManager.h"
#include "services/store/AccountDataReassociation.h"
#include "state/backups/BackupService.h"
#include "state/data/DataExportService.h"

#include "core/UuidText.h"
#include "platform/PendingWork.h"
#include "platform/SettingsStore.h"
#include "services/mail/RateLimitRetry.h"
#include "services/mail/graph/CategoryColorPresets.h"
#include "services/store/PendingWriteBackStore.h"
#include "services/sync/BackgroundSyncService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/sync/BackgroundSyncEngine.h"
#include "state/sync/EmailProcessor.h"
#include "state/sync/SyncSkipInfo.h"
#include "state/tasks/TaskState.h"

#include <QSignalSpy>

namespace tst_backgroundsyncendtoend {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The real engine over the provider fakes, the store file and the state.
struct EngineRig
{
    EngineRig()
        : engine(BackgroundSyncConfig(),
                 BackgroundSyncService::Services{rig.provider.service, rig.provider.keys, rig.provider.http,
                                                 engineSettings, rig.network},
                 options())
        , taskAccess{[](const EmailKey&) { return std::optional<EmailTask>(); },
                     [this](const EmailKey& key) { rig.taskService.deleteTaskForEmail(key, *rig.state().tasks()); }}
        , adapter(engine, rig.db(), taskAccess, [this] { return rig.state().mail()->loadEmailsFromDatabase(true); })
    {
        rig.engineOverride = &adapter;
    }

    BackgroundSyncService::Options options()
    {
        BackgroundSyncService::Options options;
        options.clock = rig.provider.clock.clock();
        options.timeZone = QTimeZone::utc();
        // As long as any request here: on a loaded machine the local model's
        // answer may take longer than the program's few seconds, and a pass
        // that finds no model skips every account.
        options.healthCheckTimeout = std::chrono::minutes(1);
        options.machineRoot = rig.machine.root();
        options.userCategories = [this] { return rig.state().preferences()->categories(); };
        return options;
    }

    void connect(const EmailAccount& account)
    {
        rig.state().accounts()->setAccounts({account});
        rig.db().setActiveAccountIds({account.id});
    }

    void addGmailMessage(const QString& id, int hoursAgo, quint64 historyId)
    {
        QJsonObject message = FakeGmailServer::message(
            id, MailServiceRig::start.addSecs(-3600 * hoursAgo).toMSecsSinceEpoch(), {u"INBOX"_s});
        message.insert(u"historyId"_s, QString::number(historyId));
        rig.provider.gmail.addMessage(message);
    }

    void incrementalPass() { waitForTask(rig.passes->performIncrementalSync(), std::chrono::seconds(60)); }

    BackgroundRig rig;
    FakeGmailHistory history{rig.provider.gmail};
    SettingsStore engineSettings;
    BackgroundSyncService engine;
    SyncTaskAccess taskAccess;
    BackgroundSyncEngine adapter;
};

} // namespace

class TestBackgroundSyncEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void incrementalPassBringsMailInAndCategorisesIt();
    void aRefusedSignInIsAskedForOnceAndShown();
    void aFailingAccountIsShownUntilItSyncs();
    void aBusyMachineHoldsAnAddedAccountsImportAndSaysSo();
    void aRestoreDuringAHeldWriteBackLosesNoCategory();
    void anotherClientReplacesOurCategory_data();
    void anotherClientReplacesOurCategory();
    void officeBackgroundPassWritesEachDecisionInOneRequest();
    void aQuitEndsThePassItCutsOff_data();
    void aQuitEndsThePassItCutsOff();
    void aRestoreEndsTheRateLimitWaitsOfThePassesItStops_data();
    void aRestoreEndsTheRateLimitWaitsOfThePassesItStops();
    void anotherClientsCategoryOutlivesEveryWrite_data();
    void anotherClientsCategoryOutlivesEveryWrite();
    void passesOverAnAgreeingMailboxWriteNothing_data();
    void passesOverAnAgreeingMailboxWriteNothing();
    void aMasterCategoryDeletedInOutlookIsMadeAgain();
    void aCategoryDeletedHereAndInTheMailboxStaysDeleted_data();
    void aCategoryDeletedHereAndInTheMailboxStaysDeleted();
    void aRefusedWriteHoldsUpOnlyWhatItConcerns_data();
    void aRefusedWriteHoldsUpOnlyWhatItConcerns();
    void aLabelDeletedInGmailIsGivenBackToItsMessages_data();
    void aLabelDeletedInGmailIsGivenBackToItsMessages();
    void aLabelRenamedInGmailIsGivenBackByThePassThatSeesIt_data();
    void aLabelRenamedInGmailIsGivenBackByThePassThatSeesIt();
};

// One incremental pass from the engine's fetch to the written-back
// categories and the history import's first step.
void TestBackgroundSyncEndToEnd::incrementalPassBringsMailInAndCategorisesIt()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    BackgroundSyncService& engine = t.engine;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    for (int index = 1; index <= 2; ++index)
        t.addGmailMessage(u"g%1"_s.arg(index), index, 100 + index);

    t.incrementalPass();

    MailState& mail = *rig.state().mail();
    QCOMPARE(mail.emails().size(), 2);
    for (const QString& id : {u"g1"_s, u"g2"_s}) {
        QCOMPARE(rig.stored(id, account.id)->category, u"News"_s);
        QCOMPARE(rig.provider.gmail.http().requests("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id)).size(),
                 1);
    }
    ProcessingState& processing = *rig.state().processing();
    QCOMPARE(processing.backgroundSyncStatus(), QString());
    QCOMPARE(processing.backgroundSyncProgress(), std::nullopt);
    QCOMPARE(processing.lastSyncSkipInfo(), std::nullopt);
    QCOMPARE(processing.lastBackgroundSync(), rig.now());
    QVERIFY(rig.log.contains(u"general"_s, u"Background sync complete: refreshed UI with 2 new emails"_s));
    // The history import served the account once.
    QVERIFY(rig.state().preferences()->importProgress().contains(account.id));
    QCOMPARE(engine.ollamaBaseURL(), rig.ollama.baseURL());
}

// A Gmail sign-in refused by the provider and by the identity platform (the
// refresh token revoked): the background pass asks the user to sign in again
// once, not at every pass, and the account is marked for the status bar
// until it works again.
void TestBackgroundSyncEndToEnd::aRefusedSignInIsAskedForOnceAndShown()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    t.addGmailMessage(u"g1"_s, 1, 101);
    t.history.addRecord(101, {});
    ProcessingState& processing = *rig.state().processing();
    t.incrementalPass();
    QCOMPARE(rig.state().mail()->emails().size(), 1);
    QVERIFY(!processing.pendingReauthAccount());

    rig.provider.gmail.setAcceptedToken(u"access-9"_s);
    rig.provider.identity.setRefreshAnswer(FakeIdentityServer::oauthError("invalid_grant"));
    t.incrementalPass();

    QCOMPARE(processing.pendingReauthAccount().value_or(EmailAccount()).id, account.id);
    QCOMPARE(processing.accountsNeedingSignIn(), QSet<QUuid>{account.id});

    // The user dismisses the prompt; the next passes fail alike.
    processing.setPendingReauthAccount(std::nullopt);
    for (int pass = 0; pass < 2; ++pass) {
        rig.provider.clock.advance(300);
        t.incrementalPass();
    }
    QVERIFY(!processing.pendingReauthAccount());
    QCOMPARE(processing.accountsNeedingSignIn(), QSet<QUuid>{account.id});

    // Signed in again: the account works and is no longer marked.
    rig.provider.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-9"_s, std::nullopt, 3600)));
    rig.provider.clock.advance(300);
    t.incrementalPass();
    QVERIFY(processing.accountsNeedingSignIn().isEmpty());
    QVERIFY(!processing.pendingReauthAccount());
}

// Gmail failing for a pass with a server error: the account is marked for
// the status bar until a pass of it works, and no sign-in is asked for.
void TestBackgroundSyncEndToEnd::aFailingAccountIsShownUntilItSyncs()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    t.addGmailMessage(u"g1"_s, 1, 101);
    t.history.addRecord(101, {});
    ProcessingState& processing = *rig.state().processing();
    t.incrementalPass();
    QVERIFY(processing.accountsFailingSync().isEmpty());

    // The history and the date-window fallback's listing both fail, through
    // their retries.
    const FakeResponse failing{500, {}, "Backend Error"};
    rig.provider.gmail.failRequest(u"/gmail/v1/users/me/history"_s, 1, failing, "GET",
                                   1 + RateLimitRetry::batchMaxRetries);
    rig.provider.gmail.failRequest(u"/gmail/v1/users/me/messages"_s, 1, failing, "GET",
                                   1 + RateLimitRetry::batchMaxRetries);
    rig.provider.clock.advance(300);
    t.incrementalPass();
    QCOMPARE(processing.accountsFailingSync(), QSet<QUuid>{account.id});
    QVERIFY(processing.accountsNeedingSignIn().isEmpty());
    QVERIFY(!processing.pendingReauthAccount());

    rig.provider.clock.advance(300);
    t.incrementalPass();
    QVERIFY(processing.accountsFailingSync().isEmpty());
}

namespace {

// The processor's tick counters, moving on as a machine at a given load
// runs: each run adds a thousand ticks, `percent` of them busy.
struct ProcessorLoad
{
    void run(MachineStateTree& machine, int percent)
    {
        busy += quint64(10 * percent);
        idle += quint64(10 * (100 - percent));
        machine.setCpuTicks(busy, 0, idle);
    }

    quint64 busy = 1500;
    quint64 idle = 100000;
};

} // namespace

// An account added while the machine is too busy: the engine's gate leaves
// every account out, and the history import with them, which the import's
// status says instead of a count that does not move. As soon as a pass gets
// to work on any account, even one whose gate closes again before the added
// account's turn, the import goes on and the words go.
void TestBackgroundSyncEndToEnd::aBusyMachineHoldsAnAddedAccountsImportAndSaysSo()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const QTimeZone utc = QTimeZone::utc();
    const EmailAccount office = rig.provider.office365Account();
    const EmailAccount gmail = rig.provider.gmailAccount();
    rig.state().accounts()->setAccounts({office, gmail});
    rig.db().setActiveAccountIds({office.id, gmail.id});
    Preferences& preferences = *rig.state().preferences();
    ImportProgress done = ImportProgress::fresh(office.id, rig.now(), utc);
    done.recordImport(done.importFromDate, rig.now(), utc);
    preferences.updateImportProgress(done);
    // Added later: a sync brought in today's mail only.
    ImportProgress added = ImportProgress::fresh(gmail.id, rig.now(), utc);
    added.recordImport(rig.now().addDays(-1), rig.now(), utc);
    preferences.updateImportProgress(added);
    QCOMPARE(added.remainingDays(utc), 6);

    ProcessingState& processing = *rig.state().processing();
    ProcessorLoad load;
    load.run(rig.machine, 95);
    rig.provider.clock.advance(300);
    t.incrementalPass();

    QCOMPARE(processing.lastSyncSkipInfo(), (SyncSkipInfo{2, 2, SkipReason::cpuHigh}));
    QCOMPARE(processing.importHeldBy(), SkipReason::cpuHigh);
    QCOMPARE(importPausedText(*processing.importHeldBy()), u"Import paused: high CPU usage"_s);
    QVERIFY(rig.log.contains(u"general"_s,
                             u"Auto-progressive import held: every account was skipped (CPU usage too high)"_s));
    QCOMPARE(preferences.importProgress().value(gmail.id), added);
    QVERIFY(rig.provider.gmail.http().requests("GET", u"/gmail/v1/users/me/messages"_s).isEmpty());

    // Still busy after a while: still held, still saying why.
    rig.provider.clock.advance(300);
    rig.program.clock.advance(300);
    load.run(rig.machine, 90);
    t.incrementalPass();
    QCOMPARE(processing.importHeldBy(), SkipReason::cpuHigh);
    QCOMPARE(preferences.importProgress().value(gmail.id), added);

    // Calm for the first account; busy again by the added account's turn.
    bool closeForTheSecond = true;
    QObject::connect(&processing, &ProcessingState::backgroundSyncProgressChanged, &processing, [&] {
        const auto& progress = processing.backgroundSyncProgress();
        if (!progress || progress->currentAccountIndex != 1 || !std::exchange(closeForTheSecond, false))
            return;
        rig.provider.clock.advance(2);
        load.run(rig.machine, 95);
    });
    rig.provider.clock.advance(300);
    rig.program.clock.advance(300);
    load.run(rig.machine, 10);
    t.incrementalPass();

    QVERIFY(!closeForTheSecond);
    QCOMPARE(processing.lastSyncSkipInfo(), (SyncSkipInfo{1, 2, SkipReason::cpuHigh}));
    QCOMPARE(processing.importHeldBy(), std::nullopt);
    QVERIFY(preferences.importProgress().value(gmail.id).isComplete());
}

namespace {

// The backup service over the rig's program, as the backups tab uses it:
// its polls for running syncs and its pause before the restart wait for the
// test, and the quit is counted.
struct RestoreRig
{
    explicit RestoreRig(EngineRig& t)
        : reassociation(t.rig.db(), t.rig.program.clock.clock())
        , exporter(t.rig.state(), reassociation, t.rig.program.removal, t.rig.ollama.baseURL(),
                   t.rig.program.clock.clock())
        , manager(t.rig.program.folder.filePath(u"Backups"_s), t.rig.program.clock.clock())
        , service({t.rig.state(), t.rig.db(), exporter, manager}, options(t))
    {
        t.rig.db().ensureStoreLoaded();
    }

    BackupService::Options options(EngineRig& t)
    {
        BackupService::Options options;
        options.clock = t.rig.program.clock.clock();
        options.sleeper = sleeper.sleeper();
        options.timeZone = QTimeZone::utc();
        options.appVersion = u"1.4.2"_s;
        options.availableSpace = [](const QString&) { return std::optional<qint64>(qint64(1) << 40); };
        options.isSyncing = [&t] { return t.engine.isSyncing(); };
        options.holdSync = [&t](bool held) { t.engine.setPassesHeld(held); };
        options.quit = [this] { ++quits; };
        return options;
    }

    SteppingSleeper sleeper;
    int quits = 0;
    AccountDataReassociation reassociation;
    DataExportService exporter;
    BackupManager manager;
    BackupService service;
};

QCoro::Task<void> startPass(BackgroundSyncPasses& passes, const QString& pass)
{
    if (pass == u"reconciliation")
        return passes.performFullReconciliation();
    if (pass == u"deep sync")
        return passes.performDeepSync();
    return passes.performIncrementalSync();
}

qsizetype lastIndexStartingWith(const QStringList& messages, const QString& prefix)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

// A pass categorises new mail and its write-back is held by Gmail's 429s
// when the user restores a backup made before that mail came. The restore
// stops the pass and waits for it; nothing of it is written after the
// restore, nor does the categorised-mail cache outlive the replaced store:
// started again, the program fetches the message, categorises it afresh
// and writes the category back, so that the store and the mailbox agree.
void TestBackgroundSyncEndToEnd::aRestoreDuringAHeldWriteBackLosesNoCategory()
{
    using namespace std::chrono_literals;
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Bills"_s);
    RestoreRig backups(t);
    const BackupMetadata before = waitForTask(backups.service.createBackup(BackupType::manual, false));

    t.addGmailMessage(u"g1"_s, 1, 101);
    t.history.addRecord(101, {});
    const QString modify = u"/gmail/v1/users/me/messages/g1/modify"_s;
    FakeResponse tooMany = FakeResponse::json(R"({"error":{"code":429}})", 429);
    tooMany.headers.append({QByteArray("Retry-After"), QByteArray("8")});
    rig.provider.gmail.failRequest(modify, 1, tooMany, "POST", 1 + RateLimitRetry::batchMaxRetries);
    rig.provider.gmail.http().hold("POST", modify);
    QCoro::Task<void> pass = rig.passes->performIncrementalSync();
    QTRY_COMPARE_WITH_TIMEOUT(rig.provider.gmail.http().requests("POST", modify).size(), 1, 20000);

    QCoro::Task<void> restoring = backups.service.restoreBackup(before, true, true);
    // The restore waits for the pass it stopped, whose write-back is on its way.
    QTRY_VERIFY_WITH_TIMEOUT(backups.sleeper.pending().contains(5s), 20000);
    QVERIFY(rig.state().processing()->writingRuns().running() > 0);
    rig.provider.gmail.http().release("POST", modify);
    waitForTask(std::move(pass), std::chrono::seconds(60));
    // The write-back's wait after the held answer was cut short by the stop.
    QCOMPARE(rig.provider.sleeper.waits(), (QList<std::chrono::milliseconds>{8s}));
    QCOMPARE(rig.state().processing()->writingRuns().running(), 0);
    QVERIFY(backups.sleeper.release(5s));
    QTRY_VERIFY_WITH_TIMEOUT(backups.sleeper.pending().contains(2s), 30000);
    const qsizetype modifiesAtTheEnd = rig.provider.gmail.http().requests("POST", modify).size();
    QVERIFY(backups.sleeper.release(2s));
    waitForTask(std::move(restoring), std::chrono::seconds(60));
    QCOMPARE(backups.quits, 1);

    // Nothing the stopped pass decided came after the restore.
    const QStringList logged = rig.log.messages();
    const qsizetype completed = lastIndexStartingWith(logged, u"Restore completed successfully: "_s);
    QVERIFY(completed >= 0);
    for (const QString& prefix : {u"Background categorized"_s, u"Background categorization complete"_s,
                                  u"Continuous categorization"_s, u"Starting background categorization"_s})
        QVERIFY2(lastIndexStartingWith(logged, prefix) < completed, qPrintable(prefix));
    QVERIFY(!rig.stored(u"g1"_s, account.id));
    QVERIFY(rig.state().mail()->categorizedEmails().isEmpty());
    rig.state().mail()->flushCaches();
    QCOMPARE(rig.provider.gmail.http().requests("POST", modify).size(), modifiesAtTheEnd);

    // The program starts again over what is on disk, its accounts signed in,
    // and reconciles as it does after a restore.
    rig.state().processing()->writingRuns().release();
    rig.rebuildOperations();
    t.connect(account);
    MailState& mail = *rig.state().mail();
    mail.setEmails({});
    mail.setCategorizedEmails({});
    waitForTask(mail.loadCategorizedEmails());
    waitForTask(mail.loadEmailsFromDatabase(true));
    waitForTask(rig.passes->performFullReconciliation(), std::chrono::seconds(60));
    t.incrementalPass();

    QCOMPARE(rig.stored(u"g1"_s, account.id)->category, u"Bills"_s);
    QStringList names;
    const QStringList ids = rig.provider.gmail.messageLabelIds(u"g1"_s).value_or(QStringList());
    for (const QJsonObject& label : rig.provider.gmail.labels()) {
        if (ids.contains(label.value(u"id").toString()))
            names.append(label.value(u"name").toString());
    }
    QCOMPARE(names, QStringList{u"Quillmarsh-Bills"_s});
}

namespace {

// The program's names on one message of the mailbox, in the mailbox's order.
QStringList namesOnMessage(BackgroundRig& rig, const EmailAccount& account, const QString& id)
{
    if (account.provider == EmailProvider::office365)
        return rig.provider.graph.inboxMessage(u"me"_s, id)->value(u"categories"_s).toVariant().toStringList();
    QStringList names;
    const QStringList ids = rig.provider.gmail.messageLabelIds(id).value_or(QStringList());
    for (const QJsonObject& label : rig.provider.gmail.labels()) {
        if (ids.contains(label.value(u"id").toString()))
            names.append(label.value(u"name").toString());
    }
    return names;
}

// As another client would: the message carries `name` in place of the
// program's category. A Gmail name is one of the account's labels already.
void replaceCategory(EngineRig& t, const EmailAccount& account, const QString& id, const QString& name,
                     const QHash<QString, QString>& gmailLabels)
{
    if (account.provider == EmailProvider::office365) {
        QVERIFY(t.rig.provider.graph.setMessageCategories(u"me"_s, id, {u"Blue"_s, name}));
        return;
    }
    QJsonObject message = FakeGmailServer::message(id, MailServiceRig::start.addSecs(-3600).toMSecsSinceEpoch(),
                                                   {u"INBOX"_s, gmailLabels.value(name)});
    message.insert(u"historyId"_s, u"101"_s);
    t.rig.provider.gmail.addMessage(message);
}

qsizetype writeRequests(BackgroundRig& rig, const EmailAccount& account, const QString& id)
{
    if (account.provider == EmailProvider::office365)
        return rig.provider.graph.http().requests("PATCH", u"/v1.0/me/messages/"_s + id).size();
    return rig.provider.gmail.http().requests("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id)).size();
}

} // namespace

void TestBackgroundSyncEndToEnd::anotherClientReplacesOurCategory_data()
{
    QTest::addColumn<bool>("office365");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("setElsewhere");
    for (const bool office365 : {false, true}) {
        const char* provider = office365 ? "Office 365" : "Gmail";
        for (const char* pass : {"reconciliation", "deep sync"}) {
            QTest::addRow("%s, %s, one of the user's categories", provider, pass)
                << office365 << QString::fromLatin1(pass) << u"Quillmarsh-News"_s;
            QTest::addRow("%s, %s, a name that is none of them", provider, pass)
                << office365 << QString::fromLatin1(pass) << u"Quillmarsh-Renamed"_s;
        }
    }
}

// The mail arrives carrying our category; another client then replaces it
// with another prefixed name. At the next pass the store and the mailbox
// agree again: a category of the user's is their choice and the store, the
// loaded mail and its cache take it, with no learning and nothing written;
// any other name counts as ours removed, and ours is written back over it.
// The pass after that finds nothing left to do.
void TestBackgroundSyncEndToEnd::anotherClientReplacesOurCategory()
{
    QFETCH(bool, office365);
    QFETCH(QString, pass);
    QFETCH(QString, setElsewhere);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = office365 ? rig.provider.office365Account() : rig.provider.gmailAccount();
    t.connect(account);
    const QHash<QString, QString> gmailLabels{{u"Quillmarsh-Work"_s, u"Label_1"_s},
                                              {u"Quillmarsh-News"_s, u"Label_2"_s},
                                              {u"Quillmarsh-Renamed"_s, u"Label_3"_s}};
    if (office365) {
        QJsonObject message =
            FakeGraphServer::message(u"m1"_s, MailServiceRig::start.addSecs(-3600).toString(Qt::ISODate));
        message.insert(u"categories"_s, QJsonArray{u"Blue"_s, u"Quillmarsh-Work"_s});
        rig.provider.graph.addInboxMessage(u"me"_s, message);
    } else {
        for (auto label = gmailLabels.cbegin(); label != gmailLabels.cend(); ++label)
            rig.provider.gmail.addLabel(label.value(), label.key());
        replaceCategory(t, account, u"m1"_s, u"Quillmarsh-Work"_s, gmailLabels);
        t.history.addRecord(101, {});
    }
    t.incrementalPass();
    MailState& mail = *rig.state().mail();
    QCOMPARE(rig.stored(u"m1"_s, account.id)->category, u"Work"_s);
    QCOMPARE(rig.loaded(u"m1"_s, account.id)->category, u"Work"_s);
    const CategoryLearning learningBefore = rig.state().preferences()->categoryLearning();
    const qsizetype writesBefore = writeRequests(rig, account, u"m1"_s);

    replaceCategory(t, account, u"m1"_s, setElsewhere, gmailLabels);
    rig.provider.clock.advance(300);
    if (pass == u"reconciliation")
        waitForTask(rig.passes->performFullReconciliation(), std::chrono::seconds(60));
    else
        waitForTask(rig.passes->performDeepSync(), std::chrono::seconds(60));

    const bool chosen = setElsewhere == u"Quillmarsh-News";
    const QString expected = chosen ? u"News"_s : u"Work"_s;
    QCOMPARE(rig.stored(u"m1"_s, account.id)->category, expected);
    QCOMPARE(rig.loaded(u"m1"_s, account.id)->category, expected);
    QCOMPARE(mail.categorizedEmails().value(EmailKey{u"m1"_s, account.id}).category, expected);
    QCOMPARE(rig.state().tasks()->tasks().size(), 0);
    QCOMPARE(writeRequests(rig, account, u"m1"_s), writesBefore);
    QCOMPARE(PendingWriteBackStore(rig.db()).pending(account.id).size(), chosen ? 0 : 1);

    // The next incremental pass writes ours back where it was replaced.
    rig.provider.clock.advance(300);
    t.incrementalPass();
    const QStringList names = namesOnMessage(rig, account, u"m1"_s);
    QVERIFY2(names.contains(chosen ? setElsewhere : u"Quillmarsh-Work"_s), qPrintable(names.join(u", ")));
    QVERIFY2(!names.contains(chosen ? u"Quillmarsh-Work"_s : setElsewhere), qPrintable(names.join(u", ")));
    if (office365)
        QVERIFY(names.contains(u"Blue"_s));
    QCOMPARE(writeRequests(rig, account, u"m1"_s), writesBefore + (chosen ? 0 : 1));

    // Agreed: the same pass again changes nothing and writes nothing.
    rig.provider.clock.advance(300);
    if (pass == u"reconciliation")
        waitForTask(rig.passes->performFullReconciliation(), std::chrono::seconds(60));
    else
        waitForTask(rig.passes->performDeepSync(), std::chrono::seconds(60));
    t.incrementalPass();
    QCOMPARE(rig.stored(u"m1"_s, account.id)->category, expected);
    QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());
    QCOMPARE(writeRequests(rig, account, u"m1"_s), writesBefore + (chosen ? 0 : 1));
    // A choice made elsewhere teaches the model nothing.
    QVERIFY(rig.state().preferences()->categoryLearning() == learningBefore);
}

// A background pass over many new Office 365 messages writes each decision
// in one request: the categories the sync fetched with each message stand
// in for reading them again, and the user's own categories stay.
void TestBackgroundSyncEndToEnd::officeBackgroundPassWritesEachDecisionInOneRequest()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.office365Account();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Bills"_s);
    constexpr int count = 24;
    QStringList ids;
    for (int index = 1; index <= count; ++index) {
        const QString id = u"o%1"_s.arg(index);
        ids.append(id);
        QJsonObject message =
            FakeGraphServer::message(id, MailServiceRig::start.addSecs(-60 * index).toString(Qt::ISODate));
        if (index % 3 == 0)
            message.insert(u"categories"_s, QJsonArray{u"Red category"_s});
        rig.provider.graph.addInboxMessage(u"me"_s, message);
    }

    t.incrementalPass();

    qsizetype patches = 0;
    qsizetype reads = 0;
    for (const QString& id : std::as_const(ids)) {
        QCOMPARE(rig.stored(id, account.id)->category, u"Bills"_s);
        patches += rig.provider.graph.http().requests("PATCH", u"/v1.0/me/messages/"_s + id).size();
        reads += rig.provider.graph.http().requests("GET", u"/v1.0/me/messages/"_s + id).size();
        const QStringList expected = id.mid(1).toInt() % 3 == 0 ? QStringList{u"Quillmarsh-Bills"_s, u"Red category"_s}
                                                                : QStringList{u"Quillmarsh-Bills"_s};
        QCOMPARE(namesOnMessage(rig, account, id), expected);
    }
    QCOMPARE(patches, qsizetype(count));
    QCOMPARE(reads, qsizetype(0));
    QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());
}

void TestBackgroundSyncEndToEnd::aQuitEndsThePassItCutsOff_data()
{
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // A first pass took the change feed's position and stored a message.
    QTest::addColumn<bool>("feedFirst");
    // What the steps after the one cut off would log as they begin.
    QTest::addColumn<QStringList>("laterSteps");
    const QString listing = u"/gmail/v1/users/me/messages"_s;
    const QString batch = FakeGmailServer::batchPath.toString();
    const QStringList afterListing{u"Starting recent email status check"_s, u"Auto-progressive import"_s};
    const QStringList afterReconciliation{u"Starting inbox status reconciliation"_s, u"Starting historical window"_s};
    QTest::addRow("change feed") << u"incremental"_s << QByteArray("GET") << u"/gmail/v1/users/me/history"_s << true
                                 << afterListing;
    QTest::addRow("date-window listing") << u"incremental"_s << QByteArray("GET") << listing << false << afterListing;
    QTest::addRow("history import") << u"incremental"_s << QByteArray("GET") << listing << true << QStringList();
    QTest::addRow("reconciliation listing")
        << u"reconciliation"_s << QByteArray("GET") << listing << false << afterReconciliation;
    QTest::addRow("inbox status reconciliation")
        << u"reconciliation"_s << QByteArray("POST") << batch << true
        << QStringList{u"Starting historical window"_s, u"Status reconciliation complete"_s};
    QTest::addRow("deep sync listing") << u"deep sync"_s << QByteArray("GET") << listing << false
                                       << QStringList{u"Deep sync complete"_s, u"Purged"_s};
}

// The program ends while Gmail holds a request of a background pass open.
// The pass stops there as a cancel stops it: the request it cut off is no
// failure, in the log or in the account's record, no later step of the pass
// (status checks, history import, purge) begins, and the history import's
// record stays as it was.
void TestBackgroundSyncEndToEnd::aQuitEndsThePassItCutsOff()
{
    QFETCH(QString, pass);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, feedFirst);
    QFETCH(QStringList, laterSteps);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    if (feedFirst) {
        t.addGmailMessage(u"g0"_s, 2, 101);
        t.history.addRecord(101, {});
        t.incrementalPass();
    }
    // A month of history still to import, so that the pass would go on to it.
    Preferences& preferences = *rig.state().preferences();
    ImportProgress progress = preferences.getImportProgress(account.id);
    progress.importFromDate = rig.now().addDays(-30);
    preferences.updateImportProgress(progress);
    const ImportProgress importBefore = preferences.getImportProgress(account.id);
    t.addGmailMessage(u"g1"_s, 1, 102);
    t.history.addRecord(102, {});
    const qsizetype logged = rig.log.entries().size();
    FakeHttpServer& gmail = rig.provider.gmail.http();
    const qsizetype sent = gmail.requests(method, path).size();
    gmail.hold(method, path);
    QCoro::Task<void> running = startPass(*rig.passes, pass);
    QTRY_COMPARE_WITH_TIMEOUT(gmail.requests(method, path).size(), sent + 1, 60000);
    const qsizetype sentBeforeTheQuit = gmail.requests().size();

    QVERIFY(PendingWork::finishAll());

    waitForTask(std::move(running), std::chrono::seconds(30));
    gmail.release(method, path);
    const QList<LogEntry> entries = rig.log.entries().mid(logged);
    const auto since = [&entries](const QString& prefix) {
        QStringList messages;
        for (const LogEntry& entry : entries) {
            if (entry.message.startsWith(prefix))
                messages.append(entry.message);
        }
        return messages;
    };
    for (const LogEntry& entry : entries)
        QVERIFY2(entry.level < LogLevel::error, qPrintable(entry.message));
    QCOMPARE(since(u"Background sync pass stopped"_s),
             QStringList{u"Background sync pass stopped: the program is ending"_s});
    // No later step began.
    for (const QString& laterStep : std::as_const(laterSteps))
        QCOMPARE(since(laterStep), QStringList());
    QCOMPARE(gmail.requests().size(), sentBeforeTheQuit);
    const AccountSyncState state =
        t.engine.syncStates().find(json::uuidText(account.id)).value_or(AccountSyncState(json::uuidText(account.id)));
    QCOMPARE(state.consecutiveErrors, 0);
    QCOMPARE(state.lastError, std::nullopt);
    QCOMPARE(state.consecutiveDeltaErrors, 0);
    QVERIFY(state.deltaEnabled);
    QCOMPARE(rig.state().processing()->accountsFailingSync(), QSet<QUuid>());
    QCOMPARE(preferences.getImportProgress(account.id), importBefore);
    QCOMPARE(rig.state().processing()->backgroundSyncStatus(), QString());
}

void TestBackgroundSyncEndToEnd::aRestoreEndsTheRateLimitWaitsOfThePassesItStops_data()
{
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // A first pass took the change feed's position.
    QTest::addColumn<bool>("feedFirst");
    // The account wants a month of history.
    QTest::addColumn<bool>("wantsHistory");
    const QString listing = u"/gmail/v1/users/me/messages"_s;
    QTest::addRow("change feed") << u"incremental"_s << QByteArray("GET") << u"/gmail/v1/users/me/history"_s << true
                                 << false;
    QTest::addRow("date-window listing") << u"incremental"_s << QByteArray("GET") << listing << false << false;
    QTest::addRow("write-back") << u"incremental"_s << QByteArray("POST") << u"/gmail/v1/users/me/messages/g1/modify"_s
                                << false << false;
    QTest::addRow("history import") << u"incremental"_s << QByteArray("GET") << listing << true << true;
    QTest::addRow("reconciliation listing") << u"reconciliation"_s << QByteArray("GET") << listing << false << false;
    QTest::addRow("deep sync listing") << u"deep sync"_s << QByteArray("GET") << listing << false << false;
}

// Gmail holds a background pass off with its longest Retry-After, three
// times over, when the user restores a backup. The restore stops the pass,
// whose wait ends at once, and goes on within its first poll: nothing more
// is sent, nothing counts as a failure of the account, and the restore
// completes.
void TestBackgroundSyncEndToEnd::aRestoreEndsTheRateLimitWaitsOfThePassesItStops()
{
    using namespace std::chrono_literals;
    QFETCH(QString, pass);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, feedFirst);
    QFETCH(bool, wantsHistory);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Bills"_s);
    RestoreRig backups(t);
    const BackupMetadata before = waitForTask(backups.service.createBackup(BackupType::manual, false));
    if (feedFirst) {
        t.addGmailMessage(u"g0"_s, 2, 101);
        t.history.addRecord(101, {});
        t.incrementalPass();
    }
    if (wantsHistory) {
        Preferences& preferences = *rig.state().preferences();
        ImportProgress progress = preferences.getImportProgress(account.id);
        progress.importFromDate = rig.now().addDays(-30);
        preferences.updateImportProgress(progress);
    }
    t.addGmailMessage(u"g1"_s, 1, 102);
    t.history.addRecord(102, {});
    FakeResponse tooMany = FakeResponse::json(R"({"error":{"code":429}})", 429);
    tooMany.headers.append({QByteArray("Retry-After"), QByteArray("300")});
    rig.provider.gmail.failRequest(path, 1, tooMany, method, 1 + RateLimitRetry::batchMaxRetries);
    rig.provider.holdsWaits = true;
    QCoro::Task<void> running = startPass(*rig.passes, pass);
    QTRY_COMPARE_WITH_TIMEOUT(rig.provider.heldWaits.pending(), QList<std::chrono::milliseconds>{300s}, 30000);
    const qsizetype sent = rig.provider.gmail.http().requests(method, path).size();

    QCoro::Task<void> restoring = backups.service.restoreBackup(before, true, true);

    QTRY_VERIFY_WITH_TIMEOUT(rig.provider.heldWaits.pending().isEmpty(), 20000);
    waitForTask(std::move(running), std::chrono::seconds(30));
    // The restore looks for running syncs at most once more before it goes on.
    const auto pausedBeforeQuitting = [&backups] {
        (void)backups.sleeper.release(5s);
        return backups.sleeper.pending().contains(2s);
    };
    QTRY_VERIFY_WITH_TIMEOUT(pausedBeforeQuitting(), 30000);
    QVERIFY(backups.sleeper.waits().count(5s) <= 1);
    QVERIFY(backups.sleeper.release(2s));
    waitForTask(std::move(restoring), std::chrono::seconds(60));
    QCOMPARE(backups.quits, 1);
    QVERIFY(!rig.log.messagesStartingWith(u"Restore completed successfully: "_s).isEmpty());
    QCOMPARE(rig.provider.gmail.http().requests(method, path).size(), sent);
    const std::optional<AccountSyncState> state = t.engine.syncStates().find(json::uuidText(account.id));
    QCOMPARE(state ? state->consecutiveErrors : 0, 0);
}

namespace {

// The label of another client's own that a Gmail message can be given.
const QString redLabel = u"Label_red"_s;

// As another client would, the moment the program's first write of `id`
// reaches the mailbox: the message gets a category (or label) of the user's
// own before the write is answered.
void addOwnCategoryBeforeTheWrite(BackgroundRig& rig, const EmailAccount& account, const QString& id)
{
    if (account.provider == EmailProvider::office365) {
        FakeGraphServer& graph = rig.provider.graph;
        graph.script().whenRequested("PATCH", u"/v1\\.0/me/messages/"_s + id, [&graph, id] {
            QStringList names = graph.inboxMessage(u"me"_s, id)->value(u"categories"_s).toVariant().toStringList();
            names.append(u"Red category"_s);
            (void)graph.setMessageCategories(u"me"_s, id, names);
        });
        return;
    }
    FakeGmailServer& gmail = rig.provider.gmail;
    gmail.script().whenRequested("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id),
                                 [&gmail, id] { (void)gmail.labelMessage(id, redLabel); });
}

// The requests that read or write the message itself.
qsizetype messageRequests(BackgroundRig& rig, const EmailAccount& account, const QString& id)
{
    if (account.provider == EmailProvider::office365)
        return rig.provider.graph.http().requests("PATCH", u"/v1.0/me/messages/"_s + id).size()
               + rig.provider.graph.http().requests("GET", u"/v1.0/me/messages/"_s + id).size();
    return rig.provider.gmail.http().requests("POST", u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id)).size();
}

// The requests of the last write of `id`: the write itself and those of the
// write-back right before it (listing or making the names, reading the
// message again after a conflict), as "METHOD path".
QStringList lastWrite(BackgroundRig& rig, const EmailAccount& account, const QString& id)
{
    const bool office365 = account.provider == EmailProvider::office365;
    const QString message = office365 ? u"/v1.0/me/messages/"_s + id
                                      : u"/gmail/v1/users/me/messages/%1/modify"_s.arg(id);
    const QString names = office365 ? u"/v1.0/me/outlook/masterCategories"_s : FakeGmailServer::labelsPath.toString();
    const QList<RecordedRequest> requests = office365 ? rig.provider.graph.http().requests()
                                                      : rig.provider.gmail.http().requests();
    qsizetype end = requests.size();
    while (end > 0 && !(requests.at(end - 1).path == message && requests.at(end - 1).method != "GET"))
        --end;
    qsizetype start = end - 1;
    while (start > 0 && (requests.at(start - 1).path == message || requests.at(start - 1).path.startsWith(names)))
        --start;
    QStringList written;
    for (qsizetype i = std::max<qsizetype>(start, 0); i < end; ++i)
        written.append(QString::fromLatin1(requests.at(i).method) + u' ' + requests.at(i).path);
    return written;
}

} // namespace

void TestBackgroundSyncEndToEnd::anotherClientsCategoryOutlivesEveryWrite_data()
{
    QTest::addColumn<bool>("office365");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("changedElsewhere");
    for (const bool office365 : {true, false}) {
        for (const char* path :
             {"background", "catch-up", "reassessment", "manual recategorisation", "manual sync", "pending write"}) {
            for (const bool changed : {true, false}) {
                QTest::addRow("%s, %s, %s", office365 ? "Office 365" : "Gmail", path,
                              changed ? "changed elsewhere meanwhile" : "unchanged since the listing")
                    << office365 << QString::fromLatin1(path) << changed;
            }
        }
    }
}

// Every pass that writes a decision back, for a message listed some time
// before (by this pass or an earlier one). When another client gives the
// message a category of the user's own between that listing and the write,
// the category is still there afterwards, beside ours. When nothing changed
// meanwhile, the write is one request to the message, and no other: the
// names the account has were listed before by this run of the program.
void TestBackgroundSyncEndToEnd::anotherClientsCategoryOutlivesEveryWrite()
{
    QFETCH(bool, office365);
    QFETCH(QString, path);
    QFETCH(bool, changedElsewhere);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = office365 ? rig.provider.office365Account() : rig.provider.gmailAccount();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Bills"_s);
    const QString id = u"m1"_s;
    // Categorised by an earlier run, for the paths that write a decision
    // about a message already decided.
    const bool decided = path != u"background" && path != u"catch-up" && path != u"manual sync";
    if (office365) {
        QJsonObject message = FakeGraphServer::message(id, MailServiceRig::start.addSecs(-3600).toString(Qt::ISODate));
        if (decided)
            message.insert(u"categories"_s, QJsonArray{u"Quillmarsh-Work"_s});
        rig.provider.graph.addInboxMessage(u"me"_s, message);
        rig.provider.graph.setMasterCategories(
            u"me"_s, {QJsonObject{{u"id"_s, u"c1"_s}, {u"displayName"_s, u"Quillmarsh-Work"_s}},
                      QJsonObject{{u"id"_s, u"c2"_s}, {u"displayName"_s, u"Quillmarsh-Bills"_s}}});
    } else {
        rig.provider.gmail.addLabel(u"Label_1"_s, u"Quillmarsh-Work"_s);
        rig.provider.gmail.addLabel(u"Label_2"_s, u"Quillmarsh-Bills"_s);
        rig.provider.gmail.addLabel(redLabel, u"Red"_s);
        QStringList labels{u"INBOX"_s};
        if (decided)
            labels.append(u"Label_1"_s);
        QJsonObject message =
            FakeGmailServer::message(id, MailServiceRig::start.addSecs(-3600).toMSecsSinceEpoch(), labels);
        message.insert(u"historyId"_s, u"101"_s);
        rig.provider.gmail.addMessage(message);
        t.history.addRecord(101, {});
    }
    const EmailKey key{id, account.id};
    if (path == u"catch-up")
        rig.ollama.enqueueGenerate(FakeResponse{500, {}, "boom"});
    if (path != u"background" && path != u"manual sync") {
        t.incrementalPass();
        QCOMPARE(rig.stored(id, account.id)->category, decided ? std::optional(u"Work"_s) : std::nullopt);
    }
    if (path == u"pending write") {
        // A decision whose write failed, for the next pass to make again.
        Email decision = *rig.stored(id, account.id);
        decision.category = u"Bills"_s;
        QVERIFY(rig.db().updateCategory(decision));
        (void)rig.writeBack->store().record(key, u"Bills"_s, {});
    }
    if (changedElsewhere)
        addOwnCategoryBeforeTheWrite(rig, account, id);
    const qsizetype requestsBefore = messageRequests(rig, account, id);
    rig.provider.clock.advance(300);

    if (path == u"reassessment") {
        BackgroundReassessment reassessment(
            {*rig.state().mail(), *rig.state().preferences(), *rig.state().accounts(), *rig.state().processing()},
            {*rig.writeBack, rig.db(), rig.program.refreshTokens, rig.program.clock.clock()});
        QCOMPARE(reassessment.startBackgroundReassessment({key}), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!reassessment.isRunning(), 30000);
    } else if (path == u"manual recategorisation") {
        EmailRecategorisation change(
            {*rig.state().mail(), *rig.state().tasks(), *rig.state().preferences(), *rig.state().accounts()},
            {rig.taskService, *rig.writeBack, rig.db(), rig.program.refreshTokens, rig.program.clock.clock()});
        QSignalSpy written(&change, &EmailRecategorisation::writeBackFinished);
        change.recategorizeEmail(*rig.loaded(id, account.id), u"Bills"_s);
        QVERIFY(written.wait(30000));
    } else if (path == u"manual sync") {
        Preferences& preferences = *rig.state().preferences();
        EmailProcessor processor({rig.provider.service, rig.db(), *rig.writeBack, rig.taskService, rig.program.settings,
                                  preferences, *rig.state().tasks(), *rig.state().selection(),
                                  rig.program.clock.clock(), QTimeZone::utc()});
        EmailProcessor::Pass pass;
        pass.account = account;
        pass.startDate = MailServiceRig::start.addDays(-1);
        pass.endDate = MailServiceRig::start;
        pass.categories = preferences.categories();
        pass.learning = std::make_shared<CategoryLearning>();
        pass.maxEmails = 50;
        pass.llmProvider = preferences.currentLLMProvider();
        QCOMPARE(waitForTask(processor.processEmails(std::move(pass)), std::chrono::seconds(60)).size(), 1);
    } else {
        t.incrementalPass();
    }

    const std::optional<Email> row = rig.stored(id, account.id);
    QVERIFY2(row, "the pass stored no message");
    QCOMPARE(row->category, u"Bills"_s);
    const QStringList names = namesOnMessage(rig, account, id);
    QVERIFY2(names.contains(u"Quillmarsh-Bills"_s), qPrintable(names.join(u", ")));
    QVERIFY2(!names.contains(u"Quillmarsh-Work"_s), qPrintable(names.join(u", ")));
    if (changedElsewhere) {
        const QString own = office365 ? u"Red category"_s : u"Red"_s;
        QVERIFY2(names.contains(own), qPrintable(names.join(u", ")));
    } else {
        QCOMPARE(messageRequests(rig, account, id) - requestsBefore, 1);
    }
    // A conflict costs Outlook a read and a second update; Gmail adds and
    // removes labels by name, which meets no conflict.
    const QStringList written = lastWrite(rig, account, id);
    QVERIFY2(written.size() == (changedElsewhere && office365 ? 3 : 1), qPrintable(written.join(u", ")));
    QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());
}

void TestBackgroundSyncEndToEnd::passesOverAnAgreeingMailboxWriteNothing_data()
{
    QTest::addColumn<bool>("office365");
    QTest::addRow("Office 365") << true;
    QTest::addRow("Gmail") << false;
}

// Once the first pass has written its decisions, every later pass finds the
// mailbox and the store agreeing, whatever it lists, and writes nothing: not
// one modify or PATCH of a message.
void TestBackgroundSyncEndToEnd::passesOverAnAgreeingMailboxWriteNothing()
{
    QFETCH(bool, office365);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = office365 ? rig.provider.office365Account() : rig.provider.gmailAccount();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Bills | Labels: Finance"_s);
    for (int index = 1; index <= 3; ++index) {
        const QString id = u"m%1"_s.arg(index);
        if (office365)
            rig.provider.graph.addInboxMessage(
                u"me"_s,
                FakeGraphServer::message(id, MailServiceRig::start.addSecs(-3600 * index).toString(Qt::ISODate)));
        else
            t.addGmailMessage(id, index, 100 + index);
    }
    if (!office365)
        t.history.addRecord(103, {});
    t.incrementalPass();
    QCOMPARE(namesOnMessage(rig, account, u"m1"_s).size(), 2);
    FakeHttpServer& server = office365 ? rig.provider.graph.http() : rig.provider.gmail.http();
    server.clearRequests();

    // Each pass in turn, twice over, with time passing.
    for (int pass = 0; pass < 6; ++pass) {
        rig.provider.clock.advance(300);
        if (pass % 3 == 1)
            waitForTask(rig.passes->performFullReconciliation(), std::chrono::seconds(60));
        else if (pass % 3 == 2)
            waitForTask(rig.passes->performDeepSync(), std::chrono::seconds(60));
        else
            t.incrementalPass();
    }

    QStringList writes;
    for (const RecordedRequest& request : server.requests()) {
        if (request.path.endsWith(u"/modify") || request.method == "PATCH")
            writes.append(QString::fromLatin1(request.method) + u' ' + request.path);
    }
    QCOMPARE(writes, QStringList());
    QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());
}

// The user deletes one of the program's categories from Outlook's list;
// the messages keep it, shown without its colour. The next reconciliation
// makes it again with its colour, and writes no message.
void TestBackgroundSyncEndToEnd::aMasterCategoryDeletedInOutlookIsMadeAgain()
{
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.office365Account();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Bills | Labels: Finance"_s);
    FakeGraphServer& graph = rig.provider.graph;
    graph.addInboxMessage(
        u"me"_s, FakeGraphServer::message(u"m1"_s, MailServiceRig::start.addSecs(-3600).toString(Qt::ISODate)));
    t.incrementalPass();
    const auto named = [&graph](const QString& name) {
        QList<QJsonObject> found;
        for (const QJsonObject& category : graph.masterCategories(u"me"_s)) {
            if (category.value(u"displayName").toString() == name)
                found.append(category);
        }
        return found;
    };
    QCOMPARE(named(u"Quillmarsh-Bills"_s).size(), 1);
    QList<QJsonObject> remaining = graph.masterCategories(u"me"_s);
    remaining.removeIf(
        [](const QJsonObject& category) { return category.value(u"displayName") == u"Quillmarsh-Bills"_s; });
    graph.setMasterCategories(u"me"_s, remaining);
    const qsizetype writes = graph.http().requests("PATCH", u"/v1.0/me/messages/m1"_s).size();

    rig.provider.clock.advance(300);
    waitForTask(rig.passes->performFullReconciliation(), std::chrono::seconds(60));

    const QList<QJsonObject> made = named(u"Quillmarsh-Bills"_s);
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first().value(u"color").toString(), CategoryColorPresets::colorFor(u"Quillmarsh-Bills"_s));
    QCOMPARE(named(u"QM-Finance"_s).size(), 1);
    QCOMPARE(graph.http().requests("PATCH", u"/v1.0/me/messages/m1"_s).size(), writes);
    QCOMPARE(namesOnMessage(rig, account, u"m1"_s), (QStringList{u"Quillmarsh-Bills"_s, u"QM-Finance"_s}));
}

void TestBackgroundSyncEndToEnd::aCategoryDeletedHereAndInTheMailboxStaysDeleted_data()
{
    QTest::addColumn<bool>("office365");
    // A write of the category, recorded before the deletion, is pending.
    QTest::addColumn<bool>("writePending");
    for (const bool office365 : {true, false}) {
        for (const bool pending : {false, true})
            QTest::addRow("%s%s", office365 ? "Office 365" : "Gmail", pending ? ", a write pending" : "")
                << office365 << pending;
    }
}

// The user deletes a category in the program's settings, then its name in
// the mailbox too (Outlook's list; Gmail's label, which leaves every
// message). The messages keep the category in the store, and no pass makes
// the name again or writes it to a message, not even a write left pending
// from before, which is dropped; the other names stay.
void TestBackgroundSyncEndToEnd::aCategoryDeletedHereAndInTheMailboxStaysDeleted()
{
    QFETCH(bool, office365);
    QFETCH(bool, writePending);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = office365 ? rig.provider.office365Account() : rig.provider.gmailAccount();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Bills | Labels: Finance"_s);
    FakeGraphServer& graph = rig.provider.graph;
    FakeGmailServer& gmail = rig.provider.gmail;
    if (office365) {
        graph.addInboxMessage(
            u"me"_s, FakeGraphServer::message(u"m1"_s, MailServiceRig::start.addSecs(-3600).toString(Qt::ISODate)));
    } else {
        t.addGmailMessage(u"m1"_s, 1, 101);
        t.history.addRecord(101, {});
    }
    t.incrementalPass();
    QCOMPARE(rig.stored(u"m1"_s, account.id)->category, u"Bills"_s);
    const auto names = [&] {
        QStringList listed;
        if (office365) {
            for (const QJsonObject& category : graph.masterCategories(u"me"_s))
                listed.append(category.value(u"displayName").toString());
        } else {
            for (const QJsonObject& label : gmail.labels())
                listed.append(label.value(u"name").toString());
        }
        return listed;
    };
    QVERIFY(names().contains(u"Quillmarsh-Bills"_s));
    if (writePending)
        (void)rig.writeBack->store().record({u"m1"_s, account.id}, u"Bills"_s, {SecondaryLabel::finance});

    Preferences& preferences = *rig.state().preferences();
    QList<EmailCategory> categories = preferences.categories();
    categories.removeIf([](const EmailCategory& category) { return category.name == u"Bills"_s; });
    preferences.setCategories(categories);
    if (office365) {
        QList<QJsonObject> remaining = graph.masterCategories(u"me"_s);
        remaining.removeIf(
            [](const QJsonObject& category) { return category.value(u"displayName") == u"Quillmarsh-Bills"_s; });
        graph.setMasterCategories(u"me"_s, remaining);
    } else {
        for (const QJsonObject& label : gmail.labels()) {
            if (label.value(u"name") == u"Quillmarsh-Bills"_s) {
                const QString id = label.value(u"id").toString();
                gmail.removeLabel(id);
                t.history.addRecord(102, {FakeGmailHistory::labelsRemoved(u"m1"_s, {id})});
            }
        }
    }
    const qsizetype writes = writeRequests(rig, account, u"m1"_s);

    rig.provider.clock.advance(300);
    waitForTask(rig.passes->performFullReconciliation(), std::chrono::seconds(60));
    rig.provider.clock.advance(300);
    t.incrementalPass();

    QVERIFY2(!names().contains(u"Quillmarsh-Bills"_s), qPrintable(names().join(u", ")));
    QVERIFY2(names().contains(u"QM-Finance"_s), qPrintable(names().join(u", ")));
    QCOMPARE(rig.stored(u"m1"_s, account.id)->category, u"Bills"_s);
    QCOMPARE(writeRequests(rig, account, u"m1"_s), writes);
    QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());
}

void TestBackgroundSyncEndToEnd::aRefusedWriteHoldsUpOnlyWhatItConcerns_data()
{
    QTest::addColumn<bool>("office365");
    QTest::addColumn<QString>("refusal");
    // Tries of the refused message's write over three passes, each due.
    QTest::addColumn<int>("tries");
    // Messages written: m1 and m2 are held up or not, m0 is the refused one.
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<int>("failures");
    // The write-back problem is told, once; the user is asked to sign in.
    QTest::addColumn<bool>("toldOfTheWrite");
    QTest::addColumn<bool>("askedToSignIn");
    for (const bool office365 : {true, false}) {
        const char* provider = office365 ? "Office 365" : "Gmail";
        QTest::addRow("%s, 401 cured by a fresh token", provider)
            << office365 << u"401 once"_s << 1 << QStringList{u"m0"_s, u"m1"_s, u"m2"_s} << 0 << false << false;
        QTest::addRow("%s, 403 on one message", provider)
            << office365 << u"403 on m0"_s << 3 << QStringList{u"m1"_s, u"m2"_s} << 3 << true << false;
        QTest::addRow("%s, 403 on every request", provider)
            << office365 << u"403 on everything"_s << 3 << QStringList() << 0 << false << true;
    }
}

// Three writes left pending by an earlier pass, the oldest of message m0,
// and the provider refusing a token. A refusal a fresh token cures costs one
// renewal. One that a fresh token does not cure while the account's other
// requests pass is m0's own: the others are written, m0 is tried again less
// and less often, and the user hears of it. Only a refusal of every
// request of the account holds the other writes up and asks the user to
// sign in again, without counting against any write.
void TestBackgroundSyncEndToEnd::aRefusedWriteHoldsUpOnlyWhatItConcerns()
{
    QFETCH(bool, office365);
    QFETCH(QString, refusal);
    QFETCH(int, tries);
    QFETCH(QStringList, written);
    QFETCH(int, failures);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = office365 ? rig.provider.office365Account() : rig.provider.gmailAccount();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Work"_s);
    if (office365)
        rig.provider.graph.setMasterCategories(
            u"me"_s, {QJsonObject{{u"id"_s, u"c1"_s}, {u"displayName"_s, u"Quillmarsh-Bills"_s}}});
    else
        rig.provider.gmail.addLabel(u"Label_bills"_s, u"Quillmarsh-Bills"_s);
    const QStringList ids{u"m0"_s, u"m1"_s, u"m2"_s};
    for (int index = 0; index < 3; ++index) {
        if (office365)
            rig.provider.graph.addInboxMessage(
                u"me"_s, FakeGraphServer::message(
                             ids.at(index), MailServiceRig::start.addSecs(-600 * (index + 1)).toString(Qt::ISODate)));
        else
            t.addGmailMessage(ids.at(index), index + 1, 101 + index);
    }
    if (!office365)
        t.history.addRecord(103, {});
    t.incrementalPass();
    // The user moved them to Bills; the writes failed and wait for a pass.
    for (const QString& id : ids) {
        Email decision = *rig.stored(id, account.id);
        decision.category = u"Bills"_s;
        QVERIFY(rig.db().updateCategory(decision));
        (void)rig.writeBack->store().record({id, account.id}, u"Bills"_s, {});
    }

    const QString m0 = office365 ? u"/v1.0/me/messages/m0"_s : u"/gmail/v1/users/me/messages/m0/modify"_s;
    const QByteArray method = office365 ? "PATCH" : "POST";
    const auto refused = [&](int status) {
        return office365 ? FakeGraphServer::error(status, u"ErrorAccessDenied"_s, u"Access is denied."_s)
                         : FakeGmailServer::error(status, u"Insufficient Permission"_s, u"PERMISSION_DENIED"_s);
    };
    const int refusals = refusal == u"403 on m0" ? 20 : 1;
    if (refusal == u"403 on everything")
        (office365 ? rig.provider.graph.script() : rig.provider.gmail.script())
            .setAcceptedToken(u"nothing-matches"_s, refused(403));
    else if (office365)
        rig.provider.graph.failRequest(m0, 1, refused(refusal == u"401 once" ? 401 : 403), method, refusals);
    else
        rig.provider.gmail.failRequest(m0, 1, refused(refusal == u"401 once" ? 401 : 403), method, refusals);
    FakeHttpServer& server = office365 ? rig.provider.graph.http() : rig.provider.gmail.http();
    const qsizetype writesBefore = server.requests(method, m0).size();
    const qsizetype renewalsBefore = rig.provider.identity.tokenRequests(account.provider).size();

    ProcessingState& processing = *rig.state().processing();
    // Each pass comes once the refused write is due again; the sync's own
    // clock moves less, within the life of an access token.
    for (const int minutes : {5, 15, 60}) {
        rig.provider.clock.advance(300);
        rig.program.clock.advance(60 * minutes);
        t.incrementalPass();
    }

    // Each try sends the write, renews and sends it again (a cured one: once).
    const int sends = refusal == u"401 once" ? 2 : 2 * tries;
    QCOMPARE(server.requests(method, m0).size() - writesBefore, sends);
    // One renewal a try; refused everywhere, the sync renews as well.
    const qsizetype renewals = rig.provider.identity.tokenRequests(account.provider).size() - renewalsBefore;
    if (refusal == u"403 on everything")
        QVERIFY(renewals > tries);
    else
        QCOMPARE(renewals, qsizetype(tries));
    QStringList bills;
    for (const QString& id : ids) {
        if (namesOnMessage(rig, account, id).contains(u"Quillmarsh-Bills"_s))
            bills.append(id);
    }
    QCOMPARE(bills, written);
    const QList<PendingWriteBackStore::Entry> pending = PendingWriteBackStore(rig.db()).pending(account.id);
    QCOMPARE(pending.size(), 3 - written.size());
    for (const PendingWriteBackStore::Entry& entry : pending)
        QCOMPARE(entry.failures, entry.key.id == u"m0"_s ? failures : 0);
    const QList<FailingCategoryWrite> told = processing.failingWrites().value(account.id);
    QTEST(!told.isEmpty(), "toldOfTheWrite");
    for (const FailingCategoryWrite& write : told) {
        QCOMPARE(write.subject, rig.stored(u"m0"_s, account.id)->subject);
        const QString reason = write.reason.value_or(QString());
        QVERIFY2(!reason.isEmpty() && !reason.contains(u"Authentication"_s), qPrintable(reason));
        QCOMPARE(AuthErrorTriage::classify(reason), AuthErrorTriage::Verdict::none);
    }
    QTEST(processing.pendingReauthAccount().has_value(), "askedToSignIn");
}

void TestBackgroundSyncEndToEnd::aLabelDeletedInGmailIsGivenBackToItsMessages_data()
{
    QTest::addColumn<bool>("writePending");
    QTest::addRow("a write of the category pending") << true;
    QTest::addRow("no write pending") << false;
}

// Another client deletes the program's label of a category the user still
// has, which takes it off every message (the history says so of each). As
// when it is taken off one message, the next pass gives the category back
// to every message, under a label made again; the store and the mailbox
// then agree, and the pass after writes nothing. The label names have been
// listed again since the deletion.
void TestBackgroundSyncEndToEnd::aLabelDeletedInGmailIsGivenBackToItsMessages()
{
    QFETCH(bool, writePending);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Work"_s);
    FakeGmailServer& gmail = rig.provider.gmail;
    const QStringList labelled{u"g1"_s, u"g2"_s, u"g3"_s};
    for (int index = 1; index <= 3; ++index)
        t.addGmailMessage(labelled.at(index - 1), index, 100 + index);
    t.history.addRecord(103, {});
    t.incrementalPass();
    QString labelId;
    for (const QJsonObject& label : gmail.labels()) {
        if (label.value(u"name") == u"Quillmarsh-Work"_s)
            labelId = label.value(u"id").toString();
    }
    QVERIFY(!labelId.isEmpty());
    QStringList expected = labelled;
    if (writePending) {
        // Decided and stored, its write left for the next pass.
        gmail.addMessage(FakeGmailServer::message(u"g4"_s, MailServiceRig::start.addSecs(-4 * 3600).toMSecsSinceEpoch(),
                                                  {u"INBOX"_s}));
        Email decided = rig.email(u"g4"_s, account, 240);
        decided.category = u"Work"_s;
        rig.db().saveEmail(decided);
        (void)rig.writeBack->store().record(decided.key(), u"Work"_s, {});
        expected.append(u"g4"_s);
    }

    gmail.removeLabel(labelId);
    QList<FakeGmailHistory::Change> removals;
    for (const QString& id : labelled)
        removals.append(FakeGmailHistory::labelsRemoved(id, {labelId}));
    t.history.addRecord(104, removals);
    rig.provider.clock.advance(20 * 60);
    rig.program.clock.advance(20 * 60);
    t.incrementalPass();

    for (const QString& id : std::as_const(expected)) {
        QCOMPARE(rig.stored(id, account.id)->category, u"Work"_s);
        QVERIFY2(namesOnMessage(rig, account, id).contains(u"Quillmarsh-Work"_s), qPrintable(id));
    }
    QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());
    QStringList names;
    for (const QJsonObject& label : gmail.labels())
        names.append(label.value(u"name").toString());
    QCOMPARE(names.count(u"Quillmarsh-Work"_s), 1);

    const qsizetype writes = gmail.http().requests().size();
    rig.provider.clock.advance(300);
    t.incrementalPass();
    QStringList writtenAfter;
    for (const RecordedRequest& request : gmail.http().requests().mid(writes)) {
        if (request.path.endsWith(u"/modify"_s))
            writtenAfter.append(request.path);
    }
    QCOMPARE(writtenAfter, QStringList());
}

void TestBackgroundSyncEndToEnd::aLabelRenamedInGmailIsGivenBackByThePassThatSeesIt_data()
{
    // The pass that lists the labels first after the rename.
    QTest::addColumn<QString>("firstPass");
    QTest::addRow("incremental") << u"incremental"_s;
    QTest::addRow("reconciliation") << u"reconciliation"_s;
}

// Another client renames the program's label of a category the user still
// has: every message keeps the label, under another name, and the history
// tells nothing. The pass that lists the label names next learns it, and
// every stored message of the category, today's and older, is given the
// category back under a label made again, each in one request; no pass
// after that writes any of them again.
void TestBackgroundSyncEndToEnd::aLabelRenamedInGmailIsGivenBackByThePassThatSeesIt()
{
    QFETCH(QString, firstPass);
    EngineRig t;
    BackgroundRig& rig = t.rig;
    const EmailAccount account = rig.provider.gmailAccount();
    t.connect(account);
    rig.ollama.setGenerateReply(u"Work"_s);
    FakeGmailServer& gmail = rig.provider.gmail;
    // Today's mail and mail of the days before.
    QStringList labelled;
    for (int index = 1; index <= 6; ++index) {
        labelled.append(u"g%1"_s.arg(index));
        t.addGmailMessage(labelled.last(), index <= 3 ? index : 24 * (index - 2), 100 + index);
    }
    t.history.addRecord(106, {});
    t.incrementalPass();
    QString labelId;
    for (const QJsonObject& label : gmail.labels()) {
        if (label.value(u"name") == u"Quillmarsh-Work"_s)
            labelId = label.value(u"id").toString();
    }
    QVERIFY(!labelId.isEmpty());

    gmail.renameLabel(labelId, u"Projects"_s);
    t.history.addRecord(107, {});
    rig.provider.clock.advance(20 * 60);
    rig.program.clock.advance(20 * 60);
    const qsizetype before = gmail.http().requests().size();
    const auto writtenSince = [&gmail](qsizetype from) {
        QStringList written;
        for (const RecordedRequest& request : gmail.http().requests().mid(from)) {
            if (request.path.endsWith(u"/modify"_s))
                written.append(request.path.section(u'/', -2, -2));
        }
        written.sort();
        return written;
    };
    if (firstPass == u"reconciliation")
        waitForTask(rig.passes->performFullReconciliation(), std::chrono::seconds(60));
    t.incrementalPass();

    QCOMPARE(writtenSince(before), labelled);
    for (const QString& id : std::as_const(labelled)) {
        QCOMPARE(rig.stored(id, account.id)->category, u"Work"_s);
        const QStringList names = namesOnMessage(rig, account, id);
        QVERIFY2(names.contains(u"Quillmarsh-Work"_s), qPrintable(id + u": "_s + names.join(u", ")));
    }
    QVERIFY(PendingWriteBackStore(rig.db()).pending(account.id).isEmpty());

    const qsizetype after = gmail.http().requests().size();
    rig.provider.clock.advance(300);
    t.history.addRecord(108, {});
    t.incrementalPass();
    waitForTask(rig.passes->performFullReconciliation(), std::chrono::seconds(60));
    waitForTask(rig.passes->performDeepSync(), std::chrono::seconds(60));
    t.incrementalPass();
    QCOMPARE(writtenSince(after), QStringList());
}

QM_TEST_MAIN(TestBackgroundSyncEndToEnd)

} // namespace tst_backgroundsyncendtoend
#include "tst_backgroundsyncendtoend.moc"
