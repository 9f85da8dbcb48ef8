#include "TestMain.h"
#include "WaitForTask.h"
#include "state/BackgroundRig.h"

#include "core/EnumTable.h"
#include "core/UuidText.h"
#include "platform/sqlite/SqliteConnection.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace tst_backgroundsyncpasses {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Results = QList<AccountSyncResult>;
using SkipInfo = std::optional<SyncSkipInfo>;

// Every text the status bar was given, in order.
struct StatusTrail
{
    explicit StatusTrail(ProcessingState& processing)
    {
        QObject::connect(&processing, &ProcessingState::backgroundSyncStatusChanged, &context,
                         [this, &processing] { texts.append(processing.backgroundSyncStatus()); });
    }
    QObject context;
    QStringList texts;
};

QList<EmailAccount> accounts(int count)
{
    QList<EmailAccount> list;
    for (int index = 0; index < count; ++index)
        list.append(AccountsRig::account(QString(QChar(u'A' + index))));
    return list;
}

AccountSyncResult fetched(const EmailAccount& account, int count)
{
    return {json::uuidText(account.id), true, count, std::nullopt, std::nullopt};
}

// The names of the user labels the message carries at Gmail, sorted.
QStringList gmailLabels(BackgroundRig& rig, const QString& id)
{
    const QStringList ids = rig.provider.gmail.messageLabelIds(id).value_or(QStringList());
    QStringList names;
    for (const QJsonObject& label : rig.provider.gmail.labels()) {
        if (ids.contains(label.value(u"id").toString()))
            names.append(label.value(u"name").toString());
    }
    names.sort();
    return names;
}

// What a program killed at this moment leaves of its store on disk.
void snapshotStore(const QString& storePath, const QString& snapshotPath)
{
    SqliteConnection reader = SqliteConnection::open(storePath, SqliteConnection::OpenMode::readOnly);
    reader.execute(u"VACUUM INTO '%1'"_s.arg(snapshotPath));
}

// The program starts again over the store as the kill left it.
void restartFrom(BackgroundRig& rig, const QString& snapshotPath)
{
    DatabaseService& db = rig.db();
    const QString path = db.storePath();
    db.beginFileReplacement();
    for (const QString& file : {path, path + u"-wal"_s, path + u"-shm"_s})
        QFile::remove(file);
    QVERIFY(QFile::copy(snapshotPath, path));
    db.endFileReplacement();
    rig.rebuildOperations();
}

} // namespace

class TestBackgroundSyncPasses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void incrementalPass_data();
    void incrementalPass();
    void noAccountsPublishesNothing();
    void replyFirstLoadedNowIsChecked();
    void catchUpRunsWithoutNewMail();
    void reconciliationAndDeepSync_data();
    void reconciliationAndDeepSync();
    void destroyedMidPassWritesNothing();
    void unfinishedWriteBackIsCompletedByTheNextPass_data();
    void unfinishedWriteBackIsCompletedByTheNextPass();
};

void TestBackgroundSyncPasses::incrementalPass_data()
{
    QTest::addColumn<int>("accountCount");
    QTest::addColumn<bool>("hasEngine");
    // Per account: fetched count, or "skip:<reason index>", or "error:<text>".
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<QStringList>("expectedStatuses");
    QTest::addColumn<SkipInfo>("expectedSkipInfo");
    QTest::addColumn<bool>("promptsSignIn");

    const QString ollama = u"ollama <ollama>"_s;
    QTest::addRow("new mail on one account")
        << 1 << true << QStringList{u"2"_s} << QStringList{ollama, u"incremental"_s, u"recentStatus"_s}
        << QStringList{u"Syncing 1 account..."_s, u"Categorizing: 2 emails remaining..."_s, QString()} << SkipInfo()
        << false;
    QTest::addRow("every account skipped")
        << 2 << true << QStringList{u"skip:3"_s, u"skip:2"_s} << QStringList{ollama, u"incremental"_s}
        << QStringList{u"Syncing 2 accounts..."_s, QString()} << SkipInfo(SyncSkipInfo{2, 2, SkipReason::batteryLow})
        << false;
    QTest::addRow("attempted accounts failed")
        << 3 << true << QStringList{u"skip:2"_s, u"error:Timed out"_s, u"error:HTTP 401 Unauthorized"_s}
        << QStringList{ollama, u"incremental"_s, u"recentStatus"_s}
        << QStringList{u"Syncing 3 accounts..."_s, QString()} << SkipInfo(SyncSkipInfo{1, 3, SkipReason::noNetwork})
        << true;
    QTest::addRow("no engine") << 1 << false << QStringList{u"0"_s} << QStringList()
                               << QStringList{u"Syncing 1 account..."_s, QString()} << SkipInfo() << false;
}

void TestBackgroundSyncPasses::incrementalPass()
{
    QFETCH(int, accountCount);
    QFETCH(bool, hasEngine);
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, expectedCalls);
    QFETCH(QStringList, expectedStatuses);
    QFETCH(SkipInfo, expectedSkipInfo);
    QFETCH(bool, promptsSignIn);
    BackgroundRig rig;
    rig.hasEngine = hasEngine;
    rig.rebuildOperations();
    const QList<EmailAccount> listed = accounts(accountCount);
    rig.state().accounts()->setAccounts(listed);
    rig.state().preferences()->setAutoProgressiveImportEnabled(false);
    ProcessingState& processing = *rig.state().processing();
    processing.setLastSyncSkipInfo(SyncSkipInfo{9, 9, SkipReason::cpuHigh});
    int newMail = 0;
    for (int index = 0; index < accountCount; ++index) {
        const QString outcome = outcomes.at(index);
        const QString id = json::uuidText(listed.at(index).id);
        if (outcome.startsWith(u"skip:"))
            rig.engine.incrementalResult.results.append(
                AccountSyncResult::skipped(id, SkipReason(outcome.mid(5).toInt())));
        else if (outcome.startsWith(u"error:"))
            rig.engine.incrementalResult.results.append(AccountSyncResult::failed(id, outcome.mid(6)));
        else
            rig.engine.incrementalResult.results.append(fetched(listed.at(index), newMail = outcome.toInt()));
    }
    // What the engine stored of the new mail.
    rig.engine.beforeIncrementalAnswer = [&] {
        QList<Email> arrived;
        for (int index = 0; index < newMail; ++index)
            arrived.append(rig.email(u"new%1"_s.arg(index), listed.first(), 10 + index));
        rig.db().setActiveAccountIds({listed.first().id});
        rig.db().saveBatch(arrived);
    };
    QList<BackgroundSyncProgress> progress;
    QObject::connect(&processing, &ProcessingState::backgroundSyncProgressChanged, &processing, [&] {
        if (processing.backgroundSyncProgress())
            progress.append(*processing.backgroundSyncProgress());
    });
    StatusTrail statuses(processing);

    waitForTask(rig.passes->performIncrementalSync());

    expectedCalls.replaceInStrings(u"<ollama>"_s, rig.ollama.baseURL());
    QCOMPARE(rig.engine.calls, expectedCalls);
    QCOMPARE(statuses.texts, expectedStatuses);
    QCOMPARE(processing.lastSyncSkipInfo(), expectedSkipInfo);
    QCOMPARE(processing.backgroundSyncProgress(), std::nullopt);
    QCOMPARE(progress.size(), hasEngine ? accountCount : 0);
    if (hasEngine) {
        const EmailAccount& last = listed.last();
        const QString name = last.displayName.isEmpty() ? last.email : last.displayName;
        QCOMPARE(progress.last(), (BackgroundSyncProgress{accountCount - 1, accountCount, name}));
    }
    QCOMPARE(processing.pendingReauthAccount().has_value(), promptsSignIn);
    QCOMPARE(processing.lastBackgroundSync().has_value(), newMail > 0);
    if (expectedSkipInfo)
        QVERIFY(rig.log.contains(u"general"_s,
                                 u"Background sync skipped %1 of %2 accounts: %3"_s.arg(expectedSkipInfo->skippedCount)
                                     .arg(accountCount)
                                     .arg(enumToString(expectedSkipInfo->primaryReason))));
    if (newMail > 0) {
        QCOMPARE(rig.state().mail()->emails().size(), newMail);
        QCOMPARE(rig.loaded(u"new0"_s, listed.first().id)->category, u"News"_s);
        QVERIFY(rig.log.contains(u"general"_s, u"Background sync complete: refreshed UI with 2 new emails"_s));
    }
}

void TestBackgroundSyncPasses::noAccountsPublishesNothing()
{
    BackgroundRig rig;
    ProcessingState& processing = *rig.state().processing();
    processing.setBackgroundSyncStatus(u"Earlier"_s);
    waitForTask(rig.passes->performIncrementalSync());
    waitForTask(rig.passes->performFullReconciliation());
    waitForTask(rig.passes->performDeepSync());
    QCOMPARE(processing.backgroundSyncStatus(), u"Earlier"_s);
    QVERIFY(rig.engine.calls.isEmpty());
    QCOMPARE(rig.log.messagesStartingWith(u"No active accounts for "_s),
             QStringList({u"No active accounts for incremental sync"_s, u"No active accounts for full reconciliation"_s,
                          u"No active accounts for deep sync"_s}));
}

void TestBackgroundSyncPasses::replyFirstLoadedNowIsChecked()
{
    BackgroundRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    rig.state().accounts()->setAccounts({account});
    rig.state().preferences()->setAutoProgressiveImportEnabled(false);
    Email own = rig.email(u"own"_s, account, 600);
    rig.storeAndLoad({own});
    TaskState& tasks = *rig.state().tasks();
    const QUuid taskId = rig.taskService.createTask(own, false, false, std::nullopt, tasks).id;
    rig.taskService.moveTask(taskId, TaskStage::waiting, u"Bob"_s, u"bob@example.com"_s, tasks);
    rig.program.clock.advance(4 * 3600);
    // The provider delivers a reply from three hours ago only now.
    Email reply = rig.email(u"reply"_s, account, 180);
    reply.from.address = u"bob@example.com"_s;
    rig.engine.incrementalResult.results = {fetched(account, 1)};
    rig.engine.beforeIncrementalAnswer = [&] { rig.db().saveBatch({reply}); };

    waitForTask(rig.passes->performIncrementalSync());

    QVERIFY(tasks.tasksWithPendingReplies().contains(taskId));
    QVERIFY(rig.log.contains(u"general"_s, u"Detected replies for 1 waiting tasks"_s));
}

void TestBackgroundSyncPasses::catchUpRunsWithoutNewMail()
{
    BackgroundRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    rig.state().accounts()->setAccounts({account});
    rig.state().preferences()->setAutoProgressiveImportEnabled(false);
    Email done = rig.email(u"done"_s, account);
    done.category = u"Work"_s;
    Email empty = rig.email(u"empty"_s, account);
    empty.category = QString();
    rig.storeAndLoad({done, empty});
    rig.engine.incrementalResult.results = {fetched(account, 0)};
    // What the last manual sync found of the model.
    rig.state().processing()->setModelProblem(u"The model left 1 emails uncategorized in the last sync"_s);

    waitForTask(rig.passes->performIncrementalSync());

    QVERIFY(rig.log.contains(u"general"_s,
                             u"No new emails, but 1 uncategorized emails found - running catch-up categorization"_s));
    QCOMPARE(rig.stored(u"empty"_s, account.id)->category, u"News"_s);
    QCOMPARE(rig.state().processing()->lastBackgroundSync(), std::nullopt);
    // The model answered again.
    QCOMPARE(rig.state().processing()->modelProblem(), std::nullopt);
}

void TestBackgroundSyncPasses::reconciliationAndDeepSync_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("purged");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<QStringList>("expectedStatuses");
    QTest::addColumn<QStringList>("expectedLines");

    const QStringList reconcileCalls{u"reconcile"_s, u"statusReconciliation"_s, u"historicalWindow"_s};
    const QStringList reconcileStatuses{u"Reconciling 1 account..."_s, u"Checking inbox status..."_s, QString()};
    const QStringList deepCalls{u"deepSync"_s, u"purge"_s};
    const QStringList deepStatuses{u"Deep sync for 1 account..."_s, u"Cleaning up old archived emails..."_s, QString()};
    QTest::addRow("reconciliation found nothing")
        << false << 0 << 0 << 0 << QString() << reconcileCalls << reconcileStatuses << QStringList();
    QTest::addRow("reconciliation only deleted")
        << false << 0 << 2 << 0 << QString() << reconcileCalls << reconcileStatuses
        << QStringList{u"Reconciliation complete: +0 new, -2 deleted"_s};
    QTest::addRow("reconciliation refused sign-in")
        << false << 0 << 0 << 0 << u"Token expired"_s << reconcileCalls << reconcileStatuses << QStringList();
    QTest::addRow("deep sync fetched and purged") << true << 3 << 0 << 4 << QString() << deepCalls << deepStatuses
                                                  << QStringList{u"Deep sync complete: fetched 3 historical emails"_s,
                                                                 u"Purged 4 emails archived more than 30 days ago"_s};
    QTest::addRow("deep sync only purged") << true << 0 << 0 << 1 << QString() << deepCalls << deepStatuses
                                           << QStringList{u"Purged 1 emails archived more than 30 days ago"_s};
}

void TestBackgroundSyncPasses::reconciliationAndDeepSync()
{
    QFETCH(bool, deep);
    QFETCH(int, added);
    QFETCH(int, removed);
    QFETCH(int, purged);
    QFETCH(QString, error);
    QFETCH(QStringList, expectedCalls);
    QFETCH(QStringList, expectedStatuses);
    QFETCH(QStringList, expectedLines);
    BackgroundRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    rig.state().accounts()->setAccounts({account});
    const QString id = json::uuidText(account.id);
    const std::optional<QString> failure = error.isEmpty() ? std::nullopt : std::optional(error);
    rig.engine.reconciliationResult.results = {{id, !failure, added, removed, failure}};
    rig.engine.deepSyncResult.results = {{id, failure == std::nullopt, added, failure, std::nullopt}};
    rig.engine.statusResults = {{id, true, 5, 0, std::nullopt}};
    rig.engine.purged = purged;
    int reloads = 0;
    QObject::connect(rig.state().mail(), &MailState::emailsReset, rig.state().mail(), [&] { ++reloads; });
    rig.storeAndLoad({});
    reloads = 0;
    StatusTrail statuses(*rig.state().processing());

    waitForTask(deep ? rig.passes->performDeepSync() : rig.passes->performFullReconciliation());

    expectedCalls.prepend(u"ollama "_s + rig.ollama.baseURL());
    QCOMPARE(rig.engine.calls, expectedCalls);
    QCOMPARE(statuses.texts, expectedStatuses);
    QStringList lines = rig.log.messagesStartingWith(u"Reconciliation complete"_s)
                        + rig.log.messagesStartingWith(u"Deep sync complete"_s)
                        + rig.log.messagesStartingWith(u"Purged "_s);
    QCOMPARE(lines, expectedLines);
    QCOMPARE(rig.state().processing()->lastBackgroundSync().has_value(), added + removed > 0);
    QCOMPARE(rig.state().processing()->pendingReauthAccount().has_value(), !error.isEmpty());
    QTRY_COMPARE(reloads, int(added + removed > 0) + int(purged > 0));
    if (deep)
        QCOMPARE(rig.engine.daysBackSeen, 30);
}

void TestBackgroundSyncPasses::destroyedMidPassWritesNothing()
{
    BackgroundRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    rig.state().accounts()->setAccounts({account});
    rig.engine.incrementalResult.results = {
        AccountSyncResult::skipped(json::uuidText(account.id), SkipReason::cpuHigh)};
    rig.engine.holdNextCall();
    bool finished = false;
    auto pass = [](BackgroundSyncPasses* passes, bool& done) -> QCoro::Task<void> {
        co_await passes->performIncrementalSync();
        done = true;
    };
    QCoro::Task<void> running = pass(rig.passes.get(), finished);
    QTRY_COMPARE(rig.engine.calls.size(), 2);
    rig.destroyOperations();
    rig.engine.release();
    QTRY_VERIFY(finished);
    QCOMPARE(rig.state().processing()->backgroundSyncStatus(), u"Syncing 1 account..."_s);
    QCOMPARE(rig.state().processing()->lastSyncSkipInfo(), std::nullopt);
}

void TestBackgroundSyncPasses::unfinishedWriteBackIsCompletedByTheNextPass_data()
{
    QTest::addColumn<bool>("killed");

    // Gmail limits the account's requests: the pass waits none out.
    QTest::addRow("rate limited") << false;
    // The program dies while the modify writing the category and its label
    // is on its way.
    QTest::addRow("killed during the label write") << true;
}

void TestBackgroundSyncPasses::unfinishedWriteBackIsCompletedByTheNextPass()
{
    QFETCH(bool, killed);
    BackgroundRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    rig.state().accounts()->setAccounts({account});
    rig.state().preferences()->setAutoProgressiveImportEnabled(false);
    rig.ollama.setGenerateReply(u"Bills | Labels: Finance | ActionRequired: no"_s);
    rig.provider.gmail.addMessage(FakeGmailServer::message(u"m1"_s, rig.now().toMSecsSinceEpoch()));
    const QString modify = FakeGmailServer::modifyPathPattern.toString();
    const QTemporaryDir snapshots;
    const QString snapshot = snapshots.filePath(u"killed.sqlite"_s);
    if (killed) {
        const QString store = rig.db().storePath();
        auto modifies = std::make_shared<std::atomic<int>>(0);
        rig.provider.gmail.http().setInterceptor(
            [store, snapshot, modifies](const RecordedRequest& request) -> std::optional<FakeResponse> {
                if (request.method != "POST" || !request.path.endsWith(u"/modify"_s) || ++*modifies != 1)
                    return std::nullopt;
                snapshotStore(store, snapshot);
                return FakeGmailServer::error(503, u"Backend error"_s, u"UNAVAILABLE"_s);
            });
    } else {
        FakeResponse tooMany = FakeResponse::json(R"({"error":{"code":429}})", 429);
        tooMany.headers.append({QByteArray("Retry-After"), QByteArray("30")});
        rig.provider.gmail.failRequest(modify, 1, tooMany, "POST");
    }
    rig.engine.incrementalResult.results = {fetched(account, 1)};
    rig.engine.beforeIncrementalAnswer = [&] {
        rig.db().setActiveAccountIds({account.id});
        rig.db().saveBatch({rig.email(u"m1"_s, account)});
    };

    waitForTask(rig.passes->performIncrementalSync());

    QCOMPARE(rig.stored(u"m1"_s, account.id)->category, u"Bills"_s);
    QCOMPARE(gmailLabels(rig, u"m1"_s), QStringList());
    if (killed) {
        rig.provider.gmail.http().setInterceptor({});
        restartFrom(rig, snapshot);
    } else {
        QCOMPARE(rig.provider.sleeper.waits(), QList<std::chrono::milliseconds>());
    }
    QCOMPARE(rig.writeBack->store().pending(account.id).size(), 1);
    rig.engine.incrementalResult.results = {fetched(account, 0)};
    rig.engine.beforeIncrementalAnswer = {};

    waitForTask(rig.passes->performIncrementalSync());

    QCOMPARE(gmailLabels(rig, u"m1"_s), (QStringList{u"QM-Finance"_s, u"Quillmarsh-Bills"_s}));
    QCOMPARE(rig.writeBack->store().pending(account.id).size(), 0);
    QCOMPARE(rig.stored(u"m1"_s, account.id)->category, u"Bills"_s);
}

QM_TEST_MAIN(TestBackgroundSyncPasses)

} // namespace tst_backgroundsyncpasses
#include "tst_backgroundsyncpasses.moc"
