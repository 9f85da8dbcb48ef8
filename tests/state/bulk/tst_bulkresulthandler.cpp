#include "TestMain.h"
#include "app/TestAppContext.h"
#include "fakes/MailServiceRig.h"
#include "state/BulkOperationRig.h"

#include "models/BulkOperation.h"
#include "models/EmailTask.h"
#include "services/mail/BulkActionResult.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/bulk/BulkResultHandler.h"
#include "state/mail/MailState.h"
#include "state/ProcessingState.h"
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
