/*
 * Runs the Gmail history sync against fake servers and checks what one pass makes of a scripted
 * list of mailbox changes. A test fills the fake mailbox and its history records, runs a pass from
 * a start id, then compares the new, updated and deleted messages, the id to resume from and the
 * requests that were sent. Further tests cover which failures end a pass and which messages are
 * merely skipped, how the first start id is obtained from the profile, and how category labels
 * taken off are reported. The fakes and the clock are shared within one rig, so records, labels
 * and scripted failures must be in place before the pass they are meant for.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/FakeGmailHistory.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"

#include "platform/HttpFailureText.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/DeltaSyncError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/RateLimitRetry.h"

namespace tst_gmailhistorysync {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Noon UTC on 10 March 2025, in milliseconds since the epoch.
constexpr qint64 noonOn10March = 1741608000000;
using History = FakeGmailHistory;

// Joins the mail service rig with a fake history on the same Gmail server. The order of the two
// members matters: `history` is built from `rig.gmail`, and members are initialised in the order
// they are declared, so `rig` has to come first.
struct HistoryRig
{
    MailServiceRig rig;
    FakeGmailHistory history{rig.gmail};

    // Runs one sync pass to its end and returns its result; an error of the pass is thrown from
    // here, which is what the failure tests capture. `known` holds the ids of messages the caller
    // has already, none by default. Accounts with a renewed token are collected in
    // `rig.updatedAccounts`.
    DeltaSyncResult pass(const EmailAccount& account, quint64 start, QSet<QString> known = {})
    {
        const auto update = [this](const EmailAccount& renewed) { rig.updatedAccounts.append(renewed); };
        return waitForTask(rig.service.fetchGmailHistory(account, start, std::move(known), update));
    }

    // Asks for the id a first pass would start from. Renewed accounts land in the same list as
    // those of `pass`.
    quint64 bootstrap(const EmailAccount& account)
    {
        const auto update = [this](const EmailAccount& renewed) { rig.updatedAccounts.append(renewed); };
        return waitForTask(rig.service.getGmailCurrentHistoryId(account, update));
    }

    void addMessage(const QString& id, const QStringList& labels = {})
    {
        rig.gmail.addMessage(FakeGmailServer::message(id, noonOn10March, labels));
    }

    // `count` records from `firstId` on, each marking one message read.
    void addReadRecords(quint64 firstId, int count)
    {
        // Message numbers start at 0 while record ids start at `firstId`: with `firstId` 1001,
        // record 1001 marks r0 read and record 1051 marks r50 read. The resume test relies on this
        // offset.
        for (int i = 0; i < count; ++i)
            history.addRecord(firstId + i, {History::labelsRemoved(u"r%1"_s.arg(i), {u"UNREAD"_s})});
    }
};

} // namespace

// Qt Test pairs each slot ending in `_data` with the slot of the same name without the suffix and
// runs the latter once for each row. Both names must therefore change together, or the QFETCH
// calls find no data.
class TestGmailHistorySync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void turnsChangesIntoMessagesAndStatusRecords();
    void pagesWithTheSameStartId();
    void resumesAfterTheLastHandledRecord_data();
    void resumesAfterTheLastHandledRecord();
    void failsOnRefusedPages_data();
    void failsOnRefusedPages();
    void failsWhenAnAddedMessageCannotBeRead_data();
    void failsWhenAnAddedMessageCannotBeRead();
    void skipsAnAddedMessageThatCanNeverBeRead_data();
    void skipsAnAddedMessageThatCanNeverBeRead();
    void usesATokenRenewedForTheLabels();
    void bootstrapsFromTheProfile_data();
    void bootstrapsFromTheProfile();
    void namesTheCategoryLabelsTakenOff_data();
    void namesTheCategoryLabelsTakenOff();
};

// One pass over all four kinds of change. Whether a message was known beforehand decides if an
// addition counts as new, while label changes give status records for known and unknown messages
// alike.
void TestGmailHistorySync::turnsChangesIntoMessagesAndStatusRecords()
{
    HistoryRig t;
    t.addMessage(u"n1"_s, {u"Label_7"_s});
    t.addMessage(u"k2"_s);
    t.addMessage(u"s1"_s);
    t.rig.gmail.addLabel(u"Label_7"_s, u"Quillmarsh-Work"_s);
    t.history.addRecord(101, {History::labelsAdded(u"k1"_s, {u"INBOX"_s})});
    // n1 is unknown and becomes a new email. k2 is in the known set, so its addition is reported
    // as an update instead.
    t.history.addRecord(102,
                        {History::added(u"n1"_s, {u"INBOX"_s, u"UNREAD"_s}), History::added(u"k2"_s, {u"INBOX"_s})});
    // s1 was stored just as k2 was, but its record carries SENT in place of INBOX, and it comes
    // back with `inInbox` false. No message named "gone" exists on the server, so its addition
    // drops out without failing the pass.
    t.history.addRecord(103, {History::added(u"s1"_s, {u"SENT"_s}), History::added(u"gone"_s, {u"INBOX"_s})});
    // The three cases a removal can give: read only, out of the inbox only, and both at once. k5
    // is not in the known set and still yields a record.
    t.history.addRecord(104,
                        {History::labelsRemoved(u"k3"_s, {u"UNREAD"_s}), History::labelsRemoved(u"k4"_s, {u"INBOX"_s}),
                         History::labelsRemoved(u"k5"_s, {u"UNREAD"_s, u"INBOX"_s})});
    t.history.addRecord(105, {History::deleted(u"d1"_s)});
    // Higher than the last record, 105, so the check of `newHistoryId` can tell the mailbox's
    // current id from the id of the last change.
    t.history.setCurrentHistoryId(180);
    const EmailAccount account = t.rig.gmailAccount();

    const DeltaSyncResult result = t.pass(account, 100, {u"k1"_s, u"k2"_s, u"k3"_s, u"k4"_s});

    QCOMPARE(ids(result.newEmails), (QStringList{u"n1"_s, u"s1"_s}));
    QCOMPARE(result.newEmails.first().category, u"Work"_s);
    QCOMPARE(result.newEmails.first().inInbox, true);
    QCOMPARE(result.newEmails.last().inInbox, false);
    // The order is not simply that of the history: k5, which was marked read, comes before k4,
    // which only left the inbox, although record 104 names k4 first.
    QCOMPARE(ids(result.updatedEmails), (QStringList{u"k1"_s, u"k2"_s, u"k3"_s, u"k5"_s, u"k4"_s}));
    // Pairs of `isRead` and `inInbox`, in the order of the ids above. The empty optional for k3
    // means that its record says nothing about the inbox; it must not be taken for "not in the
    // inbox".
    const QList<std::pair<bool, std::optional<bool>>> states{
        {false, true}, {false, true}, {true, std::nullopt}, {true, false}, {false, false}};
    for (qsizetype i = 0; i < states.size(); ++i) {
        QCOMPARE(result.updatedEmails.at(i).isRead, states.at(i).first);
        QCOMPARE(result.updatedEmails.at(i).inInbox, states.at(i).second);
    }
    // k1 had only a label change, so its record is a stub: the message is not read, subject and
    // sender stay empty, and the date is the rig's current time. Such a record can update a status
    // but holds no content worth storing. k2, below, was read in full and has its subject.
    const Email& stub = result.updatedEmails.first();
    QCOMPARE(stub.subject, QString());
    QCOMPARE(stub.from, EmailAddress());
    QCOMPARE(stub.receivedDate, t.rig.clock.now());
    QCOMPARE(stub.providerAccountId, account.id);
    QCOMPARE(result.updatedEmails.at(1).subject, u"Hello"_s);
    QCOMPARE(result.deletedEmailIds, QStringList{u"d1"_s});
    QCOMPARE(result.newHistoryId, quint64(180));
    QCOMPARE(result.newDeltaLink, std::nullopt);

    QCOMPARE(t.history.requests().size(), 1);
    QCOMPARE(t.history.requests().first().target,
             "/gmail/v1/users/me/history?startHistoryId=100&historyTypes=messageAdded&historyTypes=messageDeleted"
             "&historyTypes=labelAdded&historyTypes=labelRemoved");
    QCOMPARE(t.rig.gmail.messageRequests().first().target, "/gmail/v1/users/me/messages/n1?format=full");
    QCOMPARE(t.rig.gmail.labelRequests().size(), 1);
}

// Five records at two a page make three pages: 11 and 12, 13 and 14, then 15. Each request repeats
// the original start id and moves on by page token alone.
void TestGmailHistorySync::pagesWithTheSameStartId()
{
    HistoryRig t;
    t.addMessage(u"m"_s);
    t.history.setPageSize(2);
    t.history.addRecord(11, {History::added(u"m"_s, {u"INBOX"_s})});
    t.history.addRecord(12, {History::labelsRemoved(u"a"_s, {u"UNREAD"_s})});
    t.history.addRecord(13, {History::labelsRemoved(u"b"_s, {u"UNREAD"_s})});
    t.history.addRecord(14, {History::deleted(u"m"_s)});
    t.history.addRecord(15, {History::labelsRemoved(u"c"_s, {u"INBOX"_s})});

    const DeltaSyncResult result = t.pass(t.rig.gmailAccount(), 10);

    QCOMPARE(ids(result.newEmails), QStringList{u"m"_s});
    QCOMPARE(ids(result.updatedEmails), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // m was added on page 1 and deleted on page 2, and it is reported in both lists; the pass does
    // not cancel one against the other.
    QCOMPARE(result.deletedEmailIds, QStringList{u"m"_s});
    // No current id was set here, and the pass ends at the id of the last record.
    QCOMPARE(result.newHistoryId, quint64(15));
    const auto requests = t.history.requests();
    QCOMPARE(requests.size(), 3);
    for (const RecordedRequest& request : requests)
        QCOMPARE(request.query.queryItemValue(u"startHistoryId"_s), u"10"_s);
    QVERIFY(requests.at(2).target.endsWith("&historyTypes=labelRemoved&pageToken=history-page-4"));
}

void TestGmailHistorySync::resumesAfterTheLastHandledRecord_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("oddPage");
    QTest::addColumn<int>("firstPassPages");
    QTest::addColumn<qint64>("resumeId");

    // 60 records on pages of one exceed the limit of 50 pages, so the first pass stops after
    // record 1050 and leaves ten for the second.
    QTest::addRow("page limit") << 60 << 0 << 50 << qint64(1050);
    // Pages 1 and 2 are handled and page 3 is a JSON array, so the pass ends at record 1002.
    // Unlike a refused page, this does not throw: the two records already handled are kept.
    QTest::addRow("page that is no object") << 6 << 3 << 3 << qint64(1002);
}

void TestGmailHistorySync::resumesAfterTheLastHandledRecord()
{
    QFETCH(int, records);
    QFETCH(int, oddPage);
    QFETCH(int, firstPassPages);
    QFETCH(qint64, resumeId);
    HistoryRig t;
    t.history.setPageSize(1);
    t.addReadRecords(1001, records);
    t.history.setCurrentHistoryId(2000);
    // Only one request is answered this way, so the second pass gets a proper page for the same
    // record.
    if (oddPage > 0)
        t.rig.gmail.failRequest(History::historyPath.toString(), oddPage, FakeResponse::json("[]"));
    const EmailAccount account = t.rig.gmailAccount();
    const LogCapture log;

    const DeltaSyncResult first = t.pass(account, 1000);

    QCOMPARE(int(t.history.requests().size()), firstPassPages);
    // The position is that of the last record handled, not the mailbox's current id 2000.
    // Returning 2000 here would lose the records not yet read.
    QCOMPARE(first.newHistoryId, quint64(resumeId));
    QCOMPARE(first.updatedEmails.size(), qsizetype(resumeId - 1000));
    QCOMPARE(log.contains(u"email"_s, u"Gmail history sync hit page limit (50), results may be incomplete"_s,
                          LogLevel::error),
             oddPage == 0);

    // Starts from the position the first pass gave. For the page limit the passes yield 50 and 10
    // records, for the odd page 2 and 4. The first record of the second pass directly follows the
    // last of the first, so nothing is lost or repeated.
    const DeltaSyncResult second = t.pass(account, *first.newHistoryId);

    QCOMPARE(first.updatedEmails.size() + second.updatedEmails.size(), qsizetype(records));
    QCOMPARE(second.updatedEmails.first().id, u"r%1"_s.arg(resumeId - 1000));
    QCOMPARE(second.newHistoryId, quint64(2000));
}

void TestGmailHistorySync::failsOnRefusedPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("lost");

    QTest::addRow("start id too old") << 0 << 404 << true;
    // A 404 counts as a lost position on a later page too, even though page 1 was answered.
    QTest::addRow("not found on page 2") << 2 << 404 << true;
    QTest::addRow("unauthorised, also after a renewal") << 1 << 401 << false;
    QTest::addRow("server error on page 2") << 2 << 500 << false;
}

void TestGmailHistorySync::failsOnRefusedPages()
{
    QFETCH(int, page);
    QFETCH(int, status);
    QFETCH(bool, lost);
    HistoryRig t;
    t.history.setPageSize(1);
    t.addReadRecords(11, 3);
    // The pass starts at 10, below the oldest id kept, so the fake history itself refuses the
    // first request and no failure needs scripting.
    if (page == 0)
        t.history.setOldestHistoryId(50);
    // A refused token is renewed once and the page asked for again; a
    // failing server is waited out a few times.
    const int renewals = status == 401 ? 1 : 0;
    const int retries = status >= 500 ? RateLimitRetry::batchMaxRetries : 0;
    if (page != 0)
        t.rig.gmail.failRequest(History::historyPath.toString(), page,
                                FakeGmailServer::error(status, u"Refused"_s, u"REFUSED"_s), "GET",
                                1 + renewals + retries);

    // The error leaves no result at all: records from pages before the refused one are not handed
    // over, and the caller keeps its old position.
    const auto error = captureError<DeltaSyncError>([&] { std::ignore = t.pass(t.rig.gmailAccount(), 10); });

    QVERIFY(error);
    QCOMPARE(error->isTokenExpired(), lost);
    if (!lost) {
        QCOMPARE(error->code(), status);
        QCOMPARE(error->message(),
                 HttpFailureText::failed(u"Could not fetch the changes to the Gmail inbox.", u"Gmail", status));
    }
    // Page 0 still costs one request, hence the maximum. A 401 on page 1 makes 1 + 1 = 2 requests,
    // a 404 on page 2 makes 2, and a 500 on page 2 makes 2 plus the retries.
    QCOMPARE(int(t.history.requests().size()), std::max(page, 1) + renewals + retries);
    QCOMPARE(t.rig.identity.tokenRequests(EmailProvider::gmail).size(), renewals);
}

void TestGmailHistorySync::failsWhenAnAddedMessageCannotBeRead_data()
{
    // Answers that may pass in a later pass: the position must stay.
    QTest::addColumn<int>("status");

    QTest::addRow("server error") << 500;
    QTest::addRow("unavailable") << 503;
    QTest::addRow("rate limited") << 429;
    QTest::addRow("request timed out") << 408;
    QTest::addRow("unauthorised") << 401;
    QTest::addRow("forbidden") << 403;
}

// a can be read and b, in the same record, cannot. The whole pass fails with the error of the
// message read, not with a `DeltaSyncError`. Returning a with a newer position would mean that b
// is never asked for again.
void TestGmailHistorySync::failsWhenAnAddedMessageCannotBeRead()
{
    QFETCH(int, status);
    HistoryRig t;
    t.addMessage(u"a"_s);
    t.rig.gmail.setMessageAnswer(u"b"_s, FakeGmailServer::error(status, u"Backend Error"_s, u"INTERNAL"_s));
    t.history.addRecord(11, {History::added(u"a"_s, {u"INBOX"_s}), History::added(u"b"_s, {u"INBOX"_s})});

    const auto error = captureError<EmailFetchError>([&] { std::ignore = t.pass(t.rig.gmailAccount(), 10); });

    QVERIFY(error);
    QCOMPARE(error->code(), status);
}

void TestGmailHistorySync::skipsAnAddedMessageThatCanNeverBeRead_data()
{
    QTest::addColumn<FakeResponse>("answer");
    // Named among the messages that could not be downloaded.
    QTest::addColumn<bool>("named");

    QTest::addRow("gone since") << FakeGmailServer::error(404, u"Not Found"_s, u"NOT_FOUND"_s) << false;
    QTest::addRow("bad request") << FakeGmailServer::error(400, u"Invalid id"_s, u"INVALID_ARGUMENT"_s) << false;
    QTest::addRow("gone for good") << FakeGmailServer::error(410, u"Gone"_s, u"GONE"_s) << false;
    QTest::addRow("not json") << FakeResponse::json("{\"id\": \"b\", \"payload\":") << false;
    // Valid JSON, but `snippet` is a number, so it does not decode as a message.
    QTest::addRow("no message") << FakeResponse::json(R"({"id":"b","snippet":7})") << false;
    QTest::addRow("too large to download")
        << FakeResponse::json(compactJson(FakeGmailServer::oversizedMessage(u"b"_s, noonOn10March))) << true;
}

// The counterpart of the test above: failing here would hold up the sync at record 11 for good. So
// b is passed over, while a beside it and the changes in the next record are still handled.
void TestGmailHistorySync::skipsAnAddedMessageThatCanNeverBeRead()
{
    QFETCH(FakeResponse, answer);
    QFETCH(bool, named);
    HistoryRig t;
    t.addMessage(u"a"_s);
    t.addMessage(u"c"_s);
    t.rig.gmail.setMessageAnswer(u"b"_s, answer);
    t.history.addRecord(11, {History::added(u"a"_s, {u"INBOX"_s}), History::added(u"b"_s, {u"INBOX"_s})});
    t.history.addRecord(12, {History::added(u"c"_s, {u"INBOX"_s}), History::labelsRemoved(u"k"_s, {u"UNREAD"_s})});
    t.history.setCurrentHistoryId(20);
    const LogCapture log;

    const DeltaSyncResult result = t.pass(t.rig.gmailAccount(), 10);

    QStringList added = ids(result.newEmails);
    // Sorted because the order in which the messages arrive is not what this test is about.
    added.sort();
    QCOMPARE(added, (QStringList{u"a"_s, u"c"_s}));
    QCOMPARE(ids(result.updatedEmails), QStringList{u"k"_s});
    // The position moves past b, which means later passes from here will not see its addition
    // again.
    QCOMPARE(result.newHistoryId, quint64(20));
    const QString logged = named ? u"Left out Gmail message b: it could not be downloaded"_s
                                 : u"Failed to fetch Gmail message"_s;
    QCOMPARE(log.messagesStartingWith(logged, u"email"_s).size(), 1);
    // Only the message too large to download is handed to the caller by id; for the other answers
    // the log entry is the only trace.
    QCOMPARE(result.leftOutIds, named ? QStringList{u"b"_s} : QStringList());
}

// The server accepts only the renewed token. The label listing comes before the history request
// and so meets the refusal first; the account it renews must then be used for the rest of the
// pass.
void TestGmailHistorySync::usesATokenRenewedForTheLabels()
{
    HistoryRig t;
    t.rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, std::nullopt, 3600)));
    t.rig.gmail.setAcceptedToken(u"access-2"_s);
    t.addMessage(u"a"_s);
    t.history.addRecord(11, {History::added(u"a"_s, {u"INBOX"_s})});

    const DeltaSyncResult result = t.pass(t.rig.gmailAccount(), 10);

    QCOMPARE(ids(result.newEmails), QStringList{u"a"_s});
    QCOMPARE(t.rig.updatedAccounts.size(), 1);
    QCOMPARE(t.rig.updatedAccounts.first().accessToken, u"access-2"_s);
    // Already the first history request carries the new token, so the old one is not refused a
    // second time.
    QCOMPARE(t.history.requests().first().header("authorization"), "Bearer access-2");
}

void TestGmailHistorySync::bootstrapsFromTheProfile_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("historyId");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("failure");

    // Empty: the mailbox's own profile.
    QTest::addRow("history id as text") << QByteArray() << 200 << qint64(987654) << 0 << QString();
    QTest::addRow("history id as number")
        << QByteArray(R"({"emailAddress":"me@example.com","historyId":55})") << 200 << qint64(55) << 0 << QString();
    QTest::addRow("profile refused")
        << QByteArray("{}") << 401 << qint64(0) << 401
        << u"Could not start following the changes to the Gmail inbox. Gmail no longer accepts the authentication. Check the sign-in in Settings, then try again."_s;
    QTest::addRow("service failing")
        << QByteArray("{}") << 503 << qint64(0) << 503
        << u"Could not start following the changes to the Gmail inbox. Gmail is having problems at the moment. Try again in a few minutes."_s;
    // Answers that arrive with status 200 but hold no usable id give the code -1 in place of an
    // HTTP status.
    QTest::addRow("profile no object") << QByteArray("[]") << 200 << qint64(0) << -1 << u"Invalid profile response"_s;
    QTest::addRow("profile without history id") << QByteArray(R"({"historyId":"n/a"})") << 200 << qint64(0) << -1
                                                << u"Could not parse historyId from profile"_s;
}

void TestGmailHistorySync::bootstrapsFromTheProfile()
{
    QFETCH(QByteArray, profile);
    QFETCH(int, status);
    QFETCH(QString, failure);
    HistoryRig t;
    // The newest message's own id lies below what the mailbox still keeps;
    // only the mailbox's current id is a start the history list accepts.
    QJsonObject newest = FakeGmailServer::message(u"new"_s, noonOn10March);
    newest.insert(u"historyId"_s, u"12"_s);
    t.rig.gmail.addMessage(newest);
    t.history.setOldestHistoryId(900000);
    t.history.setCurrentHistoryId(987654);
    if (!profile.isEmpty())
        // A refusal outlasts the one renewal, a failing server the retries.
        t.rig.gmail.failRequest(History::profilePath.toString(), 1, FakeResponse::json(profile, status), "GET",
                                status == 401   ? 2
                                : status >= 500 ? 1 + RateLimitRetry::batchMaxRetries
                                                : 1);

    if (failure.isEmpty()) {
        // QTEST compares with the row's column directly, which is why `historyId` and `code` are
        // not fetched above.
        QTEST(qint64(t.bootstrap(t.rig.gmailAccount())), "historyId");
        QCOMPARE(t.history.profileRequests().first().target, "/gmail/v1/users/me/profile");
        QCOMPARE(t.history.profileRequests().first().header("authorization"), "Bearer access-1");
        // Shows that the id comes from the profile alone, without a look at the messages.
        QVERIFY(t.rig.gmail.listRequests().isEmpty());
        return;
    }
    const auto error = captureError<DeltaSyncError>([&] { std::ignore = t.bootstrap(t.rig.gmailAccount()); });
    QVERIFY(error);
    QCOMPARE(error->domain(), u"DeltaSyncError"_s);
    QTEST(error->code(), "code");
    QCOMPARE(error->message(), failure);
}

// Each inner list is one history record. An expected entry has the form "id: category", and an
// empty list means nothing is reported.
void TestGmailHistorySync::namesTheCategoryLabelsTakenOff_data()
{
    using Changes = QList<QList<History::Change>>;
    QTest::addColumn<Changes>("records");
    // Records per history page.
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QStringList>("taken");

    const QString work = u"Label_work"_s;
    const QString bills = u"Label_bills"_s;
    const auto off = [](const QString& id, const QStringList& labels) { return History::labelsRemoved(id, labels); };
    const auto on = [](const QString& id, const QStringList& labels) { return History::labelsAdded(id, labels); };
    QTest::addRow("category label taken off") << Changes{{off(u"m"_s, {work})}} << 100 << QStringList{u"m: Work"_s};
    // The program's own write replaces one category label by another; the
    // store, which holds the new one, writes nothing for it.
    QTest::addRow("replaced by another") << Changes{{on(u"m"_s, {bills}), off(u"m"_s, {work})}} << 100
                                         << QStringList{u"m: Work"_s};
    // Only the state at the end of the pass counts: a label put back cancels its earlier removal,
    // on the same page or a later one. The row after next takes it off once more, and it is
    // reported again.
    QTest::addRow("given back later") << Changes{{off(u"m"_s, {work})}, {on(u"m"_s, {work})}} << 100 << QStringList();
    QTest::addRow("given back on the next page")
        << Changes{{off(u"m"_s, {work})}, {on(u"m"_s, {work})}} << 1 << QStringList();
    QTest::addRow("given back, taken off again on the next page")
        << Changes{{off(u"m"_s, {work}), on(u"m"_s, {work})}, {off(u"m"_s, {work})}} << 1 << QStringList{u"m: Work"_s};
    QTest::addRow("deleted message") << Changes{{off(u"m"_s, {work})}, {History::deleted(u"m"_s)}} << 100
                                     << QStringList();
    // The label was deleted before this run listed its labels: it may have
    // been one of the program's.
    QTest::addRow("a label no longer named")
        << Changes{{off(u"m"_s, {u"Label_gone"_s})}} << 100 << QStringList{u"m: "_s};
    // None of these is a category label of the program: UNREAD, INBOX and CATEGORY_SOCIAL are
    // Gmail's own, and "Red" and "QM-Finance" lack the "Quillmarsh-" prefix that the category
    // labels in this test carry.
    QTest::addRow("other labels")
        << Changes{{off(u"m"_s, {u"UNREAD"_s, u"INBOX"_s, u"CATEGORY_SOCIAL"_s, u"Label_red"_s, u"Label_finance"_s})}}
        << 100 << QStringList();
}

// The history names each message whose category label of the program's was
// taken off, with the category, by the names of the labels it listed: also
// of a label deleted since, whose id no listing names any more.
void TestGmailHistorySync::namesTheCategoryLabelsTakenOff()
{
    using Changes = QList<QList<History::Change>>;
    QFETCH(Changes, records);
    QFETCH(int, pageSize);
    HistoryRig t;
    t.history.setPageSize(pageSize);
    t.rig.gmail.addLabel(u"UNREAD"_s, u"UNREAD"_s, u"system"_s);
    t.rig.gmail.addLabel(u"CATEGORY_SOCIAL"_s, u"CATEGORY_SOCIAL"_s, u"system"_s);
    t.rig.gmail.addLabel(u"Label_work"_s, u"Quillmarsh-Work"_s);
    t.rig.gmail.addLabel(u"Label_bills"_s, u"Quillmarsh-Bills"_s);
    t.rig.gmail.addLabel(u"Label_red"_s, u"Red"_s);
    t.rig.gmail.addLabel(u"Label_finance"_s, u"QM-Finance"_s);
    const EmailAccount account = t.rig.gmailAccount();
    // This first listing must run while Label_work still exists, since it is the only one that
    // ties the id to the name "Quillmarsh-Work".
    waitForTask(t.rig.service.refreshGmailLabelCache(account, {}));
    // Deleted since the names were listed, and listed again.
    t.rig.gmail.removeLabel(u"Label_work"_s);
    // Makes the cached names stale, so the pass lists the labels anew, now without Label_work.
    // Without this step the old listing would still serve, and the test would not show that
    // earlier names survive a refresh.
    t.rig.clock.advance(int(GmailLabelCache::expiry.count()));
    for (qsizetype i = 0; i < records.size(); ++i)
        t.history.addRecord(quint64(101 + i), records.at(i));

    const DeltaSyncResult result = t.pass(account, 100);

    // One listing from the refresh above and one from the pass.
    QCOMPARE(t.rig.gmail.labelRequests().size(), 2);
    QStringList taken;
    for (auto message = result.categoryLabelsTakenOff.cbegin(); message != result.categoryLabelsTakenOff.cend();
         ++message)
        taken.append(message.key() + u": "_s + message->join(u", "));
    QTEST(taken, "taken");
}

QM_TEST_MAIN(TestGmailHistorySync)

} // namespace tst_gmailhistorysync
#include "tst_gmailhistorysync.moc"
