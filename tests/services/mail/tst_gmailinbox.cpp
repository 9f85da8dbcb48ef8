/*
 * Fetches a Gmail inbox through the mail service against fake servers and checks both the emails
 * returned and the requests made on the way. A fetch lists the labels when their cached names are
 * missing or stale, then lists the inbox page by page and reads the messages in full. The tests
 * pin down what may be left out, namely messages gone since they were listed or too large to
 * download, and which failures end the whole fetch. They also cover waiting and retrying, token
 * renewal and the age of the label cache. Failures are scripted on the rig before the fetch that
 * should meet them.
 */
#include "TestMain.h"

#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"

#include "core/JsonDecodeError.h"
#include "platform/HttpFailureText.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/RateLimitRetry.h"

namespace tst_gmailinbox {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Waits = QList<std::chrono::milliseconds>;

namespace {

// Noon UTC on 10 March 2025, in milliseconds since the epoch.
constexpr qint64 noonOn10March = 1741608000000;

// `count` inbox messages received an hour apart, the newest at noon on 10
// March; the first carries the user label Label_7.
void fillInbox(FakeGmailServer& gmail, int count)
{
    // g0 is the newest and each further message is an hour older, so g2 was received at 10:00. The
    // tests expect the emails in this order.
    for (int i = 0; i < count; ++i) {
        const QStringList labels = i == 0 ? QStringList{u"Label_7"_s} : QStringList{};
        gmail.addMessage(FakeGmailServer::message(u"g%1"_s.arg(i), noonOn10March - 3'600'000LL * i, labels));
    }
    gmail.addLabel(u"INBOX"_s, u"INBOX"_s, u"system"_s);
    gmail.addLabel(u"Label_7"_s, u"Quillmarsh-Work"_s);
}

// Returns the error so that a test can look at its code and message. Only `E` and types derived
// from it are caught; another exception passes through and fails the test. A fetch that succeeds
// ends the program in `qFatal`, which does not return, so no value is needed after it.
template <typename E>
E fetchFailure(MailServiceRig& rig, const EmailAccount& account)
{
    try {
        rig.fetch(account);
    } catch (const E& error) {
        return error;
    }
    qFatal("the fetch was expected to fail");
}

} // namespace

class TestGmailInbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsPagesAndReadsEveryMessage();
    void stopsReadingOnceEnoughAreInHand();
    void leavesOutOnlyMessagesGoneSinceListed_data();
    void leavesOutOnlyMessagesGoneSinceListed();
    void leavesOutAMessageTooLargeToDownload();
    void failsWholeOnARefusedListPage();
    void waitsOutThrottlingAndPassingFailures_data();
    void waitsOutThrottlingAndPassingFailures();
    void refreshesLabelNamesOncePerQuarterHour();
    void usesAndHandsBackATokenRenewedForTheLabels();
    void encodesMessageIdsInThePath();
};

void TestGmailInbox::listsPagesAndReadsEveryMessage()
{
    MailServiceRig rig;
    fillInbox(rig.gmail, 5);
    // Five messages at two a page give three list requests.
    rig.gmail.setPageSize(2);

    const QList<Email> emails = rig.fetch(rig.gmailAccount());

    QCOMPARE(ids(emails), (QStringList{u"g0"_s, u"g1"_s, u"g2"_s, u"g3"_s, u"g4"_s}));
    QCOMPARE(emails.first().category, u"Work"_s);
    QCOMPARE(emails.first().providerAccountId, rig.gmailAccount().id);
    const auto lists = rig.gmail.listRequests();
    QCOMPARE(lists.size(), 3);
    // The query spans whole days, in seconds since the epoch: from midnight UTC at the start of 8
    // March to the last second of 10 March.
    QCOMPARE(lists.first().target,
             "/gmail/v1/users/me/messages?q=in:inbox%20after:1741392000%20before:1741651199&maxResults=500");
    QCOMPARE(lists.at(1).target, lists.first().target + "&pageToken=7000000002");
    const auto gets = rig.gmail.messageRequests();
    QCOMPARE(gets.size(), 5);
    QCOMPARE(gets.first().target, "/gmail/v1/users/me/messages/g0?format=full");
    for (const RecordedRequest& request : rig.gmail.http().requests())
        QCOMPARE(request.header("authorization"), "Bearer access-1");
    // A Gmail account must cause no traffic to the other mail provider.
    QVERIFY(rig.graph.http().requests().isEmpty());

    QCOMPARE(rig.progress.first(), std::pair(0.1, u"Connecting to Gmail..."_s));
    QCOMPARE(rig.progress.at(1), std::pair(0.0, u"Fetching page 1 (0/500 emails)..."_s));
    QCOMPARE(rig.progress.at(3), std::pair(0.15, u"Page 1: fetching message 2 of 2..."_s));
    QCOMPARE(rig.progress.last(), std::pair(1.0, u"Done fetching 5 emails"_s));
}

// With a limit of 3 and ten messages in the inbox, the fetch reads exactly the three newest and
// asks for no further page.
void TestGmailInbox::stopsReadingOnceEnoughAreInHand()
{
    MailServiceRig rig;
    fillInbox(rig.gmail, 10);

    const QList<Email> emails = rig.fetch(rig.gmailAccount(), 3);

    QCOMPARE(ids(emails), (QStringList{u"g0"_s, u"g1"_s, u"g2"_s}));
    QCOMPARE(rig.gmail.messageRequests().size(), 3);
    QCOMPARE(rig.gmail.listRequests().size(), 1);
}

void TestGmailInbox::leavesOutOnlyMessagesGoneSinceListed_data()
{
    QTest::addColumn<int>("status");
    QTest::addRow("gone") << 404;
    QTest::addRow("token refused, also after a renewal") << 401;
    QTest::addRow("server error") << 503;
    // A success status, but without a message to read, so it counts as a failure and is reported
    // with the code 204.
    QTest::addRow("no content") << 204;
}

void TestGmailInbox::leavesOutOnlyMessagesGoneSinceListed()
{
    QFETCH(int, status);
    MailServiceRig rig;
    fillInbox(rig.gmail, 3);
    rig.gmail.setMessageAnswer(u"g1"_s, FakeGmailServer::error(status, u"refused"_s, u"X"_s));

    // Only a 404 lets the fetch go on past g1 to g2. The other answers end it at g1, and g0,
    // already read, is not returned either.
    if (status == 404) {
        QCOMPARE(ids(rig.fetch(rig.gmailAccount())), (QStringList{u"g0"_s, u"g2"_s}));
        return;
    }
    const auto error = fetchFailure<EmailFetchError>(rig, rig.gmailAccount());
    QCOMPARE(error.code(), status);
    QCOMPARE(error.message(), HttpFailureText::failed(u"Could not fetch the Gmail message.", u"Gmail", status));
    // g0, then g1 once, again with a renewed token, or again at every retry.
    const bool retried = RateLimitRetry::isRetried(status, RateLimitRetry::Retried::passingFailures);
    QCOMPARE(rig.gmail.messageRequests().size(),
             status == 401 ? 3 : 2 + (retried ? RateLimitRetry::batchMaxRetries : 0));
}

void TestGmailInbox::leavesOutAMessageTooLargeToDownload()
{
    MailServiceRig rig;
    fillInbox(rig.gmail, 3);
    // An hour and a half before noon places it between g1 and g2, so the test also shows that the
    // messages after it are still read.
    rig.gmail.addMessage(FakeGmailServer::oversizedMessage(u"huge"_s, noonOn10March - 5'400'000));

    QCOMPARE(ids(rig.fetch(rig.gmailAccount())), (QStringList{u"g0"_s, u"g1"_s, u"g2"_s}));
    QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    // Read once: asking again would fail again. Then asked for in the
    // minimal form, for the version it is remembered at.
    QCOMPARE(rig.gmail.messageRequests().size(), 5);
    QCOMPARE(rig.gmail.http().requests("GET", u"/gmail/v1/users/me/messages/huge"_s).size(), 2);
    QCOMPARE(rig.gmail.http().requests("GET", u"/gmail/v1/users/me/messages/huge"_s).constLast().parameter(u"format"_s),
             u"minimal"_s);
}

void TestGmailInbox::failsWholeOnARefusedListPage()
{
    MailServiceRig rig;
    fillInbox(rig.gmail, 6);
    rig.gmail.setPageSize(2);
    // Refused again after the one renewal.
    rig.gmail.failRequest(FakeGmailServer::messagesPath.toString(), 3,
                          FakeGmailServer::error(401, u"Invalid Credentials"_s, u"UNAUTHENTICATED"_s), "GET", 2);

    // Pages 1 and 2 were listed without trouble, yet nothing of them is returned: an incomplete
    // list must not pass for the whole inbox.
    const auto error = fetchFailure<EmailFetchError>(rig, rig.gmailAccount());

    QCOMPARE(error.code(), 401);
    QCOMPARE(
        error.message(),
        u"Could not fetch page 3 of the Gmail inbox. Gmail no longer accepts the authentication. Check the sign-in in Settings, then try again."_s);
    QVERIFY(AuthenticationError::isAuthError(error));

    // An entry without an id cannot be read as a message reference. It is reported as a decoding
    // error, not as a failed fetch.
    rig.gmail.failRequest(FakeGmailServer::messagesPath.toString(), 1, FakeResponse::json(R"({"messages":[{}]})"));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, rig.fetch(rig.gmailAccount()));
}

void TestGmailInbox::waitsOutThrottlingAndPassingFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("times");
    QTest::addColumn<Waits>("waits");
    QTest::addColumn<QString>("failure");

    const QString list = FakeGmailServer::messagesPath.toString();
    // The server asks for 10 s, which replaces the 1 s that the first retry would otherwise wait.
    QTest::addRow("a list page throttled") << list << 429 << QByteArray("10") << 1 << Waits{10s} << QString();
    QTest::addRow("a list page failing twice") << list << 503 << QByteArray() << 2 << Waits{1s, 2s} << QString();
    // Four failing answers use up the first send and all three retries. Waits come only between
    // sends, so there are three of them.
    QTest::addRow("a list page failing for good")
        << list << 503 << QByteArray() << 4 << Waits{1s, 2s, 4s}
        << u"Could not fetch page 1 of the Gmail inbox. Gmail is having problems at the moment. Try again in a few minutes."_s;
    QTest::addRow("a message read throttled")
        << list + u"/g1"_s << 429 << QByteArray("2") << 1 << Waits{2s} << QString();
    QTest::addRow("the label listing failing")
        << FakeGmailServer::labelsPath.toString() << 500 << QByteArray() << 1 << Waits{1s} << QString();
}

// A throttled or failing request of the fetch is sent again after the
// server's Retry-After, else after 1, 2, 4 s, three times at most; then the
// answer's own error ends the fetch.
void TestGmailInbox::waitsOutThrottlingAndPassingFailures()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, times);
    QFETCH(QString, failure);
    MailServiceRig rig;
    fillInbox(rig.gmail, 3);
    // The text of the error is the same in every row, also for 500 and 503; rows differ in status,
    // `Retry-After` and the number of failures.
    FakeResponse answer = FakeGmailServer::error(status, u"Rate Limit Exceeded"_s, u"RESOURCE_EXHAUSTED"_s);
    if (!retryAfter.isEmpty())
        answer.headers.append({"Retry-After", retryAfter});
    rig.gmail.failRequest(path, 1, answer, "GET", times);

    if (failure.isEmpty()) {
        QCOMPARE(ids(rig.fetch(rig.gmailAccount())), (QStringList{u"g0"_s, u"g1"_s, u"g2"_s}));
        // Each failed send is followed by another, and the last one succeeds: a page failing twice
        // is asked for three times.
        QCOMPARE(rig.gmail.http().requests("GET", path).size(), 1 + times);
    } else {
        const auto error = fetchFailure<EmailFetchError>(rig, rig.gmailAccount());
        QCOMPARE(error.code(), status);
        QCOMPARE(error.message(), failure);
        // Here no send succeeds, so the requests equal the failures, and no message is read.
        QCOMPARE(rig.gmail.listRequests().size(), times);
        QVERIFY(rig.gmail.messageRequests().isEmpty());
    }
    // Compares the exact waits in order, so a missing, extra or wrongly timed pause fails the
    // test.
    QTEST(rig.sleeper.waits(), "waits");
}

void TestGmailInbox::refreshesLabelNamesOncePerQuarterHour()
{
    MailServiceRig rig;
    fillInbox(rig.gmail, 1);
    const EmailAccount account = rig.gmailAccount();

    QCOMPARE(rig.fetch(account).first().category, u"Work"_s);
    QCOMPARE(rig.gmail.labelRequests().size(), 1);
    // One second short of the 900 after which the names are stale; the single second added below
    // reaches that limit exactly.
    rig.clock.advance(899);
    rig.fetch(account);
    QCOMPARE(rig.gmail.labelRequests().size(), 1);
    rig.clock.advance(1);
    // Enough failures to outlast every retry, so that the refresh really fails.
    const int sends = 1 + RateLimitRetry::batchMaxRetries;
    rig.gmail.failRequest(FakeGmailServer::labelsPath.toString(), 1,
                          FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s), "GET", sends);

    const auto error = fetchFailure<EmailFetchError>(rig, account);
    QCOMPARE(error.code(), 500);
    QCOMPARE(error.message(),
             u"Could not list the Gmail labels. Gmail is having problems at the moment. Try again in a few minutes."_s);
    // Still the two listings of the earlier fetches: labels come first, and their failure ends the
    // fetch before it reaches the inbox.
    QCOMPARE(rig.gmail.listRequests().size(), 2);

    // The failed refresh kept the old table and its age: the next fetch lists again.
    QCOMPARE(rig.fetch(account).first().category, u"Work"_s);
    // One listing at the start, the failed sends, and one that succeeds. The fetch after it adds
    // none, as the names are fresh again.
    QCOMPARE(rig.gmail.labelRequests().size(), 2 + sends);
    rig.fetch(account);
    QCOMPARE(rig.gmail.labelRequests().size(), 2 + sends);
}

void TestGmailInbox::usesAndHandsBackATokenRenewedForTheLabels()
{
    MailServiceRig rig;
    fillInbox(rig.gmail, 2);
    // The account starts with access-1, so the very first request, the label listing, is refused
    // and leads to the renewal.
    rig.gmail.setAcceptedToken(u"access-2"_s);
    rig.identity.setRefreshAnswer(FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, std::nullopt, 3600)));

    const QList<Email> emails = rig.fetch(rig.gmailAccount());

    QCOMPARE(emails.size(), 2);
    QCOMPARE(rig.updatedAccounts.size(), 1);
    QCOMPARE(rig.updatedAccounts.first().accessToken, u"access-2"_s);
    // The renewal changes the access token only; the account handed back must keep its refresh
    // token, or it could not be renewed again.
    QCOMPARE(rig.updatedAccounts.first().refreshToken, u"refresh-1"_s);
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
    const auto requests = rig.gmail.http().requests();
    // The label listing refused and repeated, one list page, and two message reads. Only the first
    // of the five carries the old token.
    QCOMPARE(requests.size(), 2 + 1 + 2);
    QCOMPARE(requests.first().header("authorization"), "Bearer access-1");
    for (qsizetype i = 1; i < requests.size(); ++i)
        QCOMPARE(requests.at(i).header("authorization"), "Bearer access-2");
}

// An id is put into the path as a single segment. A bare slash in it would split the path and
// address something else, so slash, plus and space are all percent-encoded, while the email
// returned keeps the id as it was.
void TestGmailInbox::encodesMessageIdsInThePath()
{
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(u"a/b+c d"_s, noonOn10March));

    const QList<Email> emails = rig.fetch(rig.gmailAccount());

    QCOMPARE(ids(emails), QStringList{u"a/b+c d"_s});
    QCOMPARE(rig.gmail.messageRequests().first().target, "/gmail/v1/users/me/messages/a%2Fb%2Bc%20d?format=full");
}

QM_TEST_MAIN(TestGmailInbox)

} // namespace tst_gmailinbox
#include "tst_gmailinbox.moc"
