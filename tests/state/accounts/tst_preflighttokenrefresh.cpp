/*
 * Exercises PreflightTokenRefresh against a fake identity server: first the choice of accounts
 * whose access token has lapsed among the selected messages, then their renewal, with failures
 * split into needing sign-in and being offline. A test fills the rig's account state, runs the
 * preflight and compares the outcome with the accounts now listed and the refresh tokens the
 * server was sent. Expiries are set relative to AccountsRig::start, and a renewed one is expected
 * exactly 3600 seconds after it, so the rig's clock has to stand still at that instant.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/PreflightTokenRefresh.h"

namespace tst_preflighttokenrefresh {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// How the identity server meets a refresh. The first two succeed and differ in whether the reply
// brings a new refresh token; revoked is a 400 with invalid_grant, providerError a 500, and
// offline means that no request gets through.
enum class Answer { rotated, kept, revoked, providerError, offline };

PreflightTokenRefresh preflight(AccountsRig& rig)
{
    // The preflight uses the rig's own accessTokens, so a renewal started directly on that object
    // and one started here can meet. The concurrency test depends on this.
    return PreflightTokenRefresh(*rig.state().accounts(), rig.accessTokens, rig.keychainService, rig.clock.clock());
}

// An account whose access token lapsed a minute ago.
EmailAccount lapsed(const QString& letter)
{
    EmailAccount account = AccountsRig::account(letter);
    account.tokenExpiry = AccountsRig::start.addSecs(-60);
    return account;
}

// A renewal to the access token "fresh" for an hour.
FakeResponse renewal(const std::optional<QString>& refreshToken)
{
    // With std::nullopt the reply offers no new refresh token, and the account has to keep the one
    // it has.
    return FakeResponse::json(FakeIdentityServer::tokenJson(u"fresh"_s, refreshToken, 3600));
}

// Reduces accounts to the last character of their display name, so that a row can say "B" for a
// whole account. Order and repeats are kept, which lets one comparison check both.
QStringList letters(const QList<EmailAccount>& accounts)
{
    QStringList result;
    for (const EmailAccount& account : accounts)
        result.append(account.displayName.right(1));
    return result;
}

// Reads the refresh_token field from the form body of the recorded Gmail token requests. An empty
// list therefore means that no such request arrived, and a token listed twice would mean that it
// was spent twice.
QStringList spentRefreshTokens(const AccountsRig& rig)
{
    QStringList tokens;
    for (const RecordedRequest& request : rig.identity.tokenRequests(EmailProvider::gmail))
        tokens.append(QUrlQuery(QString::fromLatin1(request.body)).queryItemValue(u"refresh_token"_s));
    return tokens;
}

} // namespace

class TestPreflightTokenRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesTheSelectedAccountsWithLapsedTokens_data();
    void namesTheSelectedAccountsWithLapsedTokens();
    void renewsOrSaysWhatTheAccountNeeds_data();
    void renewsOrSaysWhatTheAccountNeeds();
    void nothingToRenew();
    void accountRemovedWhileRenewing();
    void concurrentRenewalsOfOneAccountShareOneRequest();
};

void TestPreflightTokenRefresh::namesTheSelectedAccountsWithLapsedTokens_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("lapsed");

    QTest::addRow("nothing selected") << QStringList() << QStringList();
    QTest::addRow("valid token") << QStringList{u"a1@A"_s, u"a2@A"_s} << QStringList();
    // B's expiry equals the clock's present time, so the boundary itself counts as lapsed. Two
    // messages of B still give a single B.
    QTest::addRow("expiring this instant, named once") << QStringList{u"b1@B"_s, u"b2@B"_s} << QStringList{u"B"_s};
    // The selection runs D, C, A, B but the result follows the order given to setAccounts. A drops
    // out because its token is still valid.
    QTest::addRow("in list order") << QStringList{u"d1@D"_s, u"c1@C"_s, u"a1@A"_s, u"b1@B"_s}
                                   << QStringList{u"B"_s, u"C"_s, u"D"_s};
    // Z is not among the listed accounts, so its message is passed over without disturbing the
    // answer for C.
    QTest::addRow("account no longer connected") << QStringList{u"z1@Z"_s, u"c1@C"_s} << QStringList{u"C"_s};
}

void TestPreflightTokenRefresh::namesTheSelectedAccountsWithLapsedTokens()
{
    QFETCH(QStringList, selected);
    QFETCH(QStringList, lapsed);

    AccountsRig rig;
    EmailAccount expiring = AccountsRig::account(u"B"_s);
    expiring.tokenExpiry = AccountsRig::start;
    EmailAccount withoutAccessToken = AccountsRig::account(u"C"_s);
    withoutAccessToken.accessToken.reset();
    EmailAccount withoutExpiry = AccountsRig::account(u"D"_s);
    // An access token without a known expiry is treated as lapsed, just like the missing access
    // token of C, and not as one that lasts forever.
    withoutExpiry.tokenExpiry.reset();
    rig.state().accounts()->setAccounts({AccountsRig::account(u"A"_s), expiring, withoutAccessToken, withoutExpiry});

    QCOMPARE(letters(preflight(rig).accountsRequiringAuthForBulkOperation(sampleMessages(selected))), lapsed);
}

void TestPreflightTokenRefresh::renewsOrSaysWhatTheAccountNeeds_data()
{
    QTest::addColumn<QString>("inMemory");
    QTest::addColumn<QString>("inKeychain");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("needs");
    QTest::addColumn<QString>("refreshTokenAfter");
    QTest::addColumn<QStringList>("spent");
    QTest::addColumn<QString>("logged");

    // A null string, read below as no token, nothing needed from the user, or no refresh token
    // afterwards, depending on the column.
    const QString none;
    const QString renewed = u"Pre-flight token refresh successful for: a@example.com"_s;
    const QString failed = u"Pre-flight token refresh failed for a@example.com: "_s;
    QTest::addRow("renewed, refresh token rotated")
        << u"mine"_s << none << Answer::rotated << none << u"rotated"_s << QStringList{u"mine"_s} << renewed;
    QTest::addRow("renewed, refresh token kept")
        << u"mine"_s << none << Answer::kept << none << u"mine"_s << QStringList{u"mine"_s} << renewed;
    // The keychain's token is sent to the provider and also ends up in the listed account, which
    // had none before.
    QTest::addRow("refresh token only in the keychain")
        << none << u"stored"_s << Answer::kept << none << u"stored"_s << QStringList{u"stored"_s} << renewed;
    // The server would grant a renewal here, but without a refresh token there is nothing to send:
    // no request is made and the account goes straight to sign-in.
    QTest::addRow("no refresh token anywhere") << none << none << Answer::kept << u"sign-in"_s << none << QStringList()
                                               << u"No refresh token available for a@example.com, needs full re-auth"_s;
    QTest::addRow("revoked") << u"mine"_s << none << Answer::revoked << u"sign-in"_s << u"mine"_s
                             << QStringList{u"mine"_s}
                             << failed + u"Access has been revoked. Please re-authenticate to restore access."_s;
    // A server error is not tried again, as the single spent token shows, and it asks for sign-in
    // just as a revoked grant does.
    QTest::addRow("provider error")
        << u"mine"_s << none << Answer::providerError << u"sign-in"_s << u"mine"_s << QStringList{u"mine"_s}
        << failed + u"Failed to refresh authentication. Please remove and re-add your account in Settings."_s;
    // Being offline must not push the user into signing in again, so the account lands in the
    // other list and keeps its refresh token.
    QTest::addRow("offline") << u"mine"_s << none << Answer::offline << u"network"_s << u"mine"_s << QStringList()
                             << failed + u"No network connection. Will retry when online."_s;
}

void TestPreflightTokenRefresh::renewsOrSaysWhatTheAccountNeeds()
{
    QFETCH(QString, inMemory);
    QFETCH(QString, inKeychain);
    QFETCH(Answer, answer);
    QFETCH(QString, needs);
    QFETCH(QString, refreshTokenAfter);
    QFETCH(QStringList, spent);
    QFETCH(QString, logged);

    AccountsRig rig(answer != Answer::offline);
    EmailAccount account = lapsed(u"A"_s);
    account.refreshToken = inMemory.isEmpty() ? std::nullopt : std::optional(inMemory);
    rig.state().accounts()->setAccounts({account});
    if (!inKeychain.isEmpty())
        rig.storeRefreshToken(account, inKeychain);
    switch (answer) {
    case Answer::rotated:
        rig.identity.setRefreshAnswer(renewal(u"rotated"_s));
        break;
    case Answer::kept:
    // Offline gets a good answer on purpose: if a request did slip through, the account would be
    // renewed and the row would fail.
    case Answer::offline:
        rig.identity.setRefreshAnswer(renewal(std::nullopt));
        break;
    case Answer::revoked:
        rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
        break;
    case Answer::providerError:
        rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"server_error"})", 500));
        break;
    }
    // Capturing starts after the set-up, so the line looked for below comes from the renewal.
    const LogCapture log;

    const PreflightTokenRefresh::Outcome outcome = waitForTask(preflight(rig).refreshTokensForAccounts({account}));

    const QList<EmailAccount> given{account};
    // A failed account belongs in exactly one of the two lists and a renewed one in neither, so
    // both are compared in every row.
    QCOMPARE(outcome.needingSignIn, needs == u"sign-in" ? given : QList<EmailAccount>());
    QCOMPARE(outcome.offline, needs == u"network" ? given : QList<EmailAccount>());
    QCOMPARE(spentRefreshTokens(rig), spent);
    QVERIFY(log.contains(u"authentication"_s, logged, needs.isEmpty() ? LogLevel::info : LogLevel::error));
    // Read back from the state, since the local account is a copy from before the renewal and
    // cannot show what was recorded.
    const EmailAccount listed = rig.state().accounts()->accounts().at(0);
    QCOMPARE(listed.refreshToken.value_or(QString()), refreshTokenAfter);
    QCOMPARE(listed.accessToken, needs.isEmpty() ? u"fresh"_s : account.accessToken);
    // After a failure the old access token and its past expiry stay in place, so the account still
    // counts as lapsed at the next check.
    QCOMPARE(listed.tokenExpiry, needs.isEmpty() ? AccountsRig::start.addSecs(3600) : account.tokenExpiry);
}

void TestPreflightTokenRefresh::nothingToRenew()
{
    AccountsRig rig;
    const LogCapture log;

    const PreflightTokenRefresh::Outcome outcome = waitForTask(preflight(rig).refreshTokensForAccounts({}));

    QCOMPARE(outcome, PreflightTokenRefresh::Outcome());
    QVERIFY(log.entries().isEmpty());
}

void TestPreflightTokenRefresh::accountRemovedWhileRenewing()
{
    AccountsRig rig;
    const EmailAccount account = lapsed(u"A"_s);
    rig.state().accounts()->setAccounts({account, lapsed(u"B"_s)});

    // A QCoro task runs at once up to its first suspension, so the renewal is already under way
    // when the account is removed on the next line.
    QCoro::Task<PreflightTokenRefresh::Outcome> renewing = preflight(rig).refreshTokensForAccounts({account});
    QVERIFY(rig.state().accounts()->removeAccount(account.id));
    const PreflightTokenRefresh::Outcome outcome = waitForTask(std::move(renewing));

    // A removed account is reported in neither list. The late reply must not bring it back either,
    // and B, though lapsed, stays untouched because it was not passed in.
    QCOMPARE(outcome, PreflightTokenRefresh::Outcome());
    QCOMPARE(rig.state().accounts()->accounts(), QList<EmailAccount>({lapsed(u"B"_s)}));
    QCOMPARE(spentRefreshTokens(rig), QStringList({u"refresh-A"_s}));
}

void TestPreflightTokenRefresh::concurrentRenewalsOfOneAccountShareOneRequest()
{
    AccountsRig rig;
    const EmailAccount account = lapsed(u"A"_s);
    rig.state().accounts()->setAccounts({account});
    FakeResponse slow = renewal(u"rotated"_s);
    // Holds the first reply back for 200 ms, so that the second caller arrives while the request
    // is still open.
    slow.delay = std::chrono::milliseconds(200);
    rig.identity.setRefreshAnswer(slow);
    PreflightTokenRefresh refresh = preflight(rig);

    // A sync pass renewing the same account while the bulk action's check runs.
    QCoro::Task<EmailAccount> syncing = rig.accessTokens.ready(account);
    const PreflightTokenRefresh::Outcome outcome = waitForTask(refresh.refreshTokensForAccounts({account}));
    const EmailAccount synced = waitForTask(std::move(syncing));

    QCOMPARE(outcome, PreflightTokenRefresh::Outcome());
    // One request serves both callers. A second one would spend refresh-A again, which a provider
    // that rotates refresh tokens may refuse.
    QCOMPARE(spentRefreshTokens(rig), QStringList({u"refresh-A"_s}));
    QCOMPARE(synced.accessToken, u"fresh"_s);
    QCOMPARE(rig.state().accounts()->accounts().at(0).refreshToken, u"rotated"_s);
}

QM_TEST_MAIN(TestPreflightTokenRefresh)

} // namespace tst_preflighttokenrefresh
#include "tst_preflighttokenrefresh.moc"
