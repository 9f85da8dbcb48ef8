/*
 * Fetches an Office 365 inbox through the mail service from a fake Graph server and checks the
 * messages, the requests and the progress reported. A fetch first probes the user's permissions,
 * then reads pages newest first until the cap, the last page or the page limit. A refused token is
 * renewed once and a passing failure is waited out; if the trouble lasts, the whole fetch fails
 * with an EmailFetchError. A message too large to download is the exception: it is left out and
 * named while the rest arrives.
 */
#include "TestMain.h"

#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"

#include "services/mail/EmailFetchError.h"
#include "services/mail/RateLimitRetry.h"

namespace tst_office365inbox {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Waits = QList<std::chrono::milliseconds>;

namespace {

const QString inbox = u"/v1.0/me/mailFolders/inbox/messages"_s;

// `count` messages received an hour apart, the newest at noon on 10 March.
void fillInbox(FakeGraphServer& graph, const QString& mailbox, int count)
{
    // The index counts the hours back, so m0 is the newest and m2 came at 10:00. Ids in rising
    // order are therefore the newest-first order the tests expect.
    const QDateTime newest(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());
    for (int i = 0; i < count; ++i)
        graph.addInboxMessage(
            mailbox, FakeGraphServer::message(u"m%1"_s.arg(i), newest.addSecs(-3600 * i).toString(Qt::ISODate)));
}

// Returns the error for closer checks. Other exceptions pass through to the test, and a fetch that
// succeeds ends the program, since there is no error to return.
EmailFetchError fetchFailure(MailServiceRig& rig, const EmailAccount& account)
{
    try {
        rig.fetch(account);
    } catch (const EmailFetchError& error) {
        return error;
    }
    qFatal("the fetch was expected to fail with an EmailFetchError");
}

} // namespace

class TestOffice365Inbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsPagesNewestFirstUpToTheCap();
    void stopsAtCapLastPageOrPageLimit_data();
    void stopsAtCapLastPageOrPageLimit();
    void readsASharedMailboxUnderItsEncodedAddress();
    void logsMailboxAddressesPrivately();
    void failsWholeOnARefusedPage_data();
    void failsWholeOnARefusedPage();
    void waitsOutThrottlingAndPassingFailures_data();
    void waitsOutThrottlingAndPassingFailures();
    void refusesANextLinkOffTheService();
    void keepsWhatTheBodyIs();
    void leavesOutAMessageTooLargeToDownload_data();
    void leavesOutAMessageTooLargeToDownload();
};

void TestOffice365Inbox::listsPagesNewestFirstUpToTheCap()
{
    MailServiceRig rig;
    // Seven messages in pages of two with a cap of five: the third page brings m4 and m5, and m5
    // has to be cut off.
    fillInbox(rig.graph, u"me"_s, 7);
    rig.graph.setPageSize(2);

    const QList<Email> emails = rig.fetch(rig.office365Account(), 5);

    QCOMPARE(ids(emails), (QStringList{u"m0"_s, u"m1"_s, u"m2"_s, u"m3"_s, u"m4"_s}));
    QCOMPARE(emails.first().receivedDate, QDateTime(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()));
    // Graph sends headers only when they are selected.
    QCOMPARE(emails.first().messageId, u"<m0@example.com>"_s);
    // The verb arrives because the first request expands the extended property.
    QCOMPARE(emails.first().lastActionVerb, 102);
    const auto requests = rig.graph.inboxRequests();
    QCOMPARE(requests.size(), 3);
    // The address asks for 500 messages a page whatever the cap, and the fake's page size of 2
    // overrides that. The date filter covers whole days, from midnight to the last second.
    QCOMPARE(requests.first().target,
             "/v1.0/me/mailFolders/inbox/messages?$filter=receivedDateTime%20ge%202025-03-08T00:00:00Z%20and%20"
             "receivedDateTime%20le%202025-03-10T23:59:59Z&$top=500&$orderby=receivedDateTime%20desc"
             "&$expand=singleValueExtendedProperties($filter=id%20eq%20'Integer%200x1081')"
             "&$select=id,subject,from,toRecipients,ccRecipients,bodyPreview,receivedDateTime,isRead,hasAttachments,"
             "body,categories,conversationId,internetMessageHeaders");
    // The next link is used as the server wrote it, with the $ still encoded as %24. After two
    // pages of two it skips four messages.
    QVERIFY(requests.at(2).target.endsWith("&%24skip=4"));
    for (const RecordedRequest& request : requests)
        QCOMPARE(request.header("authorization"), "Bearer access-1");
    // The permission probe is sent once for the whole fetch and not again for each page.
    QCOMPARE(rig.graph.http().requests("GET", u"/v1.0/me/outlook/masterCategories"_s).size(), 1);

    // The fraction is the number of messages so far divided by the cap: 2/5 is 0.4 and 4/5 is 0.8.
    // It drops from 0.1 to 0.0 when the first page starts, so a display must bear a step back.
    const QList<std::pair<double, QString>> expectedProgress{
        {0.1, u"Connecting to Office 365..."_s},     {0.0, u"Fetching page 1 (0/5 emails)..."_s},
        {0.4, u"Fetching page 2 (2/5 emails)..."_s}, {0.8, u"Fetching page 3 (4/5 emails)..."_s},
        {1.0, u"Done fetching 5 emails"_s},
    };
    QCOMPARE(rig.progress, expectedProgress);
}

void TestOffice365Inbox::stopsAtCapLastPageOrPageLimit_data()
{
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("maxEmails");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("returned");
    // Four messages after two full pages meet the cap exactly, and the third page is not requested
    // although two messages remain.
    QTest::addRow("cap reached at a page's end") << 6 << 2 << 4 << 2 << 4;
    QTest::addRow("last page") << 5 << 2 << 10 << 3 << 5;
    // A cap of zero sends no inbox request at all and returns an empty list, not an error.
    QTest::addRow("no cap, nothing sent") << 6 << 2 << 0 << 0 << 0;
    // With one message a page the fetch stops after 50 requests. It returns the 50 messages it
    // has, short of the cap of 100, and does not fail.
    QTest::addRow("page limit") << 60 << 1 << 100 << 50 << 50;
}

void TestOffice365Inbox::stopsAtCapLastPageOrPageLimit()
{
    QFETCH(int, messages);
    QFETCH(int, pageSize);
    QFETCH(int, maxEmails);
    MailServiceRig rig;
    fillInbox(rig.graph, u"me"_s, messages);
    rig.graph.setPageSize(pageSize);

    const QList<Email> emails = rig.fetch(rig.office365Account(), maxEmails);

    QTEST(int(emails.size()), "returned");
    QTEST(int(rig.graph.inboxRequests().size()), "requests");
    // Progress must end at 1.0 whichever limit stopped the fetch, even if no page was read, or a
    // progress display would hang.
    QCOMPARE(rig.progress.last().first, 1.0);
}

// A plain-text body arrives as written and says so, so that nothing reads
// its angle brackets as markup; an HTML body says it is HTML.
void TestOffice365Inbox::keepsWhatTheBodyIs()
{
    MailServiceRig rig;
    const QString received = QDateTime(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()).toString(Qt::ISODate);
    // The text holds both tags and entities, so stripping the one or decoding the other would show
    // in the comparison.
    QJsonObject plain = FakeGraphServer::message(u"plain"_s, received);
    plain.insert(u"body"_s, QJsonObject{{u"contentType"_s, u"text"_s},
                                        {u"content"_s, u"please review <b>not bold</b> &lt;ent&gt;"_s}});
    rig.graph.addInboxMessage(u"me"_s, plain);
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"html"_s, received));

    const QList<Email> emails = rig.fetch(rig.office365Account());

    QCOMPARE(emails.size(), 2);
    // Both messages have the same time, so their order is not settled. Each is looked up by its
    // id.
    const Email& first = emails.at(ids(emails).indexOf(u"plain"_s));
    QCOMPARE(first.body, u"please review <b>not bold</b> &lt;ent&gt;"_s);
    QCOMPARE(first.bodyFormat, BodyFormat::plain);
    QCOMPARE(emails.at(ids(emails).indexOf(u"html"_s)).bodyFormat, BodyFormat::html);
}

void TestOffice365Inbox::readsASharedMailboxUnderItsEncodedAddress()
{
    MailServiceRig rig;
    EmailAccount account = rig.office365Account();
    account.email = u"shared+team@contoso.example"_s;
    // A login address that differs from the mailbox address is what makes the mailbox a shared
    // one.
    account.loginEmail = u"ada@contoso.example"_s;
    // The fake knows the mailbox by its plain address, while the request must carry + and @ as %2B
    // and %40.
    fillInbox(rig.graph, u"users/shared+team@contoso.example"_s, 2);

    const QList<Email> emails = rig.fetch(account);

    QCOMPARE(emails.size(), 2);
    const auto requests = rig.graph.inboxRequests();
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests.first().target.startsWith(
        "/v1.0/users/shared%2Bteam%40contoso.example/mailFolders/inbox/messages?$filter="));
    // The permission probe always tests the signed-in user's own mailbox.
    QCOMPARE(rig.graph.http().requests().first().path, u"/v1.0/me/outlook/masterCategories"_s);
}

void TestOffice365Inbox::logsMailboxAddressesPrivately()
{
    MailServiceRig rig;
    EmailAccount account = rig.office365Account();
    account.email = u"team@contoso.example"_s;
    account.loginEmail = u"ada@contoso.example"_s;
    fillInbox(rig.graph, u"users/team@contoso.example"_s, 1);
    // Must exist before the fetch to catch the lines it logs.
    const LogCapture capture;

    QCOMPARE(rig.fetch(account).size(), 1);

    QVERIFY(capture.contains(u"email"_s, u"Accessing shared mailbox: <private> (authenticated as: <private>)"_s));
    // Searches all captured lines, so an address that slips into some other message fails the test
    // too. The whole log is printed in that case.
    const QString logged = capture.messages().join(u'\n');
    QVERIFY2(!logged.contains(u"team@contoso.example"_s) && !logged.contains(u"ada@contoso.example"_s),
             qPrintable(logged));
}

void TestOffice365Inbox::failsWholeOnARefusedPage_data()
{
    // The page is the number, counted from 1, of the inbox request that starts to fail.
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("description");
    // Two pages have been read by then, but their messages are not returned: the error replaces
    // the whole result.
    QTest::addRow("server error on page 3")
        << false << 3 << 500
        << u"Could not fetch page 3 of the Office 365 inbox. Office 365 is having problems at the moment. Try again in a few minutes."_s;
    QTest::addRow("refused, also after a renewal")
        << false << 2 << 401
        << u"Could not fetch page 2 of the Office 365 inbox. Office 365 no longer accepts the authentication. Check the sign-in in Settings, then try again."_s;
    // A status in the 2xx range is not enough. 201 ends the fetch with its own code and the text
    // for an unexpected answer.
    QTest::addRow("created is no success")
        << false << 1 << 201
        << u"Could not fetch page 1 of the Office 365 inbox. Office 365 gave an answer the program did not expect. Try again later."_s;
    QTest::addRow("own mailbox refused")
        << false << 1 << 403
        << u"Could not fetch page 1 of the Office 365 inbox. Access denied by Office 365. Check the sign-in and its permissions in Settings, then try again."_s;
    // The same 403 as in the row above gets another text for a shared mailbox. It names both
    // addresses, the mailbox and the login, because the user has to grant access from one to the
    // other.
    QTest::addRow("shared mailbox refused")
        << true << 1 << 403
        << u"Access denied to shared mailbox 'team@contoso.example'.\n\nThe account 'ada@contoso.example' does not "
           "have permission to access this shared mailbox.\n\nTo fix this:\n1. Go to Microsoft 365 Admin Center\n"
           "2. Navigate to: Teams & groups \u2192 Shared mailboxes\n3. Select 'team@contoso.example'\n"
           "4. Add 'ada@contoso.example' with 'Full access' permission\n\nAfter granting access, remove and re-add "
           "this account in Quillmarsh."_s;
}

void TestOffice365Inbox::failsWholeOnARefusedPage()
{
    QFETCH(bool, shared);
    QFETCH(int, page);
    QFETCH(int, status);
    MailServiceRig rig;
    EmailAccount account = rig.office365Account();
    if (shared) {
        account.email = u"team@contoso.example"_s;
        account.loginEmail = u"ada@contoso.example"_s;
    }
    // Eight messages in pages of two make four pages, so the failing page is always one the fetch
    // really asks for.
    fillInbox(rig.graph, shared ? u"users/team@contoso.example"_s : u"me"_s, 8);
    rig.graph.setPageSize(2);
    // A refusal is answered again to the one renewed token, a server error
    // to every retry.
    const int renewals = ProviderHttp::isRefusal(status) ? 1 : 0;
    const bool retried = RateLimitRetry::isRetried(status, RateLimitRetry::Retried::passingFailures);
    // The failure must outlast each repeat. A 401 on page 2 is answered 1 + 1 = 2 times, which
    // with the good first page gives 3 inbox requests.
    const int sends = 1 + renewals + (retried ? RateLimitRetry::batchMaxRetries : 0);
    rig.graph.failRequest(FakeGraphServer::inboxPathPattern.toString(), page,
                          FakeGraphServer::error(status, u"ErrorAccessDenied"_s, u"Access is denied."_s), "GET", sends);

    const EmailFetchError error = fetchFailure(rig, account);

    QCOMPARE(error.domain(), u"EmailFetchError"_s);
    QCOMPARE(error.code(), status);
    QTEST(error.message(), "description");
    QCOMPARE(int(rig.graph.inboxRequests().size()), page - 1 + sends);
    // A refusal leads to one token request and no more, even though the renewed token is refused
    // as well.
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), renewals);
}

void TestOffice365Inbox::waitsOutThrottlingAndPassingFailures_data()
{
    // times is the number of answers in a row that fail, and waits lists the pauses expected, in
    // order. An empty failure means that the fetch has to succeed.
    QTest::addColumn<QString>("pathPattern");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("times");
    QTest::addColumn<Waits>("waits");
    QTest::addColumn<QString>("failure");

    const QString inbox = FakeGraphServer::inboxPathPattern.toString();
    // The server's 10 seconds take the place of the first own pause of 1 second.
    QTest::addRow("a page throttled") << inbox << 429 << QByteArray("10") << 1 << Waits{10s} << QString();
    // Three failures use up the three repeats, and the last of them succeeds after 1 + 2 + 4 = 7
    // seconds of waiting.
    QTest::addRow("a page failing three times") << inbox << 503 << QByteArray() << 3 << Waits{1s, 2s, 4s} << QString();
    // The fourth failure is the answer to the last repeat, so no further pause follows and the
    // error comes out.
    QTest::addRow("a page failing for good")
        << inbox << 502 << QByteArray() << 4 << Waits{1s, 2s, 4s}
        << u"Could not fetch page 2 of the Office 365 inbox. Office 365 is having problems at the moment. Try again in a few minutes."_s;
    // Retry-After applies at each repeat, so the pauses stay at 1 second and do not double.
    QTest::addRow("a page throttled for good")
        << inbox << 429 << QByteArray("1") << 4 << Waits{1s, 1s, 1s}
        << u"Could not fetch page 2 of the Office 365 inbox. Office 365 is receiving too many requests. Wait a few minutes, then try again."_s;
    // The probe is retried like a page. Once it gets through, the pages are read as usual.
    QTest::addRow("the permission probe throttled") << FakeGraphServer::masterCategoriesPathPattern.toString() << 429
                                                    << QByteArray("3") << 1 << Waits{3s} << QString();
}

// A throttled or failing request of the fetch is sent again after the
// server's Retry-After, else after 1, 2, 4 s, three times at most; then the
// answer's own error ends the fetch.
void TestOffice365Inbox::waitsOutThrottlingAndPassingFailures()
{
    QFETCH(QString, pathPattern);
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, times);
    QFETCH(QString, failure);
    MailServiceRig rig;
    fillInbox(rig.graph, u"me"_s, 5);
    rig.graph.setPageSize(2);
    FakeResponse answer = FakeGraphServer::error(status, u"TooManyRequests"_s, u"Try again later."_s);
    // Without a value the header is missing altogether, which is what brings in the pauses of 1, 2
    // and 4 seconds.
    if (!retryAfter.isEmpty())
        answer.headers.append({"Retry-After", retryAfter});
    // On the pages the trouble starts at the second request, after one good page. The probe has a
    // single request, so there it must be the first.
    const bool onThePages = pathPattern == FakeGraphServer::inboxPathPattern;
    rig.graph.failRequest(pathPattern, onThePages ? 2 : 1, answer, "GET", times);

    if (failure.isEmpty()) {
        QCOMPARE(rig.fetch(rig.office365Account()).size(), 5);
        // Five messages in pages of two take three requests, and each failed answer adds one.
        QCOMPARE(rig.graph.inboxRequests().size(), onThePages ? 3 + times : 3);
    } else {
        const EmailFetchError error = fetchFailure(rig, rig.office365Account());
        QCOMPARE(error.code(), status);
        QCOMPARE(error.message(), failure);
        // One good page and then each failed sending of the second: with four failures that makes
        // 5 requests, and page 3 is not asked for.
        QCOMPARE(rig.graph.inboxRequests().size(), 1 + times);
    }
    QTEST(rig.sleeper.waits(), "waits");
}

void TestOffice365Inbox::refusesANextLinkOffTheService()
{
    MailServiceRig rig;
    // The page itself is valid and empty, so the foreign host in its link is the one thing that
    // can make the fetch fail.
    const QByteArray page = R"({"value":[],"@odata.nextLink":"http://elsewhere.example/v1.0/me/messages?%24skip=2"})";
    rig.graph.failRequest(FakeGraphServer::inboxPathPattern.toString(), 1, FakeResponse::json(page));

    const EmailFetchError error = fetchFailure(rig, rig.office365Account());

    // No HTTP status fits, as the server did answer properly, so the code is -1. A delta pass ends
    // quietly on such a link, whereas this fetch throws.
    QCOMPARE(error.code(), -1);
    QCOMPARE(error.message(), u"Invalid URL"_s);
    QCOMPARE(rig.graph.inboxRequests().size(), 1);
}

void TestOffice365Inbox::leavesOutAMessageTooLargeToDownload_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("serverPageSize");
    // The position is the number of other messages newer than the large one. A server page size of
    // 0 puts everything on one page.
    QTest::addRow("newest, one page") << 0 << 0;
    QTest::addRow("in the middle, one page") << 2 << 0;
    QTest::addRow("oldest, one page") << 4 << 0;
    // Here the page border falls right before the large message: m0 and m1 come first, then it
    // shares the second page with m2.
    QTest::addRow("in the middle, pages of two") << 2 << 2;
}

void TestOffice365Inbox::leavesOutAMessageTooLargeToDownload()
{
    QFETCH(int, position);
    QFETCH(int, serverPageSize);
    MailServiceRig rig;
    fillInbox(rig.graph, u"me"_s, 4);
    // The half hour places it between two others: position 0 gives 12:30, before m0, position 2
    // gives 10:30, between m1 and m2, and position 4 gives 08:30, after m3.
    const QDateTime received = QDateTime(QDate(2025, 3, 10), QTime(12, 30), QTimeZone::utc()).addSecs(-3600 * position);
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::oversizedMessage(u"huge"_s, received.toString(Qt::ISODate)));
    rig.graph.setPageSize(serverPageSize);

    const QList<Email> emails = rig.fetch(rig.office365Account());

    // Its neighbours must arrive complete, in order and without repeats, wherever the large
    // message sits.
    QCOMPARE(ids(emails), (QStringList{u"m0"_s, u"m1"_s, u"m2"_s, u"m3"_s}));
    // The fetch succeeds, so this list is how a caller learns that a message is missing.
    QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    // Asked for in its own shape after the message left out: headers selected.
    QCOMPARE(emails.last().messageId, u"<m3@example.com>"_s);
    // The extended property also has to be expanded in the request that brings the last message.
    QCOMPARE(emails.last().lastActionVerb, 102);
}

QM_TEST_MAIN(TestOffice365Inbox)

} // namespace tst_office365inbox
#include "tst_office365inbox.moc"
