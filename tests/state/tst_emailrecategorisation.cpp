/*
 * Checks what moving a message to another category sets off: the loaded mail, the stored row, the
 * task list and the learning data change, and the result is sent to Gmail. A rig joins a fake
 * provider to the state and store of a program holding one message. Local effects are checked
 * together with the provider's recorded requests, including the cases where nothing may be sent or
 * where the provider refuses. The end of the write-back is announced by a signal, which most tests
 * wait for through the rig.
 */
#include "TestMain.h"
#include "fakes/MailServiceRig.h"
#include "state/AccountsRig.h"

#include "state/AccountsState.h"
#include "state/EmailRecategorisation.h"
#include "state/MailState.h"
#include "state/Preferences.h"
#include "state/TaskService.h"
#include "state/TaskState.h"

#include <QSignalSpy>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString messageId = u"m1"_s;

// The provider side from MailServiceRig, the state and store of a started
// program from AccountsRig, one Gmail message loaded and stored.
struct Rig
{
    // Provider and program come first because the account, the task service and the object under
    // test are built from them.
    MailServiceRig provider;
    AccountsRig program;
    EmailAccount account = provider.gmailAccount();
    TaskService taskService{program.taskStore, program.database, provider.service, program.keychainService,
                            program.clock.clock()};
    EmailRecategorisation change{
        {*program.state().mail(), *program.state().tasks(), *program.state().preferences(),
         *program.state().accounts()},
        {taskService, provider.service, program.database, program.refreshTokens, program.clock.clock()}};
    Email email;

    explicit Rig(const std::optional<QString>& category)
    {
        provider.gmail.addMessage(FakeGmailServer::message(messageId, 1'741'600'000'000));
        program.state().accounts()->setAccounts({account});
        email.id = messageId;
        email.providerAccountId = account.id;
        email.subject = u"Invoice"_s;
        email.from.address = u"bill@shop.com"_s;
        email.category = category;
        email.receivedDate = AccountsRig::start.addDays(-1);
        // The account is made active before its message is saved, and the message goes into both
        // the store and the loaded list, as in a program that has finished loading.
        program.database.setActiveAccountIds({account.id});
        program.database.saveEmail(email);
        program.state().mail()->setEmails({email});
    }

    // Reads from the database and not from memory. The message is dated one day before the start,
    // inside the two-day window; constFirst() needs at least one row, so a lost row would break
    // the call.
    [[nodiscard]] std::optional<QString> storedCategory()
    {
        return program.database.fetchEmails(account.id, AccountsRig::start.addDays(-2), AccountsRig::start)
            .constFirst()
            .category;
    }
    void recategorise(const QString& category)
    {
        // The spy is set up before the call so that a signal sent at once is not missed. The wait
        // fails after five seconds, so the signal must come after a failed write-back too.
        QSignalSpy done(&change, &EmailRecategorisation::writeBackFinished);
        change.recategorizeEmail(email, category);
        QVERIFY(done.wait(5000));
    }
};

} // namespace

class TestEmailRecategorisation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tasksFollow_data();
    void tasksFollow();
    void unloadedMessageChangesNothing();
    void sameIdInAnotherAccountStaysAsItWas();
    void removedAccountSendsNothing();
    void providerFailureKeepsTheChange();
};

void TestEmailRecategorisation::tasksFollow_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("hadTask");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("tasksAfter");
    QTest::addColumn<int>("negativeExamples");
    // The target category is recognised in lower case as well, so the move creates a task.
    QTest::addRow("into tasks") << u"Work"_s << false << u"tasks"_s << 1 << 0;
    // Taking a message with a task out of the category removes the task and records one negative
    // example. The row below without a task records none, as there was no task to reject.
    QTest::addRow("out of tasks") << u"Tasks"_s << true << u"Work"_s << 0 << 1;
    // Only the spelling changes and the message stays in the category, so its task is kept and
    // nothing counts as a rejection.
    QTest::addRow("tasks in capitals") << u"Tasks"_s << true << u"TASKS"_s << 1 << 0;
    QTest::addRow("out of tasks without a task") << u"Tasks"_s << false << u"Work"_s << 0 << 0;
    QTest::addRow("same category") << u"Work"_s << false << u"Work"_s << 0 << 0;
}

void TestEmailRecategorisation::tasksFollow()
{
    QFETCH(QString, from);
    QFETCH(bool, hadTask);
    QFETCH(QString, to);
    QFETCH(int, tasksAfter);
    QFETCH(int, negativeExamples);
    Rig rig(from);
    // The task has to exist before the move, since the row tests what happens to it.
    if (hadTask)
        rig.taskService.createTask(rig.email, false, true, std::nullopt, *rig.program.state().tasks());

    rig.recategorise(to);

    const MailState& mail = *rig.program.state().mail();
    QCOMPARE(mail.emails().constFirst().category, to);
    QCOMPARE(mail.categorizedEmails().value(messageId).category, to);
    QCOMPARE(rig.storedCategory(), to);
    QCOMPARE(rig.program.state().tasks()->tasks().size(), tasksAfter);
    const Preferences& preferences = *rig.program.state().preferences();
    QCOMPARE(preferences.actionLearning().negativeExamples.size(), negativeExamples);
    // The expected value is the same for all rows, so choosing the category a message already has
    // counts as a correction too.
    QCOMPARE(preferences.categoryLearning().getTotalManualCorrections(), 1);
}

void TestEmailRecategorisation::unloadedMessageChangesNothing()
{
    Rig rig(u"Work"_s);
    Email other = rig.email;
    // The message id is the loaded one but the account is not, so the pair matches nothing and the
    // call must leave list, store and learning data alone.
    other.providerAccountId = QUuid::createUuid();
    rig.change.recategorizeEmail(other, u"News"_s);
    QCOMPARE(rig.program.state().mail()->emails().constFirst().category, u"Work"_s);
    QCOMPARE(rig.storedCategory(), u"Work"_s);
    QCOMPARE(rig.program.state().preferences()->categoryLearning().getTotalManualCorrections(), 0);
    // Runs the event loop briefly, so that a request started by mistake would have time to show up
    // in the record.
    QTest::qWait(50);
    QVERIFY(rig.provider.gmail.http().requests().isEmpty());
}

void TestEmailRecategorisation::sameIdInAnotherAccountStaysAsItWas()
{
    Rig rig(u"Work"_s);
    Email twin = rig.email;
    twin.providerAccountId = QUuid::createUuid();
    // Both accounts are named active, so that neither row is treated as left over from an account
    // that is gone.
    rig.program.database.setActiveAccountIds({rig.account.id, twin.providerAccountId});
    rig.program.database.saveEmail(twin);
    rig.program.state().mail()->setEmails({rig.email, twin});

    rig.recategorise(u"News"_s);

    const MailState& mail = *rig.program.state().mail();
    // The position is looked up by message id and account together; by id alone the two messages
    // could not be told apart.
    QCOMPARE(mail.emails().at(mail.indexOf(messageId, rig.account.id)).category, u"News"_s);
    QCOMPARE(mail.emails().at(mail.indexOf(messageId, twin.providerAccountId)).category, u"Work"_s);
    QCOMPARE(rig.storedCategory(), u"News"_s);
    const QList<Email> twinRows =
        rig.program.database.fetchEmails(twin.providerAccountId, AccountsRig::start.addDays(-2), AccountsRig::start);
    QCOMPARE(twinRows.constFirst().category, u"Work"_s);
}

void TestEmailRecategorisation::removedAccountSendsNothing()
{
    Rig rig(u"Work"_s);
    // The account goes while its message is still loaded. The change is kept locally, but with no
    // account there is nobody to send it to, so the test waits a fixed time and not for the
    // signal.
    rig.program.state().accounts()->setAccounts({});
    rig.change.recategorizeEmail(rig.email, u"News"_s);
    QCOMPARE(rig.storedCategory(), u"News"_s);
    QTest::qWait(50);
    QVERIFY(rig.provider.gmail.http().requests().isEmpty());
}

void TestEmailRecategorisation::providerFailureKeepsTheChange()
{
    Rig rig(u"Work"_s);
    // Every request gets a server error, so the write-back cannot succeed.
    rig.provider.gmail.http().setInterceptor(
        [](const RecordedRequest&) { return std::optional(FakeResponse::json(R"({"error":{"code":500}})", 500)); });
    rig.recategorise(u"News"_s);
    // Shows that the write-back was tried. Without this check the test would also pass if nothing
    // had been sent.
    QVERIFY(!rig.provider.gmail.http().requests().isEmpty());
    // The local change is not rolled back: list and store keep the new category although the
    // provider refused it.
    QCOMPARE(rig.program.state().mail()->emails().constFirst().category, u"News"_s);
    QCOMPARE(rig.storedCategory(), u"News"_s);
}

QM_TEST_MAIN(TestEmailRecategorisation)
#include "tst_emailrecategorisation.moc"
