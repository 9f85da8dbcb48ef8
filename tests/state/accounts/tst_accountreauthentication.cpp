/*
 * Runs the renewal of an account's sign-in against a fake identity server and checks what it
 * replaces and what it leaves alone. Arranged fills the rig with two accounts, mail and a task,
 * and takes a snapshot before the test acts. A test then awaits reauthenticateAccount and compares
 * a second snapshot, the keychain and the log with what it expects. A sign-in that fails or is
 * made as the wrong user has to leave that snapshot equal, while a good one changes only the
 * tokens of the one account.
 */
#include "StateWait.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"
#include "store/StoreFixture.h"

#include "platform/WebAuthSessionError.h"
#include "services/auth/AuthenticationError.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/ReauthenticationError.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskState.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tst_accountreauthentication {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Three ways for a sign-in to end before any token is requested. Each leads to a different error
// domain in the data rows.
enum class Failure { cancelled, denied, noBrowser };

// The account to renew, listed second and current, with stored and loaded
// mail and a task; another account listed first.
struct Arranged
{
    // The renewal object is built before the accounts are connected and finds them later through
    // the rig's state. The snapshot has to come last, or the arranging itself would show up as a
    // change.
    explicit Arranged(AccountsRig& rig, EmailAccount renewed)
        : rig(rig)
        , account(std::move(renewed))
        , reauthentication(*rig.state().accounts(), *rig.state().processing(), rig.authentication, rig.accessTokens,
                           rig.keychainService, rig.refreshTokens)
    {
        // The other account goes first, so the renewed one is at index 1, where several tests look
        // for it. A renewal that moved it or touched its neighbour would show.
        rig.connect({AccountsRig::account(u"B"_s), account});
        rig.state().accounts()->setCurrentAccount(account);
        // Writes the list to the settings, so that the snapshot has stored bytes with which a
        // later write can be compared.
        rig.state().accounts()->saveSettings();
        EmailList mail;
        // Each message goes both to the database and to the loaded list, since a renewal could
        // lose either one.
        for (const QString& id : {u"m1"_s, u"m2"_s}) {
            mail.append(StoreFixture::email(id, account.id));
            rig.database.saveEmail(mail.last());
        }
        rig.state().mail()->setEmails(mail);
        // The task is tied to message m1 and to this account's id, so it would be orphaned if a
        // renewal gave the account a new id.
        const EmailTask task = EmailTask::create({u"m1"_s, account.id}, rig.clock.clock());
        rig.taskStore.saveTask(task);
        rig.state().tasks()->setTasks({task});
        before = snapshot();
    }

    // Covers memory, the store and the settings. The keychain is not part of it, so the tests
    // check the stored refresh token separately.
    struct Snapshot
    {
        QList<EmailAccount> accounts;
        std::optional<EmailAccount> current;
        EmailList mail;
        QList<EmailTask> tasks;
        QSet<QString> storedMail;
        qsizetype storedTasks = 0;
        // The raw bytes of the account list: a write that changes anything in the text is noticed,
        // even if it would decode to equal accounts.
        std::optional<QByteArray> settings;

        // The defaulted comparison takes in every member, so a field added to the struct is
        // compared without further work.
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Stored mail is read for the renewed account alone, while stored tasks are counted over all
    // accounts.
    [[nodiscard]] Snapshot snapshot() const
    {
        // The values are matched to the members of Snapshot by position, so the two orders must be
        // changed together.
        return {rig.state().accounts()->accounts(),
                rig.state().accounts()->currentAccount(),
                rig.state().mail()->emails(),
                rig.state().tasks()->tasks(),
                rig.database.fetchEmailIds(account.id),
                rig.taskStore.fetchAllTasks().size(),
                rig.settings.data(AccountsState::accountsKey.toString())};
    }

    // Held by reference, so the rig must be declared before the Arranged object and outlive it.
    AccountsRig& rig;
    EmailAccount account;
    AccountReauthentication reauthentication;
    Snapshot before;
};

// Builds the answer to the question who has signed in. The address stands under "email" for Gmail
// and under "mail" for Office 365, so the provider must match the account under test.
FakeResponse profile(EmailProvider provider, const QString& address)
{
    const QJsonObject object = provider == EmailProvider::gmail
                                   ? QJsonObject{{u"email"_s, address}, {u"name"_s, u"Someone"_s}}
                                   : QJsonObject{{u"displayName"_s, u"Someone"_s}, {u"mail"_s, address}};
    return FakeResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

class TestAccountReauthentication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void renewsOnlyTheSameMailbox_data();
    void renewsOnlyTheSameMailbox();
    void failedSignInLeavesTheAccountWorking_data();
    void failedSignInLeavesTheAccountWorking();
    void signInWithoutRefreshTokenForgetsTheReplacedOne();
    void accountRemovedDuringSignIn();
    void aRenewedSignInThatCannotBeKeptIsToldAtOnce();
};

void TestAccountReauthentication::renewsOnlyTheSameMailbox_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("loginAddress");
    QTest::addColumn<QString>("signedInAs");
    QTest::addColumn<QString>("refusal");

    const auto gmail = EmailProvider::gmail;
    const auto office = EmailProvider::office365;
    const QString refusal = u"You signed in as %1, but this account signs in as %2. Sign in as %2 to renew it; to "
                            u"connect %1, add it as a new account."_s;
    QTest::addRow("same address") << gmail << u"ada@gmail.com"_s << QString() << u"ada@gmail.com"_s << QString();
    QTest::addRow("same address in other letters")
        << office << u"Ada@Contoso.com"_s << QString() << u"ada@contoso.com"_s << QString();
    QTest::addRow("another mailbox") << gmail << u"bob@gmail.com"_s << QString() << u"ada@gmail.com"_s
                                     << refusal.arg(u"ada@gmail.com"_s, u"bob@gmail.com"_s);
    QTest::addRow("shared mailbox, as its user")
        << office << u"team@contoso.com"_s << u"ada@contoso.com"_s << u"ada@contoso.com"_s << QString();
    QTest::addRow("shared mailbox, as another user")
        << office << u"team@contoso.com"_s << u"ada@contoso.com"_s << u"bob@contoso.com"_s
        << refusal.arg(u"bob@contoso.com"_s, u"ada@contoso.com"_s);
    // Refused although it is the account's own address, because a login address, where there is
    // one, decides alone.
    QTest::addRow("shared mailbox, as the mailbox itself")
        << office << u"team@contoso.com"_s << u"ada@contoso.com"_s << u"team@contoso.com"_s
        << refusal.arg(u"team@contoso.com"_s, u"ada@contoso.com"_s);
}

void TestAccountReauthentication::renewsOnlyTheSameMailbox()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, address);
    QFETCH(QString, loginAddress);
    QFETCH(QString, signedInAs);
    QFETCH(QString, refusal);

    AccountsRig rig;
    EmailAccount account = AccountsRig::account(u"A"_s, provider);
    account.email = address;
    // An empty column stands for an account without a login address, which is not the same as an
    // empty login address.
    account.loginEmail = loginAddress.isEmpty() ? std::nullopt : std::optional(loginAddress);
    // A setting the sign-in knows nothing of. The expected account below is a copy that includes
    // it, so a renewal that rebuilt the account from the profile would fail.
    account.customInstructions = u"Keep it short"_s;
    Arranged arranged(rig, account);
    rig.identity.setProfile(provider, profile(provider, signedInAs));
    ProcessingState& processing = *rig.state().processing();
    // Marked beforehand, so that the check below can tell a mark that was lifted from one that was
    // never there.
    processing.markNeedsSignIn(account.id);
    const LogCapture log;

    std::optional<EmailAccount> renewed;
    // The assignment inside the lambda is not reached when the task throws, so renewed has a value
    // only after a success.
    const auto error = captureError<ReauthenticationError>(
        [&] { renewed = waitForTask(arranged.reauthentication.reauthenticateAccount(account)); });

    // Only a sign-in that was taken ends the account's need for one.
    QCOMPARE(processing.accountsNeedingSignIn().contains(account.id), !refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QVERIFY(error);
        QCOMPARE(error->reason(), ReauthenticationError::Code::differentAddress);
        QCOMPARE(error->domain(), u"AppStateError"_s);
        QCOMPARE(error->message(), refusal);
        QVERIFY(arranged.snapshot() == arranged.before);
        // By now the refused sign-in may have brought tokens of its own. They must not replace the
        // stored token of the listed account.
        QCOMPARE(rig.storedRefreshToken(account.id), u"refresh-A"_s);
        QVERIFY(log.contains(u"authentication"_s, u"Re-authentication failed: "_s + refusal, LogLevel::error));
        return;
    }
    QVERIFY(!error);
    // Starts from the old account and replaces just the three token fields, which states that
    // nothing else may change.
    EmailAccount expected = account;
    expected.accessToken = u"access-1"_s;
    expected.refreshToken = u"refresh-1"_s;
    // The expiry counts from the rig's clock: its start time plus 3600 seconds.
    expected.tokenExpiry = AccountsRig::start.addSecs(3600);
    QCOMPARE(*renewed, expected);
    Arranged::Snapshot after = arranged.snapshot();
    QCOMPARE(after.accounts, QList<EmailAccount>({AccountsRig::account(u"B"_s), expected}));
    // The current account must be the renewed value too. A copy with the old tokens would compare
    // unequal.
    QCOMPARE(after.current, expected);
    QCOMPARE(rig.state().accounts()->readStoredAccounts(),
             QList<EmailAccount>({AccountsRig::account(u"B"_s).withoutTokens(), expected.withoutTokens()}));
    // The mail and tasks are still the account's, in memory and in the store.
    QCOMPARE(after.mail, arranged.before.mail);
    QCOMPARE(after.tasks, arranged.before.tasks);
    QCOMPARE(after.storedMail, QSet<QString>({u"m1"_s, u"m2"_s}));
    QCOMPARE(after.storedTasks, 1);
    QCOMPARE(rig.storedRefreshToken(account.id), u"refresh-1"_s);
    // The prefix stops where "Re-authenticating" and "Re-authentication" part, so it catches the
    // start, success and failure lines alike. The exact list therefore also rules out a failure
    // message.
    QCOMPARE(
        log.messagesStartingWith(u"Re-authenticat"_s, u"authentication"_s),
        QStringList({u"Re-authenticating account: "_s + address, u"Re-authentication successful for: "_s + address}));
}

void TestAccountReauthentication::failedSignInLeavesTheAccountWorking_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("domain");

    QTest::addRow("cancelled") << Failure::cancelled << u"WebAuthSessionError"_s;
    QTest::addRow("refused by the provider") << Failure::denied << u"AuthError"_s;
    QTest::addRow("no browser") << Failure::noBrowser << u"AuthenticationError"_s;
}

void TestAccountReauthentication::failedSignInLeavesTheAccountWorking()
{
    QFETCH(Failure, failure);
    QFETCH(QString, domain);

    AccountsRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s, EmailProvider::office365);
    Arranged arranged(rig, account);
    // The timer below cancels a copy of this token, which works because copies share one cancelled
    // state.
    CancelToken cancel;
    switch (failure) {
    case Failure::cancelled:
        // The sign-in page stays open until the user gives up.
        rig.identity.http().route("GET", QString::fromUtf16(FakeIdentityServer::microsoftAuthorizePath),
                                  FakeResponse::text("<html>Sign in</html>"));
        // Set before the sign-in begins; it fires while waitForTask is waiting, when the page has
        // been left open without an answer.
        QTimer::singleShot(std::chrono::milliseconds(100), [cancel]() mutable { cancel.cancel(); });
        break;
    // The provider answers the authorization request with an error, so there is no code to
    // exchange.
    case Failure::denied:
        rig.identity.denyAuthorization(u"access_denied"_s, u"The user declined."_s);
        break;
    case Failure::noBrowser:
        rig.browser.setOpens(false);
        break;
    }
    const LogCapture log;

    // Catches the common base type, because the three rows throw different errors. The domain then
    // tells them apart.
    const auto error = captureError<Error>(
        [&] { (void)waitForTask(arranged.reauthentication.reauthenticateAccount(account, cancel)); });

    QVERIFY(error);
    QCOMPARE(error->domain(), domain);
    QVERIFY(arranged.snapshot() == arranged.before);
    QCOMPARE(rig.storedRefreshToken(account.id), u"refresh-A"_s);
    // Each of these failures has to end the sign-in before the code exchange, so the token
    // endpoint sees no request.
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 0);
    // A cancelled sign-in is logged as an error in the same form as the others.
    QVERIFY(log.contains(u"authentication"_s, u"Re-authentication failed: "_s + error->message(), LogLevel::error));
}

void TestAccountReauthentication::signInWithoutRefreshTokenForgetsTheReplacedOne()
{
    AccountsRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    Arranged arranged(rig, account);
    rig.identity.setProfile(EmailProvider::gmail, profile(EmailProvider::gmail, account.email));
    // The provider grants an access token, "new", but sends no refresh token with it.
    rig.identity.setCodeExchangeAnswer(FakeResponse::json(FakeIdentityServer::tokenJson(u"new"_s, std::nullopt, 60)));

    const EmailAccount renewed = waitForTask(arranged.reauthentication.reauthenticateAccount(account));

    QCOMPARE(renewed.accessToken, u"new"_s);
    QCOMPARE(renewed.refreshToken, std::nullopt);
    QCOMPARE(rig.state().accounts()->accounts().at(1), renewed);
    // The old refresh-A belongs to the sign-in that was replaced. If it stayed, the next start
    // would load it although the account in memory has none.
    QCOMPARE(rig.storedRefreshToken(account.id), std::nullopt);
    QCOMPARE(rig.storedRefreshToken(AccountsRig::account(u"B"_s).id), u"refresh-B"_s);
}

void TestAccountReauthentication::accountRemovedDuringSignIn()
{
    AccountsRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    Arranged arranged(rig, account);
    rig.identity.setProfile(EmailProvider::gmail, profile(EmailProvider::gmail, account.email));
    const LogCapture log;

    // A QCoro task starts running when it is called and goes on until it first has to wait. The
    // sign-in is therefore under way when the next line removes the account.
    QCoro::Task<EmailAccount> signingIn = arranged.reauthentication.reauthenticateAccount(account);
    QVERIFY(rig.state().accounts()->removeAccount(account.id));
    // Taken after the removal, so the comparison below shows that the finished sign-in does not
    // put the account back.
    const QList<EmailAccount> remaining = rig.state().accounts()->accounts();
    const auto error = captureError<ReauthenticationError>([&] { (void)waitForTask(std::move(signingIn)); });

    QVERIFY(error);
    QCOMPARE(error->reason(), ReauthenticationError::Code::accountNotFound);
    QCOMPARE(error->code(), -1);
    QCOMPARE(error->message(), u"Account not found after re-authentication"_s);
    QCOMPARE(rig.state().accounts()->accounts(), remaining);
    // Neither the removal from the list in memory nor the failed renewal writes the settings, so
    // the stored bytes are those from before.
    QCOMPARE(rig.settings.data(AccountsState::accountsKey.toString()), arranged.before.settings);
    // This error leaves just the starting line: no success is logged, and no "Re-authentication
    // failed" either.
    QCOMPARE(log.messagesStartingWith(u"Re-authenticat"_s),
             QStringList({u"Re-authenticating account: "_s + account.email}));
}

// As for a new account: the sign-in the user has just given stays in
// memory, and the user learns at once that it could not be kept.
void TestAccountReauthentication::aRenewedSignInThatCannotBeKeptIsToldAtOnce()
{
    AccountsRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    Arranged arranged(rig, account);
    rig.identity.setProfile(EmailProvider::gmail, profile(EmailProvider::gmail, account.email));
    // Set after Arranged has stored refresh-A. From here on each keychain write fails, including
    // that of the new token.
    rig.keychain.failAlways(MemoryKeychain::Operation::write, KeychainStatus::notAvailable);

    // The failed write does not fail the renewal: the task returns the account with its new
    // tokens.
    const EmailAccount renewed = waitForTask(arranged.reauthentication.reauthenticateAccount(account));

    QCOMPARE(rig.state().accounts()->accounts().at(1), renewed);
    const ProcessingState& processing = *rig.state().processing();
    QTRY_VERIFY_WITH_TIMEOUT(processing.pendingPersistenceWarning().has_value(), stateWait);
    // The warning carries the renewed account, not the one that was passed in.
    QCOMPARE(processing.pendingPersistenceWarning()->account, renewed);
    // The failed write leaves the earlier token in the keychain, so memory and keychain differ
    // from now on.
    QCOMPARE(rig.storedRefreshToken(account.id), u"refresh-A"_s);
}

QM_TEST_MAIN(TestAccountReauthentication)

} // namespace tst_accountreauthentication
#include "tst_accountreauthentication.moc"
