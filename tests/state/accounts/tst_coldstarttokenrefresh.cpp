/*
 * Checks that accounts in need of an access token get one at a cold start, and that renewals which
 * fail for want of a network are tried once more when it returns. The rig provides the state, a
 * fake identity server and an in-memory keychain, and points Gmail's token endpoint at a closed
 * port. The tests start a refresh or a renewal, then compare the account list, the log, the
 * keychain and the number of token requests the server saw.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "state/StartupRig.h"

#include "state/accounts/AccountsState.h"
#include "state/accounts/ColdStartTokenRefresh.h"

#include <QSignalSpy>
#include <QTcpServer>

namespace tst_coldstarttokenrefresh {

using namespace qm;
using namespace Qt::StringLiterals;
using test::FakeIdentityServer;
using test::FakeResponse;
using test::StartupRig;
using Operation = MemoryKeychain::Operation;

namespace {

// A port on this machine where nothing listens.
quint16 closedPort()
{
    // listen() without a port lets the system choose a free one. The server closes when it goes
    // out of scope, so the returned port has no listener any more.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

EmailAccount withToken(EmailAccount account, const QString& refreshToken)
{
    account.refreshToken = refreshToken;
    return account;
}

// Gmail's token endpoint is a closed port: its accounts are offline.
struct Rig : StartupRig
{
    Rig()
        : StartupRig([](AuthenticationService::Options& options) {
            options.endpoints.googleOAuth = QUrl(u"http://127.0.0.1:%1"_s.arg(closedPort()));
        })
    {
        setUpMasterKey();
        network.start();
    }

    [[nodiscard]] ColdStartTokenRefresh& refresh() { return sequence->tokenRefresh(); }
    [[nodiscard]] AccountsState& accounts() { return *state->accounts(); }
    [[nodiscard]] const EmailAccount& at(qsizetype index) { return accounts().accounts().at(index); }
    // Counts requests for office365 alone; Gmail renewals go to the closed port instead of this
    // server.
    [[nodiscard]] qsizetype tokenRequests() { return identity.tokenRequests(EmailProvider::office365).size(); }
};

} // namespace

class TestColdStartTokenRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshesAndRetriesOnceWhenTheNetworkReturns();
    void aRenewalUnderWayIsJoinedNotSpentAgain();
    void nothingToRefreshWaitsForNothing();
    void renewalOfARemovedAccountIsNotKept();
};

void TestColdStartTokenRefresh::refreshesAndRetriesOnceWhenTheNetworkReturns()
{
    Rig rig;
    // Answers are chosen by the refresh token sent, so one server can accept one account and
    // refuse another in the same pass.
    rig.identity.setRefreshAnswer(
        u"refresh-ok"_s, FakeResponse::json(FakeIdentityServer::tokenJson(u"access-ok"_s, u"refresh-ok-2"_s, 3600)));
    rig.identity.setRefreshAnswer(u"refresh-revoked"_s, FakeIdentityServer::oauthError("invalid_grant"));
    const EmailAccount ok = withToken(StartupRig::account(u"ok@example.com"_s), u"refresh-ok"_s);
    const EmailAccount revoked = withToken(StartupRig::account(u"revoked@example.com"_s), u"refresh-revoked"_s);
    const EmailAccount offline =
        withToken(StartupRig::account(u"offline@gmail.com"_s, EmailProvider::gmail), u"refresh-offline"_s);
    const EmailAccount none = StartupRig::account(u"none@example.com"_s);
    rig.accounts().setAccounts({ok, revoked, offline, none});
    rig.accounts().setCurrentAccount(ok);
    test::LogCapture log;

    test::waitForTask(rig.refresh().refreshExpiredTokensOnColdStart());

    // Three of four: the last account has no refresh token and is not counted.
    QVERIFY(log.contains(u"authentication"_s, u"Cold start: refreshing tokens for 3 account(s)"_s));
    // 200: new tokens in the list, the current account and the keychain.
    QCOMPARE(rig.at(0).accessToken, u"access-ok"_s);
    QCOMPARE(rig.at(0).refreshToken, u"refresh-ok-2"_s);
    QCOMPARE(rig.accounts().currentAccount()->accessToken, u"access-ok"_s);
    QTRY_COMPARE(rig.storedRefreshToken(ok.id), u"refresh-ok-2"_s);
    QVERIFY(log.contains(u"authentication"_s, u"Cold start: refreshed token for ok@example.com"_s));
    // invalid_grant: logged, not remembered, no token.
    QCOMPARE(rig.at(1).accessToken, std::nullopt);
    QCOMPARE(log.messagesStartingWith(u"Cold start: failed to refresh token for revoked@example.com: "_s).size(), 1);
    // Closed port: remembered for the network's return.
    QCOMPARE(rig.at(2).accessToken, std::nullopt);
    QVERIFY(
        log.contains(u"authentication"_s, u"Cold start: no network for offline@gmail.com, will retry when online"_s));
    QCOMPARE(rig.refresh().accountsPendingTokenRefresh(), QSet<QUuid>{offline.id});
    // No refresh token: left alone.
    QCOMPARE(rig.at(3), none);
    // One request each for ok and revoked; the Gmail account went to the closed port and the last
    // one had nothing to send.
    QCOMPARE(rig.tokenRequests(), 2);

    QSignalSpy retries(&rig.refresh(), &ColdStartTokenRefresh::retryFinished);
    // Going offline must not start a retry; the change back to connected does.
    rig.network.reportDisconnected();
    QVERIFY(log.messagesStartingWith(u"Network restored"_s).isEmpty());
    rig.network.reportConnected();
    QVERIFY(retries.wait(60000));
    // More network changes follow to show that the retry happens once. The wait gives an unwanted
    // second one time to appear before the signals are counted.
    rig.network.reportConnected();
    rig.network.reportDisconnected();
    rig.network.reportConnected();
    QTest::qWait(100);

    QCOMPARE(retries.size(), 1);
    QCOMPARE(log.messagesStartingWith(u"Network restored: retrying token refresh for 1 account(s)"_s).size(), 1);
    QCOMPARE(
        log.messagesStartingWith(u"Network restored: still failed to refresh token for offline@gmail.com: "_s).size(),
        1);
    // The set is emptied although the retry failed, so the later reconnects find nothing to do.
    QVERIFY(rig.refresh().accountsPendingTokenRefresh().isEmpty());
    QCOMPARE(rig.tokenRequests(), 2);
}

void TestColdStartTokenRefresh::aRenewalUnderWayIsJoinedNotSpentAgain()
{
    using namespace std::chrono_literals;
    Rig rig;
    FakeResponse slow = FakeResponse::json(FakeIdentityServer::tokenJson(u"access-new"_s, u"refresh-new"_s, 3600));
    // The delay keeps the cold start renewal under way while ready() asks for the same account.
    // Without it the first could be finished and there would be nothing to join.
    slow.delay = 200ms;
    rig.identity.setRefreshAnswer(slow);
    const EmailAccount ada = withToken(StartupRig::account(u"ada@example.com"_s), u"refresh-old"_s);
    rig.accounts().setAccounts({ada});
    const QString item = KeychainService::itemAccount(ada.id, TokenType::refreshToken);
    // Setting up the rig may already have written to the keychain, so the difference from this
    // count is compared, not the total.
    const int writes = rig.keychain.callCount(Operation::write);
    QSignalSpy finished(&rig.refresh(), &ColdStartTokenRefresh::coldStartFinished);

    (void)rig.refresh().refreshExpiredTokensOnColdStart();
    const EmailAccount ready = test::waitForTask(rig.accessTokens->ready(ada));

    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(ready.accessToken, u"access-new"_s);
    // One request serves both callers, and the refresh token it returned is written once.
    QCOMPARE(rig.tokenRequests(), 1);
    QTRY_COMPARE(rig.storedRefreshToken(ada.id), u"refresh-new"_s);
    QCOMPARE(rig.keychain.callCount(Operation::write) - writes, 1);
    QVERIFY(rig.keychain.item(item));
}

void TestColdStartTokenRefresh::nothingToRefreshWaitsForNothing()
{
    Rig rig;
    EmailAccount fresh = withToken(StartupRig::account(u"fresh@example.com"_s), u"refresh"_s);
    fresh.accessToken = u"still good"_s;
    // Two reasons for leaving an account alone meet here: this one has a refresh token, but its
    // access token expires 600 seconds after the rig's start time; the other has no refresh token.
    fresh.tokenExpiry = StartupRig::start.addSecs(600);
    rig.accounts().setAccounts({StartupRig::account(u"none@example.com"_s), fresh});
    test::LogCapture log;

    test::waitForTask(rig.refresh().refreshExpiredTokensOnColdStart());
    rig.network.reportConnected();
    QTest::qWait(50);

    QVERIFY(log.contains(u"authentication"_s, u"No accounts need token refresh on cold start"_s, LogLevel::debug));
    QVERIFY(log.messagesStartingWith(u"Network restored"_s).isEmpty());
    QCOMPARE(rig.tokenRequests(), 0);
}

void TestColdStartTokenRefresh::renewalOfARemovedAccountIsNotKept()
{
    Rig rig;
    // The account is not put into the list, so its renewal ends as it would for one removed in the
    // meantime.
    const EmailAccount gone = withToken(StartupRig::account(u"gone@example.com"_s), u"refresh-gone"_s);
    const int writes = rig.keychain.callCount(Operation::write);

    (void)test::waitForTask(rig.accessTokens->renew(gone));
    // Leaves time for a late write, which the count below would catch.
    QTest::qWait(50);

    QVERIFY(rig.accounts().accounts().isEmpty());
    QCOMPARE(rig.keychain.callCount(Operation::write), writes);
}

QM_TEST_MAIN(TestColdStartTokenRefresh)

} // namespace tst_coldstarttokenrefresh
#include "tst_coldstarttokenrefresh.moc"
