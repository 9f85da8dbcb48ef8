/*
 * Runs performBulkAction for archive, spam, delete, mark read and mark unread against fake Gmail,
 * Graph and identity servers, and checks what was sent, what changed on the server and what came
 * back. Most tests follow one path: a MailServiceRig is set up with messages, scripted answers and
 * an account, perform() runs the action to its end, and the requests recorded by the fakes are
 * compared with expected ones. Scripted answers and token expiry have to be in place before the
 * action runs. A renewed account can reach the caller in two ways, as the task's result and
 * through a callback, and the renewal tests check both.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"

#include "platform/NetworkError.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"

#include <QJsonArray>

namespace tst_mailboxactions {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// An id with characters that must travel percent-encoded in a path.
const QString awkwardId = u"m/1+x="_s;
// Here "/" becomes %2F, "+" becomes %2B and "=" becomes %3D. A bare slash would split the id into
// two path segments and address a different resource.
const QByteArray awkwardSegment = "m%2F1%2Bx%3D";

// Gathers both ways in which the service hands back a renewed account, so that a test can check
// that they agree.
struct Run
{
    // Empty when the action finished with the token it was given. It holds the account with its
    // new tokens when a renewal took place.
    std::optional<EmailAccount> returned;
    // One entry for each call of the callback, so its size also shows whether a single renewal was
    // reported more than once.
    QList<EmailAccount> updates;
};

// Waits for the action and returns what it produced. When the action throws, the exception passes
// through and the Run is lost with it, so a test that needs the updates of a failed action has to
// collect them itself.
Run perform(MailServiceRig& rig, BulkEmailAction action, const Email& email, const EmailAccount& account)
{
    Run run;
    // The callback writes into run by reference, so run has to outlive the task. Waiting here for
    // the result before returning ensures that.
    run.returned = waitForTask(rig.service.performBulkAction(
        action, email, account, [&run](const EmailAccount& renewed) { run.updates.append(renewed); }));
    return run;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name is then called once per row. Each call builds its own rig, so no
// server state, clock or token carries over from one row to the next.
class TestMailboxActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gmailSendsTheActionsRequest_data();
    void gmailSendsTheActionsRequest();
    void office365SendsTheActionsRequest_data();
    void office365SendsTheActionsRequest();
    void sharedMailboxUsesItsUsersPath();
    void goneMessageCountsAsDone_data();
    void goneMessageCountsAsDone();
    void judgesTheAnswersStatus_data();
    void judgesTheAnswersStatus();
    void renewsOnlyALapsedToken_data();
    void renewsOnlyALapsedToken();
    void renewedAccountIsHandedBackWhenTheRequestFails();
    void renewalFailuresNeedReauthentication_data();
    void renewalFailuresNeedReauthentication();
    void transportErrorPassesUnchanged();
    void logsTheSubjectPrivately_data();
    void logsTheSubjectPrivately();
};

// An empty body column means that the request must carry no body at all. The labelsAfter column
// assumes a fake message that starts with INBOX and UNREAD: archive takes INBOX away and leaves
// UNREAD, while markRead leaves INBOX.
void TestMailboxActions::gmailSendsTheActionsRequest_data()
{
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QStringList>("labelsAfter");

    const QJsonArray inbox{u"INBOX"_s};
    const QJsonArray unread{u"UNREAD"_s};
    QTest::addRow("archive") << BulkEmailAction::archive << QByteArray("/modify")
                             << QJsonObject{{u"removeLabelIds"_s, inbox}} << QStringList{u"UNREAD"_s};
    // Spam needs both changes in one request. Adding SPAM without removing INBOX would leave the
    // message in the inbox as well.
    QTest::addRow("spam") << BulkEmailAction::spam << QByteArray("/modify")
                          << QJsonObject{{u"addLabelIds"_s, QJsonArray{u"SPAM"_s}}, {u"removeLabelIds"_s, inbox}}
                          << QStringList{u"UNREAD"_s, u"SPAM"_s};
    QTest::addRow("delete") << BulkEmailAction::delete_ << QByteArray("/trash") << QJsonObject()
                            << QStringList{u"UNREAD"_s, u"TRASH"_s};
    QTest::addRow("markRead") << BulkEmailAction::markRead << QByteArray("/modify")
                              << QJsonObject{{u"removeLabelIds"_s, unread}} << QStringList{u"INBOX"_s};
    QTest::addRow("markUnread") << BulkEmailAction::markUnread << QByteArray("/modify")
                                << QJsonObject{{u"addLabelIds"_s, unread}} << QStringList{u"INBOX"_s, u"UNREAD"_s};
}

void TestMailboxActions::gmailSendsTheActionsRequest()
{
    QFETCH(BulkEmailAction, action);
    QFETCH(QByteArray, suffix);
    QFETCH(QJsonObject, body);
    QFETCH(QStringList, labelsAfter);
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(awkwardId, 1'741'600'000'000));
    const EmailAccount account = rig.gmailAccount();

    const Run run = perform(rig, action, mail(awkwardId, account), account);

    QVERIFY(!run.returned);
    QVERIFY(run.updates.isEmpty());
    // The list is kept in a named variable because request below is a reference into it.
    const auto requests = rig.gmail.http().requests();
    QCOMPARE(requests.size(), 1);
    const RecordedRequest& request = requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    // Compared in its encoded form, so a wrongly escaped id shows up. For archive the target is
    // /gmail/v1/users/me/messages/m%2F1%2Bx%3D/modify.
    QCOMPARE(request.target, "/gmail/v1/users/me/messages/" + awkwardSegment + suffix);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer access-1"));
    // The trash request has nothing to say beyond its path, so a content type without a body would
    // be wrong too.
    if (body.isEmpty()) {
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.headers.contains("content-type"));
    } else {
        QCOMPARE(bodyOf(request), body);
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    }
    // Checks the effect as well as the request. The lists are compared in order, so an added label
    // is expected at the end, as in UNREAD, SPAM.
    QCOMPARE(rig.gmail.messageLabelIds(awkwardId), labelsAfter);
}

// Graph uses three methods here: a POST to /move with a destination folder, a plain DELETE, and a
// PATCH of isRead on the message itself. The method column later decides which effect is checked.
void TestMailboxActions::office365SendsTheActionsRequest_data()
{
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<QJsonObject>("body");

    QTest::addRow("archive") << BulkEmailAction::archive << QByteArray("POST") << QByteArray("/move")
                             << QJsonObject{{u"destinationId"_s, u"archive"_s}};
    QTest::addRow("spam") << BulkEmailAction::spam << QByteArray("POST") << QByteArray("/move")
                          << QJsonObject{{u"destinationId"_s, u"junkemail"_s}};
    QTest::addRow("delete") << BulkEmailAction::delete_ << QByteArray("DELETE") << QByteArray() << QJsonObject();
    QTest::addRow("markRead") << BulkEmailAction::markRead << QByteArray("PATCH") << QByteArray()
                              << QJsonObject{{u"isRead"_s, true}};
    QTest::addRow("markUnread") << BulkEmailAction::markUnread << QByteArray("PATCH") << QByteArray()
                                << QJsonObject{{u"isRead"_s, false}};
}

void TestMailboxActions::office365SendsTheActionsRequest()
{
    QFETCH(BulkEmailAction, action);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, suffix);
    QFETCH(QJsonObject, body);
    MailServiceRig rig;
    QJsonObject stored = FakeGraphServer::message(awkwardId, u"2025-03-10T09:00:00Z"_s);
    // The message starts in the opposite state to the one the action asks for: read before
    // markUnread, unread before markRead. Otherwise the check of isRead could pass without the
    // PATCH having changed anything.
    stored.insert(u"isRead"_s, action == BulkEmailAction::markUnread);
    rig.graph.addInboxMessage(u"me"_s, stored);
    const EmailAccount account = rig.office365Account();

    const Run run = perform(rig, action, mail(awkwardId, account), account);

    QVERIFY(!run.returned);
    const auto requests = rig.graph.http().requests();
    QCOMPARE(requests.size(), 1);
    const RecordedRequest& request = requests.first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, "/v1.0/me/messages/" + awkwardSegment + suffix);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer access-1"));
    const auto after = rig.graph.inboxMessage(u"me"_s, awkwardId);
    if (body.isEmpty()) {
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.headers.contains("content-type"));
    } else {
        QCOMPARE(bodyOf(request), body);
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    }
    // A PATCH leaves the message in the inbox with its new isRead value. A move or a delete takes
    // it out, so the lookup must then find nothing.
    if (method == "PATCH") {
        QVERIFY(after);
        QCOMPARE(after->value(u"isRead"), body.value(u"isRead"));
    } else {
        QVERIFY(!after);
    }
}

void TestMailboxActions::sharedMailboxUsesItsUsersPath()
{
    MailServiceRig rig;
    rig.graph.addInboxMessage(u"users/shared@contoso.example"_s,
                              FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s));
    EmailAccount account = rig.office365Account();
    // The mailbox address differs from the address used to sign in, which is what makes this a
    // shared mailbox. The request must then go to users/ with the mailbox address instead of me,
    // or it would act on the mailbox of the signed-in user.
    account.email = u"shared@contoso.example"_s;
    account.loginEmail = u"ada@contoso.example"_s;

    (void)perform(rig, BulkEmailAction::archive, mail(u"m1"_s, account), account);

    QCOMPARE(rig.graph.http().requests().first().path, u"/v1.0/users/shared@contoso.example/messages/m1/move"_s);
    QVERIFY(!rig.graph.inboxMessage(u"users/shared@contoso.example"_s, u"m1"_s));
}

void TestMailboxActions::goneMessageCountsAsDone_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<BulkEmailAction>("action");
    // Pairs each provider with each action, since the two providers send different requests and
    // both must accept a missing message. The test treats a provider other than Gmail as Office
    // 365, so a further provider would need its own account and server there.
    for (const EmailProvider provider : allCases<EmailProvider>()) {
        for (const BulkEmailAction action : allCases<BulkEmailAction>())
            QTest::addRow("%s %s", qPrintable(enumToString(provider)), qPrintable(enumToString(action)))
                << provider << action;
    }
}

void TestMailboxActions::goneMessageCountsAsDone()
{
    QFETCH(EmailProvider, provider);
    QFETCH(BulkEmailAction, action);
    MailServiceRig rig;
    const EmailAccount account = provider == EmailProvider::gmail ? rig.gmailAccount() : rig.office365Account();

    // No message was added to the rig, so the server cannot find this id. The action must still
    // end without an exception, because a message that is already gone needs no more work.
    const Run run = perform(rig, action, mail(u"long-gone"_s, account), account);

    QVERIFY(!run.returned);
    const auto requests = (provider == EmailProvider::gmail ? rig.gmail.http() : rig.graph.http()).requests();
    // One request shows that the missing message was neither looked up beforehand nor tried again.
    QCOMPARE(requests.size(), 1);
}

void TestMailboxActions::judgesTheAnswersStatus_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failure");

    // An empty failure text marks a status that must count as success. The text for an expired
    // token is taken from AuthenticationError, so these rows stay right if its wording changes.
    const QString tokenExpired = AuthenticationError::description(AuthenticationError::Code::tokenExpired);
    QTest::addRow("Gmail 200") << EmailProvider::gmail << 200 << QString();
    QTest::addRow("Gmail 204") << EmailProvider::gmail << 204 << QString();
    QTest::addRow("Gmail 401") << EmailProvider::gmail << 401 << tokenExpired;
    QTest::addRow("Gmail 403") << EmailProvider::gmail << 403 << tokenExpired;
    QTest::addRow("Gmail 429") << EmailProvider::gmail << 429
                               << u"Gmail is receiving too many requests. Wait a few minutes, then try again."_s;
    QTest::addRow("Graph 201") << EmailProvider::office365 << 201 << QString();
    QTest::addRow("Graph 401") << EmailProvider::office365 << 401 << tokenExpired;
    QTest::addRow("Graph 403") << EmailProvider::office365 << 403 << tokenExpired;
    QTest::addRow("Graph 304") << EmailProvider::office365 << 304
                               << u"Office 365 gave an answer the program did not expect. Try again later."_s;
    QTest::addRow("Graph 500") << EmailProvider::office365 << 500
                               << u"Office 365 is having problems at the moment. Try again in a few minutes."_s;
}

void TestMailboxActions::judgesTheAnswersStatus()
{
    QFETCH(EmailProvider, provider);
    QFETCH(int, status);
    QFETCH(QString, failure);
    MailServiceRig rig;
    const bool gmail = provider == EmailProvider::gmail;
    const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();
    const FakeResponse answer = FakeResponse::json("{}", status);
    // A refusal is answered again to the one renewed token.
    const int renewals = ProviderHttp::isRefusal(status) ? 1 : 0;
    // The patterns and methods match what markRead sends: a POST to /modify for Gmail, a PATCH on
    // the message itself for Graph. With 401 the renewals count is 1, so the scripted answer meets
    // both the first request and the one sent with the new token. With 500 it is 0 and one answer
    // is enough.
    if (gmail)
        rig.gmail.failRequest(u".*/modify"_s, 1, answer, "POST", 1 + renewals);
    else
        rig.graph.failRequest(u".*/messages/m1"_s, 1, answer, "PATCH", 1 + renewals);

    try {
        (void)perform(rig, BulkEmailAction::markRead, mail(u"m1"_s, account), account);
        QVERIFY2(failure.isEmpty(), "the action should have failed");
    } catch (const AuthenticationError& error) {
        // A refusal that outlasts the renewal becomes an AuthenticationError, while other failing
        // statuses become an EmailFetchError that carries the status as its code.
        QCOMPARE(error.code(), AuthenticationError::Code::tokenExpired);
        QCOMPARE(error.message(), failure);
    } catch (const EmailFetchError& error) {
        QCOMPARE(error.code(), status);
        QCOMPARE(error.message(), failure);
    }
    // A single message is sent again only with a renewed token, never on 429.
    QCOMPARE((gmail ? rig.gmail.http() : rig.graph.http()).requests().size(), 1 + renewals);
    // A 401 or 403 leads to exactly one token request, and the other statuses to none, so a server
    // fault does not use up a renewal.
    QCOMPARE(rig.identity.tokenRequests(provider).size(), renewals);
    // No pause is taken before giving up, not even on 429 or 500.
    QVERIFY(rig.sleeper.waits().isEmpty());
}

// A token counts as valid only while its expiry lies strictly after the current time: one second
// ahead is still used, zero seconds is renewed. An account without an expiry is renewed too, since
// nothing shows that its token still holds.
void TestMailboxActions::renewsOnlyALapsedToken_data()
{
    QTest::addColumn<std::optional<qint64>>("expiresIn");
    QTest::addColumn<bool>("renewed");
    QTest::addRow("a second ahead") << std::optional<qint64>(1) << false;
    QTest::addRow("expires now") << std::optional<qint64>(0) << true;
    QTest::addRow("no expiry") << std::optional<qint64>() << true;
}

void TestMailboxActions::renewsOnlyALapsedToken()
{
    QFETCH(std::optional<qint64>, expiresIn);
    QFETCH(bool, renewed);
    MailServiceRig rig;
    rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    EmailAccount account = rig.gmailAccount();
    // Reckoned from the rig's clock instead of the system time, so the one-second margin cannot
    // run out during the test.
    account.tokenExpiry = expiresIn ? std::optional(rig.clock.now().addSecs(*expiresIn)) : std::nullopt;

    const Run run = perform(rig, BulkEmailAction::archive, mail(u"m1"_s, account), account);

    const QByteArray bearer = renewed ? "Bearer access-2" : "Bearer access-1";
    // The first request must already carry the right token. This tells a renewal made ahead of
    // time from one made after a refusal.
    QCOMPARE(rig.gmail.http().requests().first().header("authorization"), bearer);
    QCOMPARE(run.returned.has_value(), renewed);
    QCOMPARE(run.updates.size(), renewed ? 1 : 0);
    // Without a renewal run.returned is empty, and the checks below would dereference it.
    if (!renewed)
        return;
    QCOMPARE(run.returned->id, account.id);
    QCOMPARE(run.returned->accessToken, u"access-2"_s);
    QCOMPARE(run.returned->refreshToken, u"refresh-2"_s);
    // The answer gives a lifetime of 3600 seconds, which has to be stored as a point in time
    // counted from the rig's clock.
    QCOMPARE(run.returned->tokenExpiry, rig.clock.now().addSecs(3600));
    QCOMPARE(run.updates.first(), *run.returned);
}

void TestMailboxActions::renewedAccountIsHandedBackWhenTheRequestFails()
{
    // The renewal may have rotated the refresh token: losing the renewed
    // account would leave the caller with a spent one.
    MailServiceRig rig;
    rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    rig.graph.failRequest(u".*/move"_s, 1, FakeResponse::json("{}", 503), "POST");
    const EmailAccount account = rig.expired(rig.office365Account());
    // Kept outside the call because the action throws: perform() would lose its Run together with
    // the updates, and the callback is the only way left for the new tokens to arrive.
    QList<EmailAccount> updates;

    const auto error = captureError<EmailFetchError>([&] {
        (void)waitForTask(
            rig.service.performBulkAction(BulkEmailAction::spam, mail(u"m1"_s, account), account,
                                          [&updates](const EmailAccount& renewed) { updates.append(renewed); }));
    });

    QVERIFY(error);
    QCOMPARE(error->code(), 503);
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.first().accessToken, u"access-2"_s);
    QCOMPARE(updates.first().refreshToken, u"refresh-2"_s);
}

// A revoked token and a missing one give the same code, because in both cases the user has to sign
// in again. An unreachable server gets its own code, since the stored refresh token may still be
// good.
void TestMailboxActions::renewalFailuresNeedReauthentication_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("hasRefreshToken");
    QTest::addColumn<AuthenticationError::Code>("kind");
    QTest::addRow("revoked") << true << true << AuthenticationError::Code::tokenExpired;
    QTest::addRow("no refresh token") << true << false << AuthenticationError::Code::tokenExpired;
    QTest::addRow("no network") << false << true << AuthenticationError::Code::networkUnavailable;
}

void TestMailboxActions::renewalFailuresNeedReauthentication()
{
    QFETCH(bool, reachable);
    QFETCH(bool, hasRefreshToken);
    // Without a network the rig is given unreachable endpoints, so the invalid_grant answer set
    // below never arrives and the connection error decides the outcome.
    MailServiceRig rig(reachable ? std::nullopt : std::optional(unreachable()));
    rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
    EmailAccount account = rig.expired(rig.gmailAccount());
    if (!hasRefreshToken)
        account.refreshToken.reset();

    const auto error = captureError<AuthenticationError>(
        [&] { (void)perform(rig, BulkEmailAction::delete_, mail(u"m1"_s, account), account); });

    QVERIFY(error);
    QTEST(error->code(), "kind");
    // No mail request may go out once the renewal has failed, as the only token at hand has
    // expired.
    QVERIFY(rig.gmail.http().requests().isEmpty());
}

void TestMailboxActions::transportErrorPassesUnchanged()
{
    MailServiceRig rig;
    // Shares the rig's connection, tokens, keys and clock but has unreachable endpoints. The
    // account's token is still valid by that clock, so no renewal comes first and it is the mail
    // request itself that fails.
    EmailFetchService offline(rig.http, rig.tokens, rig.keys, {.endpoints = unreachable(), .clock = rig.clock.clock()});
    const EmailAccount account = rig.office365Account();

    // The error must arrive as a NetworkError, not wrapped in an EmailFetchError or
    // AuthenticationError. The callback is left out here, which the call allows.
    const auto error = captureError<NetworkError>([&] {
        (void)waitForTask(offline.performBulkAction(BulkEmailAction::markUnread, mail(u"m1"_s, account), account));
    });

    QVERIFY(error);
    QCOMPARE(error->code(), NetworkError::Code::cannotConnectToHost);
}

void TestMailboxActions::logsTheSubjectPrivately_data()
{
    QTest::addColumn<EmailProvider>("provider");
    for (const EmailProvider provider : allCases<EmailProvider>())
        QTest::addRow("%s", qPrintable(enumToString(provider))) << provider;
}

void TestMailboxActions::logsTheSubjectPrivately()
{
    QFETCH(EmailProvider, provider);
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(u"m1"_s, 1'741'600'000'000));
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s));
    const EmailAccount account = provider == EmailProvider::gmail ? rig.gmailAccount() : rig.office365Account();
    // Has to exist before the action runs, or the line logged on success would be missed.
    const LogCapture capture;

    (void)perform(rig, BulkEmailAction::archive, mail(u"m1"_s, account), account);

    // The log line must show the placeholder where the subject would stand. The second check
    // searches all captured messages, so a subject that slipped into some other line would be
    // found as well.
    QVERIFY(capture.contains(u"email"_s, u"Successfully performed archive on email: <private>"_s));
    QVERIFY(!capture.messages().join(u'\n').contains(u"Subject of m1"_s));
}

QM_TEST_MAIN(TestMailboxActions)

} // namespace tst_mailboxactions
#include "tst_mailboxactions.moc"
