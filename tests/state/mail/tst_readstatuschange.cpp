/*
 * Follows one change of the read status through three places: the loaded list in MailState, the
 * stored rows and the fake Gmail server. The loaded list changes as soon as the task is started,
 * and the stored rows follow once the provider has answered. A failed request takes the loaded
 * value back, for a single message as for the part of a bulk change that failed. The tests
 * therefore look at the state twice, between starting a task and waiting for it, and again
 * afterwards.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "state/BulkOperationRig.h"

#include "core/Error.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/ProcessingState.h"
#include "state/mail/ReadStatusChange.h"

namespace tst_readstatuschange {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString messageId = u"m1"_s;

// The provider side from MailServiceRig, the state and store of a started
// program from AccountsRig, one unread Gmail message loaded and stored.
struct Rig
{
    BulkOperationRig bulk;
    MailServiceRig& provider = bulk.provider;
    AccountsRig& program = bulk.program;
    EmailAccount account = provider.gmailAccount();
    Email email;
    ReadStatusChange& change = bulk.readStatus;

    Rig()
    {
        provider.gmail.addMessage(FakeGmailServer::message(messageId, 1'741'600'000'000));
        program.state().accounts()->setAccounts({account});
        email.id = messageId;
        email.providerAccountId = account.id;
        email.subject = u"Hello"_s;
        // One day before the fixed start, so that the window of two days read by storedRead()
        // holds this message.
        email.receivedDate = AccountsRig::start.addDays(-1);
        program.database.setActiveAccountIds({account.id});
        program.database.saveEmail(email);
        program.state().mail()->setEmails({email});
    }

    [[nodiscard]] bool shownRead()
    {
        const MailState& mail = *program.state().mail();
        // The position goes to at() unchecked, so the message must be loaded for its account
        // before this is called.
        return mail.emails().at(mail.indexOf(messageId, account.id)).isRead;
    }
    [[nodiscard]] bool storedRead()
    {
        // constFirst() needs at least one row, which the constructor's saveEmail() provides.
        return program.database.fetchEmails(account.id, AccountsRig::start.addDays(-2), AccountsRig::start)
            .constFirst()
            .isRead;
    }
};

} // namespace

class TestReadStatusChange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void providerAnswer_data();
    void providerAnswer();
    void unknownAccountChangesNothing();
    void toggleFlipsTheLoadedValue();
    void bulkMarkAsReadKeepsWhatTheProviderTook();
    void bulkMarkAsReadOfReadMailDoesNothing();
};

void TestReadStatusChange::providerAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("prompted");
    QTest::addRow("accepted") << 200 << true << false;
    QTest::addRow("server error rolls back") << 500 << false << false;
    // Refused also after the one renewal.
    QTest::addRow("sign-in lost rolls back and prompts") << 401 << false << true;
}

void TestReadStatusChange::providerAnswer()
{
    QFETCH(int, status);
    QFETCH(bool, read);
    QFETCH(bool, prompted);
    Rig rig;
    // A refusal is answered twice, since the request is sent again after the sign-in is renewed:
    // the 401 row fails requests 1 and 2, the 500 row only request 1.
    if (status != 200)
        rig.provider.gmail.failRequest(FakeGmailServer::modifyPathPattern.toString(), 1,
                                       FakeResponse::json(R"({"error":{"code":1}})", status), "POST",
                                       ProviderHttp::isRefusal(status) ? 2 : 1);

    QCoro::Task<void> task = rig.change.setReadStatus(rig.email, true);
    // The task has already run up to its first wait here: the user sees the change at once, while
    // the store still holds the old value.
    QVERIFY(rig.shownRead());
    QVERIFY(!rig.storedRead());
    const bool threw = captureError<std::exception>([&] { waitForTask(std::move(task)); }).has_value();

    QCOMPARE(threw, status != 200);
    QCOMPARE(rig.shownRead(), read);
    QCOMPARE(rig.storedRead(), read);
    QCOMPARE(rig.program.state().processing()->pendingReauthAccount().has_value(), prompted);
}

void TestReadStatusChange::unknownAccountChangesNothing()
{
    Rig rig;
    // The mail stays loaded and only its account is gone, so the failure comes from the account
    // lookup.
    rig.program.state().accounts()->setAccounts({});
    const auto error = captureError<Error>([&] { waitForTask(rig.change.setReadStatus(rig.email, true)); });
    QVERIFY(error.has_value());
    QCOMPARE(error->message(), u"Account not found for email"_s);
    QVERIFY(!rig.shownRead());
    QVERIFY(rig.provider.gmail.http().requests().isEmpty());
}

void TestReadStatusChange::toggleFlipsTheLoadedValue()
{
    Rig rig;
    waitForTask(rig.change.toggleReadStatus(rig.email));
    QVERIFY(rig.shownRead());
    // rig.email is the same unread copy as in the first call. Flipping the value of the argument
    // would mark the message read again; only the loaded value leads back to unread.
    waitForTask(rig.change.toggleReadStatus(rig.email));
    QVERIFY(!rig.shownRead());
    QVERIFY(!rig.storedRead());
}

void TestReadStatusChange::bulkMarkAsReadKeepsWhatTheProviderTook()
{
    BulkOperationRig rig;
    const EmailAccount account = rig.provider.gmailAccount();
    rig.program.state().accounts()->setAccounts({account});
    const QList<Email> emails = BulkOperationRig::messages(u"m"_s, 10, account);
    rig.loadMail(emails);
    // Every batch request is refused, and one by one m8 and m9 always are.
    for (int attempt = 1; attempt <= BulkOperationService::attempts; ++attempt)
        rig.provider.gmail.failRequest(FakeGmailServer::batchModifyPath.toString(), attempt,
                                       FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s), "POST");
    // The pattern matches two messages and counts their requests together, so each needs its own
    // full number of attempts to fail: twice the attempts in all.
    for (int occurrence = 1; occurrence <= 2 * BulkOperationService::attempts; ++occurrence)
        rig.provider.gmail.failRequest(u".*/(m8|m9)/modify"_s, occurrence,
                                       FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s), "POST");

    // As with a single message, the ten are shown as read before any answer has arrived.
    QCoro::Task<int> marking = rig.readStatus.bulkMarkAsRead(emails);
    for (const Email& email : rig.program.state().mail()->emails())
        QVERIFY(email.isRead);
    const int failed = waitForTask(std::move(marking));

    // The return value counts the messages that failed: 10 less the 8 the provider took one by
    // one.
    QCOMPARE(failed, 2);
    const auto isRead = [](const Email& email) { return email.isRead; };
    const EmailList shown = rig.program.state().mail()->emails();
    QCOMPARE(std::count_if(shown.cbegin(), shown.cend(), isRead), 8);
    QVERIFY(!shown.at(8).isRead && !shown.at(9).isRead);
    const QList<Email> stored =
        rig.program.database.fetchEmails(account.id, AccountsRig::start.addDays(-2), AccountsRig::start);
    QCOMPARE(std::count_if(stored.cbegin(), stored.cend(), isRead), 8);
    for (const Email& email : stored)
        QCOMPARE(email.isRead, email.id != u"m8" && email.id != u"m9");
    // The operation that remains stored for the failed part names its action.
    QCOMPARE(rig.storedOperation().actionType, BulkEmailAction::markRead);
}

void TestReadStatusChange::bulkMarkAsReadOfReadMailDoesNothing()
{
    BulkOperationRig rig;
    // These messages are only passed in, neither loaded nor stored: the check for already read
    // mail goes by the argument.
    QList<Email> emails = BulkOperationRig::messages(u"m"_s, 3, rig.provider.gmailAccount());
    for (Email& email : emails)
        email.isRead = true;

    QCOMPARE(waitForTask(rig.readStatus.bulkMarkAsRead(emails)), 0);

    // With nothing left to change, no operation is recorded and no request sent.
    QVERIFY(rig.store.fetchAllOperations().isEmpty());
    QVERIFY(rig.provider.gmail.http().requests().isEmpty());
}

QM_TEST_MAIN(TestReadStatusChange)

} // namespace tst_readstatuschange
#include "tst_readstatuschange.moc"
