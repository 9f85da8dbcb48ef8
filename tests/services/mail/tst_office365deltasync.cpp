/*
 * Runs whole delta passes of the mail service against fake Graph and identity servers and checks
 * both the result and the requests that led to it. A pass starts at a folder or at a stored link,
 * follows next links page by page, and sorts messages into new and updated by the ids the caller
 * already knows. Its closing link is the starting point of the next pass. The tests also pin down
 * when a pass ends quietly without a link, when it throws, and how access tokens are renewed on
 * the way.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/FakeGraphDeltaFeeds.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"

#include "core/JsonDecodeError.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/DeltaSyncError.h"
#include "services/mail/RateLimitRetry.h"
#include "services/mail/graph/Office365DeltaPage.h"

namespace tst_office365deltasync {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Gives all messages the same date, so the order of the ids in a result comes from the feed and
// not from the time received.
QJsonObject message(const QString& id)
{
    return FakeGraphServer::message(id, u"2025-03-10T09:00:00Z"_s);
}

// Joins the mail service with scripted delta feeds. rig has to be declared before feeds: members
// are initialised in that order, and feeds is built on rig.graph.
struct DeltaRig
{
    MailServiceRig rig;
    FakeGraphDeltaFeeds feeds{rig.graph};

    // Runs one pass to its end and returns its result or lets its error through. Without a link
    // the pass starts from the beginning of the feed; with the default empty known set each
    // message counts as new.
    DeltaSyncResult pass(const EmailAccount& account, std::optional<QString> link, QSet<QString> known = {},
                         Office365DeltaFeed feed = Office365DeltaFeed::inbox)
    {
        // Collects the accounts handed back after a token renewal, so a test can tell whether and
        // how often that happened. The wait below keeps this rig alive for as long as the task may
        // call it.
        const auto update = [this](const EmailAccount& renewed) { rig.updatedAccounts.append(renewed); };
        if (feed == Office365DeltaFeed::sentItems)
            return waitForTask(rig.service.fetchOffice365SentItemsDelta(account, std::move(link), known, update));
        return waitForTask(rig.service.fetchOffice365Delta(account, std::move(link), known, update));
    }

    // Builds a full address on the fake server, for comparison with a link taken from a page. It
    // fits the inbox of the user's own mailbox alone.
    [[nodiscard]] QString link(const QString& query)
    {
        return rig.graph.http().baseUrl().toString() + u"/v1.0/me/mailFolders/inbox/messages/delta?"_s + query;
    }
};

} // namespace

class TestOffice365DeltaSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsPagesToTheDeltaLinkAndOnFromIt();
    void startsEachFeedAtItsFolder_data();
    void startsEachFeedAtItsFolder();
    void endsEarlyWithoutALink_data();
    void endsEarlyWithoutALink();
    void failsOnRefusedPages_data();
    void failsOnRefusedPages();
    void resumesWhereThePageLimitStopped();
    void renewsALapsedTokenBeforeTheFirstPage();
    void passesOnAFailedRenewal();
};

void TestOffice365DeltaSync::followsPagesToTheDeltaLinkAndOnFromIt()
{
    DeltaRig t;
    // One round of three pages. Message a comes on the first and again on the last page, and the
    // two removals differ in their reason.
    t.feeds.addRound(u"me"_s, u"inbox"_s,
                     {{message(u"a"_s), FakeGraphDeltaFeeds::removedItem(u"x"_s)},
                      {message(u"b"_s), FakeGraphDeltaFeeds::removedItem(u"y"_s, u"changed"_s)},
                      {message(u"c"_s), message(u"a"_s)}});
    // Belongs to a second round, which the first pass must not reach: it ends at the delta link
    // that closes the round before.
    t.feeds.addRound(u"me"_s, u"inbox"_s, {{message(u"d"_s)}});
    const EmailAccount account = t.rig.office365Account();

    // The known a makes its messages updates. The known z is mentioned nowhere in the feed and so
    // must leave no trace, least of all as a deletion.
    const DeltaSyncResult first = t.pass(account, std::nullopt, {u"a"_s, u"z"_s});

    QCOMPARE(ids(first.newEmails), (QStringList{u"b"_s, u"c"_s}));
    // Both sightings of a are reported. The pass does not merge repeats, so whoever stores the
    // result has to accept the same id twice.
    QCOMPARE(ids(first.updatedEmails), (QStringList{u"a"_s, u"a"_s}));
    QCOMPARE(first.deletedEmailIds, (QStringList{u"x"_s, u"y"_s}));
    QCOMPARE(first.newDeltaLink, t.feeds.deltaLink(u"me"_s, u"inbox"_s, 1));
    QCOMPARE(first.newHistoryId, std::nullopt);
    QCOMPARE(first.updatedEmails.first().providerAccountId, account.id);
    QCOMPARE(first.updatedEmails.first().inInbox, true);
    const auto requests = t.feeds.requests();
    QCOMPARE(requests.size(), 3);
    // The second number of the token counts the pages already read: 0-1 follows the first page, as
    // 0-100 follows the hundredth in the page limit test.
    QCOMPARE(requests.at(1).target, "/v1.0/me/mailFolders/inbox/messages/delta?$skiptoken=0-1");
    // Followed links need the same headers as the first request, since a link carries neither the
    // token nor the preferences.
    for (const RecordedRequest& request : requests) {
        QCOMPARE(request.header("authorization"), "Bearer access-1");
        QCOMPARE(request.header("accept"), "application/json");
        QCOMPARE(request.header("prefer"), R"(odata.maxpagesize=200, IdType="ImmutableId")");
    }

    // Goes on from the stored link and gets d alone, nothing from the first round.
    const DeltaSyncResult second = t.pass(account, first.newDeltaLink);

    QCOMPARE(ids(second.newEmails), QStringList{u"d"_s});
    QCOMPARE(second.newDeltaLink, t.feeds.deltaLink(u"me"_s, u"inbox"_s, 2));
    QCOMPARE(t.feeds.requests().last().target, "/v1.0/me/mailFolders/inbox/messages/delta?$deltatoken=1");
    QVERIFY(t.rig.updatedAccounts.isEmpty());
}

void TestOffice365DeltaSync::startsEachFeedAtItsFolder_data()
{
    QTest::addColumn<Office365DeltaFeed>("feed");
    QTest::addColumn<QString>("loginEmail");
    QTest::addColumn<QByteArray>("target");

    // Apart from the mailbox, the whole first address is fixed here. Fields missing from the sent
    // items' shorter list, such as body, categories and isRead, are those the sent items mapping
    // leaves at fixed values.
    const QByteArray inbox =
        "/mailFolders/inbox/messages/delta?$select=id,subject,from,toRecipients,ccRecipients,bodyPreview,"
        "receivedDateTime,isRead,hasAttachments,body,categories,conversationId,internetMessageHeaders"
        "&$expand=singleValueExtendedProperties($filter=id%20eq%20'Integer%200x1081')";
    const QByteArray sent = "/mailFolders/sentitems/messages/delta?$select=subject,from,toRecipients,ccRecipients,"
                            "bodyPreview,receivedDateTime,conversationId,internetMessageHeaders";
    QTest::addRow("inbox") << Office365DeltaFeed::inbox << QString() << "/v1.0/me" + inbox;
    // A login equal to the mailbox address means the user's own mailbox, hence /me.
    QTest::addRow("sent items") << Office365DeltaFeed::sentItems << u"ada@contoso.example"_s << "/v1.0/me" + sent;
    // The comparison is exact: with Ada against ada the mailbox is addressed as a shared one,
    // under its own encoded address and not that of the login.
    QTest::addRow("shared inbox, login differing in case")
        << Office365DeltaFeed::inbox << u"Ada@contoso.example"_s << "/v1.0/users/ada%40contoso.example" + inbox;
    QTest::addRow("shared sent items") << Office365DeltaFeed::sentItems << u"bob@contoso.example"_s
                                       << "/v1.0/users/ada%40contoso.example" + sent;
}

void TestOffice365DeltaSync::startsEachFeedAtItsFolder()
{
    QFETCH(Office365DeltaFeed, feed);
    QFETCH(QString, loginEmail);
    DeltaRig t;
    EmailAccount account = t.rig.office365Account();
    // The empty text of a row stands for an account without a separate login address.
    account.loginEmail = loginEmail.isEmpty() ? std::nullopt : std::optional(loginEmail);

    // No round was added, yet the feed still answers with a delta link, so a single request
    // completes the pass.
    const DeltaSyncResult result = t.pass(account, std::nullopt, {}, feed);

    QVERIFY(result.newDeltaLink);
    QCOMPARE(t.feeds.requests().size(), 1);
    QTEST(t.feeds.requests().first().target, "target");
}

void TestOffice365DeltaSync::endsEarlyWithoutALink_data()
{
    QTest::addColumn<QString>("storedLink");
    QTest::addColumn<int>("replacedPage");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("newIds");

    // The stored link is checked before anything is sent. The pass gives an empty result and does
    // not fall back to a fresh start, which would show up as a request.
    QTest::addRow("stored link is no URL") << u"not a link"_s << 0 << QByteArray() << 0 << QStringList();
    QTest::addRow("stored link to another host")
        << u"http://elsewhere.example/v1.0/me/mailFolders/inbox/messages/delta?$deltatoken=1"_s << 0 << QByteArray()
        << 0 << QStringList();
    // Page 1 is read and its message kept, but the link to the other host is not followed, so the
    // access token does not go there.
    QTest::addRow("next link to another host")
        << QString() << 1
        << QByteArray(R"({"value":[{"id":"a"}],"@odata.nextLink":"http://elsewhere.example/v1.0/next"})") << 1
        << QStringList{u"a"_s};
    // Valid JSON without a value array is no page. The pass stops after two requests and keeps
    // what the first page brought.
    QTest::addRow("second page is no feed page")
        << QString() << 2 << QByteArray(R"({"error":"busy"})") << 2 << QStringList{u"a"_s};
}

void TestOffice365DeltaSync::endsEarlyWithoutALink()
{
    QFETCH(QString, storedLink);
    QFETCH(int, replacedPage);
    QFETCH(QByteArray, replacement);
    DeltaRig t;
    t.feeds.addRound(u"me"_s, u"inbox"_s, {{message(u"a"_s)}, {message(u"b"_s)}});
    // Zero means that no page is replaced. Otherwise the number is that of the request to answer
    // differently, counted from 1.
    if (replacedPage > 0)
        t.rig.graph.failRequest(FakeGraphDeltaFeeds::deltaPathPattern.toString(), replacedPage,
                                FakeResponse::json(replacement));
    const LogCapture log;

    const DeltaSyncResult result =
        t.pass(t.rig.office365Account(), storedLink.isEmpty() ? std::nullopt : std::optional(storedLink));

    QTEST(ids(result.newEmails), "newIds");
    QVERIFY(result.updatedEmails.isEmpty());
    QVERIFY(result.deletedEmailIds.isEmpty());
    // Without a new link the caller has nothing to resume from, even though the messages read so
    // far are returned.
    QCOMPARE(result.newDeltaLink, std::nullopt);
    QTEST(int(t.rig.graph.http().requests().size()), "requests");
    QVERIFY(log.contains(u"email"_s,
                         u"Office 365 delta sync: %1 new, 0 updated, 0 deleted"_s.arg(result.newEmails.size()),
                         LogLevel::info));
}

void TestOffice365DeltaSync::failsOnRefusedPages_data()
{
    // lost marks a delta token the server no longer knows. Those rows leave the description empty,
    // because the message is then not compared.
    QTest::addColumn<Office365DeltaFeed>("feed");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("description");

    QTest::addRow("gone") << Office365DeltaFeed::inbox << 410 << true << QString();
    QTest::addRow("inbox unauthorised, also after a renewal")
        << Office365DeltaFeed::inbox << 401 << false
        << u"Could not fetch the changes to the Office 365 inbox. Office 365 no longer accepts the authentication. Check the sign-in in Settings, then try again."_s;
    QTest::addRow("sent items unauthorised")
        << Office365DeltaFeed::sentItems << 401 << false
        << u"Could not fetch the changes to the Office 365 sent items. Office 365 no longer accepts the authentication. Check the sign-in in Settings, then try again."_s;
    QTest::addRow("sent items gone") << Office365DeltaFeed::sentItems << 410 << true << QString();
    QTest::addRow("server error")
        << Office365DeltaFeed::inbox << 503 << false
        << u"Could not fetch the changes to the Office 365 inbox. Office 365 is having problems at the moment. Try again in a few minutes."_s;
}

void TestOffice365DeltaSync::failsOnRefusedPages()
{
    QFETCH(Office365DeltaFeed, feed);
    QFETCH(int, status);
    QFETCH(bool, lost);
    QFETCH(QString, description);
    DeltaRig t;
    const QString folder = feed == Office365DeltaFeed::inbox ? u"inbox"_s : u"sentitems"_s;
    // Three pages, with the trouble starting at the third: two pages have been read by then, and
    // the pass must still throw instead of returning half a result.
    t.feeds.addRound(u"me"_s, folder, {{message(u"a"_s)}, {message(u"b"_s)}, {message(u"c"_s)}});
    // A refusal is answered again to the one renewed token, a failing
    // server to every retry.
    const int renewals = ProviderHttp::isRefusal(status) ? 1 : 0;
    const int retries = status >= 500 ? RateLimitRetry::batchMaxRetries : 0;
    // The failure has to last for each repeat, or a later attempt would succeed. For a 401 that is
    // 1 + 1 + 0 = 2 answers, and with the two good pages 4 requests in all.
    t.rig.graph.failRequest(FakeGraphDeltaFeeds::deltaPathPattern.toString(), 3,
                            FakeGraphServer::error(status, u"SyncStateNotFound"_s, u"Refused."_s), "GET",
                            1 + renewals + retries);

    const auto error =
        captureError<DeltaSyncError>([&] { std::ignore = t.pass(t.rig.office365Account(), std::nullopt, {}, feed); });

    QVERIFY(error);
    QCOMPARE(error->isTokenExpired(), lost);
    if (!lost) {
        QCOMPARE(error->domain(), u"DeltaSyncError"_s);
        QCOMPARE(error->code(), status);
        QCOMPARE(error->message(), description);
    } else {
        // A lost delta token carries code 0, not 410, and must not pass for a sign-in problem: a
        // new sign-in would not bring the token back.
        QCOMPARE(error->code(), 0);
        QVERIFY(!AuthenticationError::isAuthError(*error));
    }
    QCOMPARE(t.feeds.requests().size(), 3 + renewals + retries);
    QCOMPARE(t.rig.identity.tokenRequests(EmailProvider::office365).size(), renewals);
}

void TestOffice365DeltaSync::resumesWhereThePageLimitStopped()
{
    DeltaRig t;
    // The round has 150 pages of one message each, so requests and messages can be counted against
    // each other.
    t.feeds.addLongRound(u"me"_s, u"inbox"_s, 150);
    const EmailAccount account = t.rig.office365Account();
    const LogCapture log;

    const DeltaSyncResult first = t.pass(account, std::nullopt);

    QCOMPARE(t.feeds.requests().size(), 100);
    QCOMPARE(first.newEmails.size(), 100);
    QCOMPARE(first.newEmails.last().id, u"m100"_s);
    // The pass hands back the next link it did not follow in place of a delta link. Storing it
    // like any other link is enough to carry on.
    QCOMPARE(first.newDeltaLink, t.link(u"$skiptoken=0-100"_s));
    QVERIFY(log.contains(u"email"_s,
                         u"Office 365 delta sync hit page limit (100), results may be incomplete and delta token may "
                         "not be updated"_s,
                         LogLevel::error));

    const DeltaSyncResult second = t.pass(account, first.newDeltaLink);

    // The feed counts over both passes: 100 requests before and 50 now. The first new message is
    // m101, so nothing is skipped or read twice.
    QCOMPARE(t.feeds.requests().size(), 150);
    QCOMPARE(second.newEmails.size(), 50);
    QCOMPARE(second.newEmails.first().id, u"m101"_s);
    QCOMPARE(second.newDeltaLink, t.feeds.deltaLink(u"me"_s, u"inbox"_s, 1));
}

void TestOffice365DeltaSync::renewsALapsedTokenBeforeTheFirstPage()
{
    DeltaRig t;
    // Has to be in place before the pass, whose first act with an expired account is to ask for a
    // new token.
    t.rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    t.feeds.addRound(u"me"_s, u"sentitems"_s, {{message(u"s1"_s)}, {message(u"s2"_s)}});

    const DeltaSyncResult result =
        t.pass(t.rig.expired(t.rig.office365Account()), std::nullopt, {}, Office365DeltaFeed::sentItems);

    QCOMPARE(ids(result.newEmails), (QStringList{u"s1"_s, u"s2"_s}));
    QCOMPARE(result.newEmails.first().inInbox, false);
    QCOMPARE(result.newEmails.first().isSentByUser, true);
    // One renewal serves both pages, and the renewed account is handed back once, so the caller
    // can store the new tokens.
    QCOMPARE(t.rig.updatedAccounts.size(), 1);
    QCOMPARE(t.rig.updatedAccounts.first().accessToken, u"access-2"_s);
    for (const RecordedRequest& request : t.feeds.requests())
        QCOMPARE(request.header("authorization"), "Bearer access-2");
}

void TestOffice365DeltaSync::passesOnAFailedRenewal()
{
    DeltaRig t;
    t.rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));

    // The renewal's own error comes through and is not wrapped in a DeltaSyncError, so a caller of
    // a pass has to catch both types.
    const auto error = captureError<AuthenticationError>(
        [&] { std::ignore = t.pass(t.rig.expired(t.rig.office365Account()), std::nullopt); });

    QVERIFY(error);
    QCOMPARE(error->code(), AuthenticationError::Code::refreshTokenRevoked);
    // A failed renewal hands back no account and sends nothing to the mail server.
    QVERIFY(t.rig.updatedAccounts.isEmpty());
    QVERIFY(t.rig.graph.http().requests().isEmpty());
}

QM_TEST_MAIN(TestOffice365DeltaSync)

} // namespace tst_office365deltasync
#include "tst_office365deltasync.moc"
