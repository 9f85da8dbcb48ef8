/*
 * Tests how AccessTokens gives callers an account with a usable access token: it renews a lapsed
 * one at the provider, lets concurrent callers share a single renewal, and remembers the result
 * for callers that still hold an old copy. A MailServiceRig supplies the fake identity server, the
 * fake Gmail server and the clock. The tests start two calls at once through a helper, then count
 * token requests and accountRenewed signals and compare what each caller received.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/MailServiceRig.h"

#include "services/auth/AuthenticationError.h"
#include "services/mail/AccountSession.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <array>

namespace tst_accesstokens {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Holds the outcome of one call: after settle() has run, either the value or the error is set. The
// optional spares T a default constructor.
template <typename T>
struct Ended
{
    std::optional<T> value;
    std::exception_ptr error;
};

// Takes the task by value so that it lives in this coroutine's own frame. The two pointers refer
// to the caller's locals, which must stay alive until the counter has been lowered.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, Ended<T>* ended, int* running)
{
    try {
        ended->value.emplace(co_await task);
    } catch (...) {
        ended->error = std::current_exception();
    }
    // Reached after success and failure alike, so the counter gets to zero even when a call
    // throws.
    --*running;
}

// Both calls have started (tasks run up to their first wait at once) before
// either can finish; waits for both.
template <typename T>
std::array<Ended<T>, 2> together(QCoro::Task<T> first, QCoro::Task<T> second)
{
    std::array<Ended<T>, 2> ended;
    int running = 2;
    const auto firstRun = settle(std::move(first), &ended[0], &running);
    const auto secondRun = settle(std::move(second), &ended[1], &running);
    // The coroutines write to this function's locals, so it must not return while one is still
    // running. That is why a timeout aborts the program instead of returning.
    if (!QTest::qWaitFor([&running] { return running == 0; }, 20000))
        qFatal("the concurrent calls did not finish");
    return ended;
}

FakeResponse rotatedTokens(std::chrono::milliseconds delay = 0ms)
{
    FakeResponse answer = FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600));
    answer.delay = delay;
    return answer;
}

} // namespace

class TestAccessTokens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lapsedTokenIsRenewedOnceForConcurrentCalls();
    void concurrentRefusalsShareOneRenewal();
    void failedRenewalReachesEveryWaiter();
    void accountsOfTwoProvidersUnderOneIdKeepTheirOwnTokens();
};

void TestAccessTokens::lapsedTokenIsRenewedOnceForConcurrentCalls()
{
    MailServiceRig rig;
    rig.identity.setRefreshAnswer(rotatedTokens());
    QSignalSpy renewals(&rig.tokens, &AccessTokens::accountRenewed);
    const EmailAccount lapsed = rig.expired(rig.gmailAccount());

    // The second call finds the renewal of the first under way and joins it, so a single token
    // request serves both.
    const auto ended = together(rig.tokens.ready(lapsed), rig.tokens.ready(lapsed));

    QCOMPARE(rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
    for (const auto& call : ended) {
        QVERIFY(!call.error);
        QCOMPARE(call.value->accessToken, u"access-2"_s);
        QCOMPARE(call.value->refreshToken, u"refresh-2"_s);
    }
    QCOMPARE(renewals.size(), 1);
    // The signal carries the same renewed account that the callers received.
    QCOMPARE(renewals.first().first().value<EmailAccount>(), *ended[0].value);

    // An operation still handed the old copy sends the renewed token and
    // tells its caller of the rotated refresh token, spending nothing.
    QList<EmailAccount> updates;
    waitForTask(rig.service.refreshGmailLabelCache(
        lapsed, [&updates](const EmailAccount& account) { updates.append(account); }));
    QCOMPARE(rig.gmail.labelRequests().last().header("authorization"), "Bearer access-2");
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.first(), *ended[0].value);
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
    QCOMPARE(renewals.size(), 1);

    // A fresh sign-in's tokens expire later and win over the remembered ones.
    EmailAccount signedInAgain = rig.gmailAccount();
    signedInAgain.accessToken = u"access-9"_s;
    signedInAgain.refreshToken = u"refresh-9"_s;
    // Two hours ahead, which is later than the 3600 seconds given to the renewed tokens.
    signedInAgain.tokenExpiry = rig.clock.now().addSecs(7200);
    // This token has not lapsed, so the account comes back unchanged and without a request.
    QCOMPARE(waitForTask(rig.tokens.ready(signedInAgain)), signedInAgain);
    // The old copy now leads to the tokens of the new sign-in, which shows that they replaced the
    // remembered ones.
    QCOMPARE(waitForTask(rig.tokens.ready(lapsed)).refreshToken, u"refresh-9"_s);
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
}

void TestAccessTokens::concurrentRefusalsShareOneRenewal()
{
    MailServiceRig rig;
    // The account's token has not lapsed by the clock, but the server accepts only access-2. The
    // renewal is therefore set off by a refusal, not by the expiry time.
    rig.gmail.setAcceptedToken(u"access-2"_s);
    // A slow token answer keeps the renewal under way while the second
    // refusal arrives.
    rig.identity.setRefreshAnswer(rotatedTokens(300ms));
    QSignalSpy renewals(&rig.tokens, &AccessTokens::accountRenewed);
    const EmailAccount account = rig.gmailAccount();
    QList<EmailAccount> firstUpdates;
    QList<EmailAccount> secondUpdates;
    // Each session has its own callback, and both must hear of the new tokens although only one
    // renewal takes place.
    const AccountSession first(rig.tokens, account, [&](const EmailAccount& renewed) { firstUpdates.append(renewed); });
    const AccountSession second(rig.tokens, account,
                                [&](const EmailAccount& renewed) { secondUpdates.append(renewed); });

    const auto ended = together(rig.service.gmailLabels().list(first), rig.service.gmailLabels().list(second));

    QVERIFY(!ended[0].error);
    QVERIFY(!ended[1].error);
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
    QCOMPARE(renewals.size(), 1);
    QCOMPARE(firstUpdates.size(), 1);
    QCOMPARE(secondUpdates.size(), 1);
    QCOMPARE(secondUpdates.first(), firstUpdates.first());
    QCOMPARE(firstUpdates.first().refreshToken, u"refresh-2"_s);
    QStringList bearers;
    for (const RecordedRequest& request : rig.gmail.labelRequests())
        bearers.append(QString::fromLatin1(request.header("authorization")));
    // Both calls are refused with the old token before either repeats its request with the new
    // one, so the second refusal does arrive during the renewal.
    QCOMPARE(bearers,
             (QStringList{u"Bearer access-1"_s, u"Bearer access-1"_s, u"Bearer access-2"_s, u"Bearer access-2"_s}));
}

void TestAccessTokens::failedRenewalReachesEveryWaiter()
{
    MailServiceRig rig;
    // An invalid_grant answer must reach callers as the code refreshTokenRevoked.
    rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
    QSignalSpy renewals(&rig.tokens, &AccessTokens::accountRenewed);
    const EmailAccount lapsed = rig.expired(rig.office365Account());

    const auto ended = together(rig.tokens.ready(lapsed), rig.tokens.ready(lapsed));

    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 1);
    QVERIFY(ended[0].error);
    // Equal exception pointers refer to the same exception object, so both waiters got the one
    // failure and not two separate ones.
    QVERIFY(ended[0].error == ended[1].error);
    const auto failure = captureError<AuthenticationError>([&] { std::rethrow_exception(ended[0].error); });
    QVERIFY(failure);
    QCOMPARE(failure->code(), AuthenticationError::Code::refreshTokenRevoked);
    // Nothing was renewed, so no signal may announce an account.
    QVERIFY(renewals.isEmpty());

    // A failure is not remembered: the next call asks again.
    QVERIFY_THROWS_EXCEPTION(AuthenticationError, waitForTask(rig.tokens.ready(lapsed)));
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 2);
}

// Two accounts of different providers under one id (a settings file edited
// by hand) are two accounts: tokens renewed for one never reach the other,
// and each spends its own refresh token at its own provider.
void TestAccessTokens::accountsOfTwoProvidersUnderOneIdKeepTheirOwnTokens()
{
    MailServiceRig rig;
    rig.identity.setRefreshAnswer(EmailProvider::office365, rotatedTokens());
    rig.identity.setRefreshAnswer(EmailProvider::gmail, FakeResponse::json(FakeIdentityServer::tokenJson(
                                                            u"google-access-2"_s, u"google-refresh-2"_s, 3600)));
    const EmailAccount office = rig.expired(rig.office365Account());
    EmailAccount gmail = rig.expired(rig.gmailAccount());
    // With the id made equal, only the provider still tells the two accounts apart.
    gmail.id = office.id;
    gmail.accessToken = u"google-access-1"_s;
    gmail.refreshToken = u"google-refresh-1"_s;

    // The office account goes first, so its renewed tokens are already remembered under the shared
    // id when the Gmail account asks.
    QCOMPARE(waitForTask(rig.tokens.ready(office)).refreshToken, u"refresh-2"_s);
    const EmailAccount renewed = waitForTask(rig.tokens.ready(gmail));

    QCOMPARE(renewed.accessToken, u"google-access-2"_s);
    QCOMPARE(renewed.refreshToken, u"google-refresh-2"_s);
    const QList<RecordedRequest> grants = rig.identity.tokenRequests(EmailProvider::gmail);
    QCOMPARE(grants.size(), 1);
    // The request body is form-encoded. Reading the field back shows that the Gmail renewal spent
    // its own refresh token and not the office one.
    QCOMPARE(QUrlQuery(QString::fromUtf8(grants.first().body)).queryItemValue(u"refresh_token"_s),
             u"google-refresh-1"_s);
    // Still the single request from the first call: renewing the Gmail account sent nothing to the
    // other provider.
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 1);
}

QM_TEST_MAIN(TestAccessTokens)

} // namespace tst_accesstokens
#include "tst_accesstokens.moc"
