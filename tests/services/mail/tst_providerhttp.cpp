/*
 * Runs the mail service's operations against fake Gmail, Graph and sign-in servers and then
 * examines the requests that arrived. It checks that Graph requests ask for immutable ids, that
 * category writes wait and retry after a 429, and that a refused access token is renewed once
 * before the request is repeated. Each test run has its own MailServiceRig: messages and failures
 * are set up first, then the operation runs, then recorded requests, waits or renewed accounts are
 * read back. For the token test, perform turns an operation name into a service call and reduces
 * its result to an Ending.
 */
#include "TaskOutcome.h"
#include "TestMain.h"

#include "fakes/FakeGmailHistory.h"
#include "fakes/FakeGraphDeltaFeeds.h"
#include "fakes/FakeGraphFolders.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"

namespace tst_providerhttp {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

using Waits = QList<std::chrono::milliseconds>;

namespace {

QJsonObject message(const QString& id)
{
    return FakeGraphServer::message(id, u"2025-03-10T09:00:00Z"_s);
}

// An empty retryAfter leaves the header out, and the client then has to choose its own waits: 1, 2
// and 4 seconds in the rows below.
FakeResponse tooManyRequests(const QByteArray& retryAfter)
{
    FakeResponse response = FakeResponse::json(R"({"error":{"code":429,"message":"Too many requests"}})", 429);
    if (!retryAfter.isEmpty())
        response.headers.append({"Retry-After", retryAfter});
    return response;
}

// How an operation ended: its failure, if it threw, and whether it reported
// a sign-in failure in its result instead (the batches never throw).
struct Ending
{
    std::exception_ptr failure;
    bool reportedAuthFailure = false;
};

// Waits for the task and turns an exception into a value that can be examined later. The task's
// result is dropped, so a renewed account has to reach the rig through the update callback given
// to the operation.
template <typename T>
Ending endingOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (...) {
        return {std::current_exception()};
    }
    return {};
}

// A batch hands renewed accounts back in its result and not through a callback. Copying them to
// the rig lets the test count renewals the same way for every operation.
Ending endingOf(const BulkActionResult& batch, MailServiceRig& rig)
{
    for (const EmailAccount& renewed : batch.refreshedAccounts)
        rig.updatedAccounts.append(renewed);
    return {nullptr, batch.authErrorAccount.has_value()};
}

// Runs the named provider operation for `account`; renewed accounts handed
// back go to `rig.updatedAccounts`.
Ending perform(MailServiceRig& rig, const QString& operation, const EmailAccount& account)
{
    EmailFetchService& service = rig.service;
    // Captures the rig by reference, which holds because each task is waited for before perform
    // returns.
    const AccountUpdate update = [&rig](const EmailAccount& renewed) { rig.updatedAccounts.append(renewed); };
    const bool gmail = account.provider == EmailProvider::gmail;
    const QString first = gmail ? u"g1"_s : u"m1"_s;
    const QList<Email> both{mail(first, account), mail(gmail ? u"g2"_s : u"m2"_s, account)};
    // rig.fetch returns the emails themselves and not a task, so it cannot go through endingOf and
    // needs its own try block.
    if (operation == u"fetch") {
        try {
            rig.fetch(account);
        } catch (...) {
            return {std::current_exception()};
        }
        return {};
    }
    if (operation == u"delta")
        return endingOf(service.fetchOffice365Delta(account, std::nullopt, {}, update));
    if (operation == u"sent items delta")
        return endingOf(service.fetchOffice365SentItemsDelta(account, std::nullopt, {}, update));
    // Starts at 100, just below the record 101 that the test adds, so there is one change to read.
    if (operation == u"history")
        return endingOf(service.fetchGmailHistory(account, 100, {}, update));
    if (operation == u"history bootstrap")
        return endingOf(service.getGmailCurrentHistoryId(account, update));
    if (operation == u"inbox status")
        return endingOf(service.checkInboxStatus(account, {first}, update));
    if (operation == u"category")
        return endingOf(service.applyCategory(mail(first, account), u"Work"_s, account, update));
    if (operation == u"colours")
        return endingOf(service.syncCategoryColorsToOffice365(account, {{QUuid::createUuid(), u"Work"_s}}, update));
    // A single action takes no callback and returns the renewed account, if there is one, as its
    // result. It must be stored here, or the renewal would go uncounted.
    if (operation == u"action" || operation == u"trash") {
        const BulkEmailAction action = operation == u"trash" ? BulkEmailAction::delete_ : BulkEmailAction::markRead;
        try {
            if (const auto renewed = waitForTask(service.performBulkAction(action, mail(first, account), account)))
                rig.updatedAccounts.append(*renewed);
        } catch (...) {
            return {std::current_exception()};
        }
        return {};
    }
    // Names not matched above end here, and all but "batch trash" archive. A misspelt operation in
    // a table row would therefore run as "batch" without any error.
    const BulkEmailAction action = operation == u"batch trash" ? BulkEmailAction::delete_ : BulkEmailAction::archive;
    return endingOf(waitForTask(service.performBulkActionBatch(action, both, {account})), rig);
}

// Compares the whole header value, so requests without a token or with another scheme are not
// counted.
qsizetype requestsWithToken(const QList<RecordedRequest>& requests, const QByteArray& token)
{
    return std::count_if(requests.cbegin(), requests.cend(), [&token](const RecordedRequest& request) {
        return request.header("authorization") == "Bearer " + token;
    });
}

// Gives the "METHOD path" form in which the expected requests are written, and makes a failed
// comparison readable.
QStringList lines(const QList<RecordedRequest>& requests)
{
    QStringList result;
    for (const RecordedRequest& request : requests)
        result.append(QString::fromLatin1(request.method) + u' ' + request.path);
    return result;
}

} // namespace

class TestProviderHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyGraphRequestAsksForImmutableIds();
    void addsThePreferenceOnlyForGraph_data();
    void addsThePreferenceOnlyForGraph();
    void writeBackWaitsOutRateLimits_data();
    void writeBackWaitsOutRateLimits();
    void everyRequestRenewsARefusedTokenOnce_data();
    void everyRequestRenewsARefusedTokenOnce();
};

// Without immutable ids a message archived or moved to junk gets a new id,
// and every later request by the stored id fails with 404.
void TestProviderHttp::everyGraphRequestAsksForImmutableIds()
{
    MailServiceRig rig;
    FakeGraphDeltaFeeds feeds(rig.graph);
    FakeGraphFolders folders(rig.graph);
    const EmailAccount account = rig.office365Account();
    for (const QString& id : {u"m1"_s, u"m2"_s, u"m3"_s})
        rig.graph.addInboxMessage(u"me"_s, message(id));
    // m4 is put into the delta round and not into the inbox, so it is the one new email the delta
    // has to return.
    feeds.addRound(u"me"_s, u"inbox"_s, {{message(u"m4"_s)}});

    // Has to run before the archive of m2 and the spam move of m3 further down, because it expects
    // all three messages in the inbox.
    QCOMPARE(rig.fetch(account).size(), 3);
    QCOMPARE(outcomeOf(rig.service.applyCategory(mail(u"m1"_s, account), u"Work"_s, account, {})), u"ok"_s);
    QCOMPARE(waitForTask(rig.service.checkInboxStatus(account, {u"m1"_s, u"m2"_s}, {})).size(), 2);
    QCOMPARE(waitForTask(rig.service.fetchOffice365Delta(account, std::nullopt, {}, {})).newEmails.size(), 1);
    for (const BulkEmailAction action : {BulkEmailAction::markRead, BulkEmailAction::archive})
        QCOMPARE(outcomeOf(rig.service.performBulkAction(action, mail(u"m2"_s, account), account)), u"ok"_s);
    const BulkActionResult batch =
        waitForTask(rig.service.performBulkActionBatch(BulkEmailAction::spam, {mail(u"m3"_s, account)}, {account}));
    QCOMPARE(batch.successfulEmailIds, QStringList{u"m3"_s});

    // Requests packed inside a $batch call are recorded apart from the outer ones, so both lists
    // are joined.
    const QStringList sent = requestLines(rig.graph) + lines(rig.graph.batchRequests());
    // Shows that each kind of request really went out. Without this the empty list expected at the
    // end would also pass if an operation had sent nothing.
    for (const QString& kind :
         {u"GET /v1.0/me/mailFolders/inbox/messages"_s, u"GET /v1.0/me/messages/m1"_s, u"PATCH /v1.0/me/messages/m1"_s,
          u"GET /v1.0/me/mailFolders/inbox"_s, u"POST /v1.0/$batch"_s,
          u"GET /v1.0/me/mailFolders/inbox/messages/delta"_s, u"PATCH /v1.0/me/messages/m2"_s,
          u"POST /v1.0/me/messages/m2/move"_s, u"POST /v1.0/me/messages/m3/move"_s})
        QVERIFY2(sent.contains(kind), qPrintable(kind));
    // Two status lookups, for m1 and m2, and the move of m3.
    QCOMPARE(rig.graph.batchRequests().size(), 3);
    QCOMPARE(lines(rig.graph.requestsWithoutImmutableIds()), QStringList());
}

void TestProviderHttp::addsThePreferenceOnlyForGraph_data()
{
    QTest::addColumn<bool>("graph");
    QTest::addColumn<QByteArray>("preference");
    QTest::addColumn<QByteArray>("sent");

    const QByteArray immutable = R"(IdType="ImmutableId")";
    QTest::addRow("graph") << true << QByteArray() << immutable;
    // Both preferences travel in one header, separated by a comma, with the caller's own first. In
    // the next row the preference is already there and must not appear twice.
    QTest::addRow("graph, another preference kept")
        << true << QByteArray("odata.maxpagesize=200") << "odata.maxpagesize=200, " + immutable;
    QTest::addRow("graph, asked already") << true << immutable << immutable;
    QTest::addRow("gmail") << false << QByteArray() << QByteArray();
}

void TestProviderHttp::addsThePreferenceOnlyForGraph()
{
    QFETCH(bool, graph);
    QFETCH(QByteArray, preference);
    MailServiceRig rig;
    const ProviderHttp& http = rig.service.http();
    HttpRequest request =
        http.get(graph ? http.graphUrl(u"me/mailFolders/inbox"_s) : http.gmailUrl(u"labels"_s), u"access-1"_s);
    // Set before send, which has to merge its own preference with this one and not replace it.
    if (!preference.isEmpty())
        request.setHeader("Prefer", preference);

    // The reply plays no part; only the request as the fake server recorded it is checked.
    static_cast<void>(waitForTask(http.send(request)));

    const QList<RecordedRequest> received = graph ? rig.graph.http().requests() : rig.gmail.http().requests();
    QCOMPARE(received.size(), 1);
    QTEST(received.first().header("prefer"), "sent");
}

void TestProviderHttp::writeBackWaitsOutRateLimits_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // The number of 429 answers given in a row. Each one that is followed by a retry adds an entry
    // to the waits column.
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<Waits>("waits");

    using namespace std::chrono_literals;
    const QString modify = FakeGmailServer::modifyPathPattern.toString();
    const QString labels = FakeGmailServer::labelsPath.toString();
    const QString masterCategories = u"/v1.0/me/outlook/masterCategories"_s;
    const QString message = u"/v1.0/me/messages/m1"_s;
    const EmailProvider gmail = EmailProvider::gmail;
    const EmailProvider outlook = EmailProvider::office365;
    QTest::addRow("gmail modify, as asked")
        << gmail << QByteArray("POST") << modify << 1 << QByteArray("7") << u"ok"_s << Waits{7s};
    QTest::addRow("gmail label listing, doubling")
        << gmail << QByteArray("GET") << labels << 2 << QByteArray() << u"ok"_s << Waits{1s, 2s};
    // A fraction of a second is honoured: "0.5" becomes 500 ms and is neither rounded nor ignored.
    QTest::addRow("gmail label creation")
        << gmail << QByteArray("POST") << labels << 1 << QByteArray("0.5") << u"ok"_s << Waits{500ms};
    // Four refusals use up the first attempt and three retries, so there are three waits of 7 s
    // and then the error.
    QTest::addRow("gmail modify, past the retries")
        << gmail << QByteArray("POST") << modify << 4 << QByteArray("7")
        << u"EmailFetchError 429: Could not apply the label in Gmail. Gmail is receiving too many requests. Wait a few minutes, then try again."_s
        << Waits{7s, 7s, 7s};
    QTest::addRow("outlook update, as asked")
        << outlook << QByteArray("PATCH") << message << 1 << QByteArray("3") << u"ok"_s << Waits{3s};
    QTest::addRow("outlook master categories")
        << outlook << QByteArray("GET") << masterCategories << 1 << QByteArray() << u"ok"_s << Waits{1s};
    // Reading a message's categories and updating them use the same path, so the method column
    // decides which of the two is refused. Gmail's label listing and label creation differ in the
    // same way.
    QTest::addRow("outlook message categories")
        << outlook << QByteArray("GET") << message << 3 << QByteArray("2") << u"ok"_s << Waits{2s, 2s, 2s};
    // Without a Retry-After the wait doubles each time, 1 s, 2 s, 4 s, and the fourth refusal ends
    // the attempt.
    QTest::addRow("outlook update, past the retries")
        << outlook << QByteArray("PATCH") << message << 4 << QByteArray()
        << u"EmailFetchError 429: Could not apply the category in Office 365. Office 365 is receiving too many requests. Wait a few minutes, then try again."_s
        << Waits{1s, 2s, 4s};
}

// A write-back that meets a rate limit waits as the mailbox actions do,
// with the same rule, instead of losing the category.
void TestProviderHttp::writeBackWaitsOutRateLimits()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, times);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QString, outcome);
    MailServiceRig rig;
    const bool gmail = provider == EmailProvider::gmail;
    const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();
    if (gmail)
        rig.gmail.addMessage(FakeGmailServer::message(u"m1"_s, 1'741'600'000'000));
    else
        rig.graph.addInboxMessage(u"me"_s, message(u"m1"_s));
    // Occurrences count from 1. Refusing 1 up to `times` makes each retry meet the limit again
    // until the count is used up.
    for (int occurrence = 1; occurrence <= times; ++occurrence) {
        if (gmail)
            rig.gmail.failRequest(path, occurrence, tooManyRequests(retryAfter), method);
        else
            rig.graph.failRequest(path, occurrence, tooManyRequests(retryAfter), method);
    }

    QCOMPARE(outcomeOf(rig.service.applyCategory(mail(u"m1"_s, account), u"Work"_s, account, {})), outcome);

    // The whole list is compared, so a wait too many, one too few or one of another length fails.
    QTEST(rig.sleeper.waits(), "waits");
    QStringList written;
    // A Gmail message stores label ids, which have to be turned into names through the label list.
    // A Graph message stores the category names themselves.
    if (gmail) {
        for (const QJsonObject& label : rig.gmail.labels()) {
            if (rig.gmail.messageLabelIds(u"m1"_s)->contains(label.value(u"id").toString()))
                written.append(label.value(u"name").toString());
        }
    } else {
        written = rig.graph.inboxMessage(u"me"_s, u"m1"_s)->value(u"categories").toVariant().toStringList();
    }
    // Works in both directions: the category, under its Quillmarsh- name, must be on the message
    // after success and must be absent after a reported failure.
    QCOMPARE(written.contains(u"Quillmarsh-Work"_s), outcome == u"ok"_s);
}

void TestProviderHttp::everyRequestRenewsARefusedTokenOnce_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("renewalRefused");

    const QStringList graph{u"fetch"_s,  u"delta"_s, u"sent items delta"_s, u"inbox status"_s,
                            u"action"_s, u"batch"_s, u"category"_s,         u"colours"_s};
    // "known labels": the label names were read before, so the listing's or
    // the feed's own requests meet the refusal first.
    const QStringList gmail{u"fetch"_s,
                            u"fetch, known labels"_s,
                            u"history"_s,
                            u"history, known labels"_s,
                            u"history bootstrap"_s,
                            u"inbox status"_s,
                            u"action"_s,
                            u"trash"_s,
                            u"batch"_s,
                            u"batch trash"_s,
                            u"category"_s};
    // Runs each operation with a renewal that succeeds and with one that is refused: 8 for Office
    // 365 and 11 for Gmail, 38 rows together.
    for (const bool refused : {false, true}) {
        const char* suffix = refused ? ", renewal refused" : "";
        for (const QString& operation : graph)
            QTest::addRow("office365 %s%s", qPrintable(operation), suffix)
                << EmailProvider::office365 << operation << refused;
        for (const QString& operation : gmail)
            QTest::addRow("gmail %s%s", qPrintable(operation), suffix) << EmailProvider::gmail << operation << refused;
    }
}

// A token that has not expired yet and that the provider refuses all the
// same is renewed once, and the request sent again with the new one; the
// user is asked to sign in only when the renewal itself is refused.
void TestProviderHttp::everyRequestRenewsARefusedTokenOnce()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, operation);
    QFETCH(bool, renewalRefused);
    MailServiceRig rig;
    FakeGraphDeltaFeeds feeds(rig.graph);
    FakeGraphFolders folders(rig.graph);
    FakeGmailHistory history(rig.gmail);
    for (const QString& id : {u"m1"_s, u"m2"_s})
        rig.graph.addInboxMessage(u"me"_s, message(id));
    feeds.addRound(u"me"_s, u"inbox"_s, {{message(u"m3"_s)}});
    feeds.addRound(u"me"_s, u"sentitems"_s, {{message(u"s1"_s)}});
    for (const QString& id : {u"g1"_s, u"g2"_s}) {
        QJsonObject stored =
            FakeGmailServer::message(id, MailServiceRig::start.addSecs(-3600).toMSecsSinceEpoch(), {u"INBOX"_s});
        // Matches the history record 101 added below, which lies after the 100 that perform asks
        // from.
        stored.insert(u"historyId"_s, u"101"_s);
        rig.gmail.addMessage(stored);
    }
    history.addRecord(101, {FakeGmailHistory::added(u"g2"_s, {u"INBOX"_s})});
    // Must happen while the first token is still accepted. The requests it makes are then cleared,
    // as they would otherwise add to the count of requests sent with access-1.
    if (operation.endsWith(u", known labels"_s)) {
        waitForTask(rig.service.refreshGmailLabelCache(rig.gmailAccount(), {}));
        rig.gmail.http().clearRequests();
    }
    // From here on both servers refuse access-1, the token the accounts start with, and accept
    // access-2, which a successful renewal brings.
    rig.graph.setAcceptedToken(u"access-2"_s);
    rig.gmail.setAcceptedToken(u"access-2"_s);
    // invalid_grant is the OAuth answer for a refresh token that is no longer good, so it has to
    // end as a sign-in failure and not as a network problem.
    if (renewalRefused)
        rig.identity.setRefreshAnswer(FakeIdentityServer::oauthError("invalid_grant"));
    const bool gmail = provider == EmailProvider::gmail;
    const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();

    // Cuts "fetch, known labels" down to "fetch"; the part after the comma only steers the
    // preparation above.
    const Ending ending = perform(rig, operation.section(u',', 0, 0), account);

    // One renewal for the whole operation, also for the batches, which handle two messages.
    QCOMPARE(rig.identity.tokenRequests(provider).size(), 1);
    const QList<RecordedRequest> sent = (gmail ? rig.gmail.http() : rig.graph.http()).requests();
    // The refused token was sent once; nothing went out after the refusal
    // of the renewal.
    QCOMPARE(requestsWithToken(sent, "access-1"), 1);
    if (renewalRefused) {
        QCOMPARE(requestsWithToken(sent, "access-2"), 0);
        // Batches report the failure in their result and the other operations throw it, so either
        // form counts.
        QVERIFY(ending.reportedAuthFailure || AuthenticationError::isAuthError(ending.failure));
        QVERIFY(!AuthenticationError::isNetworkUnavailable(ending.failure));
        // After a refused renewal there is no new token, so no account may be handed back as
        // renewed.
        QVERIFY(rig.updatedAccounts.isEmpty());
        return;
    }
    if (ending.failure)
        QFAIL(qPrintable(errorDescription(ending.failure)));
    QVERIFY(!ending.reportedAuthFailure);
    // Only a lower bound, because the number of requests that follow the renewal depends on the
    // operation.
    QVERIFY(requestsWithToken(sent, "access-2") >= 1);
    // The renewed account must be handed over once and carry the new token. A caller that did not
    // receive it would keep using the refused one.
    QCOMPARE(rig.updatedAccounts.size(), 1);
    QCOMPARE(rig.updatedAccounts.first().accessToken, u"access-2"_s);
}

QM_TEST_MAIN(TestProviderHttp)

} // namespace tst_providerhttp
#include "tst_providerhttp.moc"
