#include "StateWait.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "fakes/MailServiceRig.h"
#include "state/BulkOperationRig.h"

#include "core/UuidText.h"
#include "models/BulkOperation.h"
#include "models/EmailTask.h"
#include "platform/PendingWork.h"
#include "services/mail/BulkActionResult.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/bulk/BulkOperationResume.h"
#include "state/bulk/BulkResultHandler.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/mail/ReadStatusChange.h"
#include "state/tasks/TaskState.h"

namespace tst_bulkresulthandler {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The handler as the program builds it, over a real store file: two
// accounts, each with the messages "a" and "b" loaded, stored and hidden as
// a run hides them, and a task for the Office 365 "a".
struct HandlerRig
{
    HandlerRig()
    {
        state().accounts()->setAccounts({office, gmail});
        for (const Email& email : emails) {
            app.context().databaseService().saveEmail(email);
            handler().hideForRun(BulkEmailAction::archive, {email});
        }
        state().mail()->setEmails(emails);
        EmailTask task = EmailTask::create(EmailKey{u"a"_s, office.id}, app.clock.clock());
        app.context().taskDatabaseService().saveTask(task);
        state().tasks()->setTasks({task});
    }

    [[nodiscard]] AppState& state() { return app.context().appState(); }
    [[nodiscard]] BulkResultHandler& handler() { return app.context().bulkResultHandler(); }
    // "<id>@office" or "<id>@gmail" of each message that is so.
    [[nodiscard]] QStringList keys(const std::function<bool(const Email&)>& holds)
    {
        QStringList keys;
        for (const Email& email : emails) {
            if (holds(email))
                keys.append(email.id + (email.providerAccountId == office.id ? u"@office"_s : u"@gmail"_s));
        }
        return keys;
    }
    [[nodiscard]] QStringList stored()
    {
        return keys([this](const Email& email) {
            return app.context().databaseService().fetchEmailIds(email.providerAccountId).contains(email.id);
        });
    }
    [[nodiscard]] QStringList loaded()
    {
        return keys(
            [this](const Email& email) { return state().mail()->indexOf(email.id, email.providerAccountId) >= 0; });
    }
    [[nodiscard]] QStringList hidden()
    {
        return keys(
            [this](const Email& email) { return state().mail()->temporarilyExcludedEmailIds().contains(email.key()); });
    }

    TestAppContext app;
    EmailAccount office = MailServiceRig().office365Account();
    EmailAccount gmail = MailServiceRig().gmailAccount();
    QList<Email> emails = [this] {
        QList<Email> all = BulkOperationRig::messages(u"a"_s, 1, office) + BulkOperationRig::messages(u"a"_s, 1, gmail);
        Email b = BulkOperationRig::messages(u"b"_s, 1, office).constFirst();
        b.id = u"b"_s;
        all[0].id = u"a"_s;
        all[1].id = u"a"_s;
        return all << b;
    }();
};

// Where a bulk run starts: the email list (and the newsletter feed's
// archive, spam and delete), the newsletter feed's mark read, or the resume
// of a run a quit cut off.
enum class Start { list, feed, resume };

// One account's messages "m0" … loaded and stored, the run over them with one
// message refused at its provider every time it is tried, and its provider
// batches held at the fake until the test lets each one through.
struct BatchedRunRig
{
    static constexpr int failing = 7;

    BatchedRunRig(BulkEmailAction action, EmailProvider provider)
        : action(action)
        , account(provider == EmailProvider::gmail ? MailServiceRig().gmailAccount()
                                                   : MailServiceRig().office365Account())
        , batchSize(provider == EmailProvider::gmail ? 100 : 20)
        , emails(BulkOperationRig::messages(u"m"_s, batchSize * 2 + 5, account))
    {
        for (Email& email : emails)
            email.isRead = action != BulkEmailAction::markRead;
        state().accounts()->setAccounts({account});
        app.context().databaseService().saveBatch(emails);
        state().mail()->setEmails(emails);
        refuse(u"m%1"_s.arg(failing));
        server().hold("POST", batchPath());
    }
    ~BatchedRunRig() { server().release("POST", batchPath()); }

    [[nodiscard]] bool gmail() const { return account.provider == EmailProvider::gmail; }
    [[nodiscard]] AppState& state() { return app.context().appState(); }
    [[nodiscard]] FakeHttpServer& server() { return gmail() ? app.gmail.http() : app.graph.http(); }
    [[nodiscard]] QString batchPath() const
    {
        return gmail() ? FakeGmailServer::batchPath.toString() : FakeGraphServer::batchPath.toString();
    }
    [[nodiscard]] qsizetype batchesSent() { return server().requests("POST", batchPath()).size(); }

    void refuse(const QString& id)
    {
        for (int occurrence = 1; occurrence <= 2 * BulkOperationService::attempts; ++occurrence) {
            if (gmail()) {
                app.gmail.failRequest(u"/gmail/v1/users/me/messages/%1/trash"_s.arg(id), occurrence,
                                      FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s), "POST");
            } else {
                app.graph.failRequest(u"/v1\\.0/me/messages/%1(/move)?"_s.arg(id), occurrence,
                                      FakeGraphServer::error(500, u"Down"_s, u"Down."_s), graphMethod());
            }
        }
    }
    [[nodiscard]] QByteArray graphMethod() const
    {
        if (action == BulkEmailAction::markRead || action == BulkEmailAction::markUnread)
            return "PATCH";
        return action == BulkEmailAction::delete_ ? "DELETE" : "POST";
    }

    QCoro::Task<void> start(Start way)
    {
        switch (way) {
        case Start::list:
            co_await app.context().messageActions().runBulk(action, emails, true, cancel);
            break;
        case Start::feed:
            co_await app.context().readStatusChange().bulkMarkAsRead(emails);
            break;
        case Start::resume:
            co_await app.context().bulkOperationResume().resume(storeCutOffRun());
            break;
        }
    }

    // A run cut off by a quit before it sent anything.
    QUuid storeCutOffRun()
    {
        BulkOperation operation;
        operation.id = QUuid::createUuid();
        operation.actionType = action;
        operation.status = BulkOperationStatus::partiallyFailed;
        operation.totalCount = qint32(emails.size());
        for (const Email& email : std::as_const(emails))
            operation.pendingEmailIds.append(email.id);
        operation.accountIds = {json::uuidText(account.id)};
        operation.createdDate = app.clock.now().addSecs(-600);
        operation.lastUpdatedDate = operation.createdDate;
        operation.lastError = u"Interrupted by app quit"_s;
        app.context().bulkOperationDatabaseService().saveOperation(operation);
        return operation.id;
    }

    [[nodiscard]] QString storedStatus()
    {
        const QList<BulkOperation> all = app.context().bulkOperationDatabaseService().fetchAllOperations();
        return all.isEmpty() ? QString() : enumToString(all.constFirst().status);
    }

    // The messages that have taken the action in the store, and in the
    // loaded mail; each as "<id>".
    [[nodiscard]] QStringList doneInStore()
    {
        QStringList done;
        const QList<Email> rows = app.context().databaseService().fetchEmails(
            account.id, QDateTime(QDate(2000, 1, 1), QTime()), QDateTime(QDate(2100, 1, 1), QTime()));
        QHash<QString, bool> stored;
        for (const Email& row : rows)
            stored.insert(row.id, row.isRead);
        for (const Email& email : std::as_const(emails)) {
            const auto row = stored.constFind(email.id);
            if (row == stored.cend() ? removes() : !removes() && *row == (action == BulkEmailAction::markRead))
                done.append(email.id);
        }
        return done;
    }
    [[nodiscard]] QStringList doneInLoadedMail()
    {
        QStringList done;
        MailState& mail = *state().mail();
        for (const Email& email : std::as_const(emails)) {
            const qsizetype index = mail.indexOf(email.id, account.id);
            if (index < 0 ? removes()
                          : !removes() && mail.emails().at(index).isRead == (action == BulkEmailAction::markRead))
                done.append(email.id);
        }
        return done;
    }
    [[nodiscard]] QStringList ids() const
    {
        QStringList ids;
        for (const Email& email : emails)
            ids.append(email.id);
        return ids;
    }
    // The first `count` messages, but the refused one.
    [[nodiscard]] QStringList answered(qsizetype count) const
    {
        QStringList ids;
        for (qsizetype i = 0; i < count; ++i) {
            if (i != failing)
                ids.append(emails.at(i).id);
        }
        return ids;
    }
    [[nodiscard]] bool removes() const { return BulkResultHandler::removesFromInbox(action); }

    TestAppContext app;
    BulkEmailAction action;
    EmailAccount account;
    int batchSize;
    QList<Email> emails;
    CancelToken cancel;
};

} // namespace

class TestBulkResultHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCopyCountsAsDoneOnlyWhenNoCopyOfItsIdFailed_data()
    {
        QTest::addColumn<QStringList>("succeeded");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QStringList>("left");

        QTest::addRow("all done") << QStringList{u"a"_s, u"b"_s} << QStringList() << QStringList();
        // The provider answers by id: one of the two "a" failed, so either
        // may still be in its mailbox.
        QTest::addRow("one copy of a failed")
            << QStringList{u"a"_s, u"b"_s} << QStringList{u"a"_s} << QStringList{u"a@office"_s, u"a@gmail"_s};
        // Never reached by the run.
        QTest::addRow("b not reached") << QStringList{u"a"_s} << QStringList() << QStringList{u"b@office"_s};
    }

    void aCopyCountsAsDoneOnlyWhenNoCopyOfItsIdFailed()
    {
        QFETCH(QStringList, succeeded);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, left);
        HandlerRig rig;
        BulkActionResult result;
        result.successfulEmailIds = succeeded;
        result.failedEmailIds = failed;

        const BulkResultHandler::Outcome outcome =
            rig.handler().handle(BulkEmailAction::delete_, rig.emails, true, result);

        QCOMPARE(rig.stored(), left);
        QCOMPARE(rig.loaded(), left);
        QCOMPARE(rig.hidden().size(), rig.emails.size() - left.size());
        for (const QString& key : left)
            QVERIFY(!rig.hidden().contains(key));
        QCOMPARE(outcome.succeeded.size(), rig.emails.size() - left.size());
        // Delete takes the task with its message, whatever `keepTasks` says.
        QCOMPARE(rig.state().tasks()->tasks().isEmpty(), !left.contains(u"a@office"_s));
    }

    void archiveKeepsTasksAndTakesRenewedAccounts()
    {
        HandlerRig rig;
        BulkActionResult result;
        result.successfulEmailIds = {u"a"_s, u"b"_s};
        EmailAccount renewed = rig.office;
        renewed.accessToken = u"renewed"_s;
        result.refreshedAccounts.insert(renewed.id, renewed);

        const BulkResultHandler::Outcome outcome =
            rig.handler().handle(BulkEmailAction::archive, rig.emails, true, result);

        QCOMPARE(outcome.keptTasks, 1);
        QCOMPARE(rig.state().tasks()->tasks().constFirst().emailSubject, u"Message 0"_s);
        QCOMPARE(rig.state().accounts()->account(rig.office.id)->accessToken, u"renewed"_s);
        QVERIFY(rig.stored().isEmpty());
        QVERIFY(!outcome.promptedForSignIn);
    }

    void failuresPromptForSignInOrWaitForResume()
    {
        HandlerRig rig;
        BulkOperation waiting;
        waiting.actionType = BulkEmailAction::archive;
        waiting.pendingEmailIds = {u"b"_s};
        rig.state().processing()->setPendingBulkOperations({waiting});
        BulkActionResult result;
        result.failedEmailIds = {u"b"_s};
        result.authErrorAccount = rig.office;

        const BulkResultHandler::Outcome archive =
            rig.handler().handle(BulkEmailAction::archive, {rig.emails.at(2)}, true, result);
        QVERIFY(archive.heldForResume);
        QVERIFY(archive.promptedForSignIn);
        QCOMPARE(rig.state().processing()->pendingReauthAccount()->id, rig.office.id);

        // An operation of another action does not speak for these failures.
        result.authErrorAccount.reset();
        const BulkResultHandler::Outcome spam =
            rig.handler().handle(BulkEmailAction::spam, {rig.emails.at(2)}, true, result);
        QVERIFY(!spam.heldForResume);
        QVERIFY(!spam.promptedForSignIn);
    }

    void eachBatchTakesEffectWhenItIsAnswered_data()
    {
        QTest::addColumn<Start>("way");
        QTest::addColumn<BulkEmailAction>("action");
        QTest::addColumn<EmailProvider>("provider");

        using A = BulkEmailAction;
        const EmailProvider office = EmailProvider::office365;
        QTest::addRow("list, mark read, Office 365") << Start::list << A::markRead << office;
        QTest::addRow("list, mark unread, Office 365") << Start::list << A::markUnread << office;
        QTest::addRow("list, archive, Office 365") << Start::list << A::archive << office;
        QTest::addRow("list, delete, Gmail") << Start::list << A::delete_ << EmailProvider::gmail;
        QTest::addRow("feed, mark read, Office 365") << Start::feed << A::markRead << office;
        QTest::addRow("resume, mark read, Office 365") << Start::resume << A::markRead << office;
        QTest::addRow("resume, spam, Office 365") << Start::resume << A::spam << office;
        QTest::addRow("resume, delete, Gmail") << Start::resume << A::delete_ << EmailProvider::gmail;
    }

    // A run of three provider batches that keeps trying one refused message:
    // each batch's messages take their new state in the store and the loaded
    // mail as soon as the batch is answered, not once the run has given up on
    // the refused one minutes later; a quit during the wait keeps them so.
    void eachBatchTakesEffectWhenItIsAnswered()
    {
        QFETCH(Start, way);
        QFETCH(BulkEmailAction, action);
        QFETCH(EmailProvider, provider);
        BatchedRunRig rig(action, provider);

        QCoro::Task<void> running = rig.start(way);

        for (int batch = 0; batch < 3; ++batch) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.batchesSent(), batch + 1, stateWait);
            const QStringList done = rig.answered(qsizetype(batch) * rig.batchSize);
            QCOMPARE(rig.doneInStore(), done);
            // The feed marks every message read on screen as the run starts.
            if (way != Start::feed)
                QCOMPARE(rig.doneInLoadedMail(), done);
            rig.server().releaseOne("POST", rig.batchPath());
        }
        // Waiting to try the refused message again.
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedStatus(), u"pending"_s, stateWait);
        const QStringList allButRefused = rig.answered(rig.emails.size());
        QCOMPARE(rig.doneInStore(), allButRefused);
        // The feed's mark shows on every message until the run gives up on one.
        QCOMPARE(rig.doneInLoadedMail(), way == Start::feed ? rig.ids() : allButRefused);

        // The program ends during the wait.
        PendingWork::finishAll();
        waitForTask(std::move(running));
        QCOMPARE(rig.doneInStore(), allButRefused);
        QCOMPARE(rig.doneInLoadedMail(), allButRefused);
        const EmailKey refused{u"m%1"_s.arg(BatchedRunRig::failing), rig.account.id};
        QVERIFY(!rig.state().mail()->temporarilyExcludedEmailIds().contains(refused));
    }

    void markReadChangesTheStoredReadState()
    {
        HandlerRig rig;
        BulkActionResult result;
        result.successfulEmailIds = {u"b"_s};
        rig.handler().hideForRun(BulkEmailAction::markRead, rig.emails);

        rig.handler().handle(BulkEmailAction::markRead, {rig.emails.at(2)}, true, result);

        QVERIFY(rig.state().mail()->emails().at(rig.state().mail()->indexOf(u"b"_s, rig.office.id)).isRead);
        const QList<Email> stored = rig.app.context().databaseService().fetchEmails(
            rig.office.id, QDateTime(QDate(2000, 1, 1), QTime()), QDateTime(QDate(2100, 1, 1), QTime()));
        for (const Email& email : stored)
            QCOMPARE(email.isRead, email.id == u"b"_s);
        QCOMPARE(rig.stored().size(), 3);
    }
};

QM_TEST_MAIN(TestBulkResultHandler)

} // namespace tst_bulkresulthandler

#include "tst_bulkresulthandler.moc"
