#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"

#include <QJsonArray>

#include <tuple>

#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"

namespace tst_emailfetchservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

AuthenticationError::Code authFailure(MailServiceRig& rig, const EmailAccount& account)
{
    try {
        rig.fetch(account);
    } catch (const AuthenticationError& error) {
        return error.code();
    }
    qFatal("the fetch was expected to fail with an AuthenticationError");
}

// An inbox of two small messages and, between them, one that can never be
// downloaded whole, at `version` (its history id or change key).
struct UndownloadableRig
{
    explicit UndownloadableRig(EmailProvider provider)
        : gmail(provider == EmailProvider::gmail)
        , account(gmail ? rig.gmailAccount() : rig.office365Account())
    {
        for (const int minutes : {1, -1}) {
            const QString id = minutes > 0 ? u"newer"_s : u"older"_s;
            const QDateTime at = received.addSecs(60 * minutes);
            if (gmail)
                rig.gmail.addMessage(FakeGmailServer::message(id, at.toMSecsSinceEpoch()));
            else
                rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(id, at.toString(Qt::ISODate)));
        }
        putHuge(u"1"_s);
    }

    void putHuge(const QString& version)
    {
        if (gmail) {
            QJsonObject huge = FakeGmailServer::oversizedMessage(u"huge"_s, received.toMSecsSinceEpoch());
            huge.insert(u"historyId"_s, version);
            rig.gmail.addMessage(huge);
            return;
        }
        QJsonObject huge = FakeGraphServer::oversizedMessage(u"huge"_s, received.toString(Qt::ISODate));
        huge.insert(u"changeKey"_s, version);
        if (!rig.graph.replaceInboxMessage(u"me"_s, huge))
            rig.graph.addInboxMessage(u"me"_s, huge);
    }

    // How often its body was asked for.
    [[nodiscard]] qsizetype downloads() const
    {
        return gmail ? rig.gmail.fullReads(u"huge"_s) : rig.graph.bodiesSent(u"huge"_s);
    }

    [[nodiscard]] int remembered(EmailFetchService& service) const
    {
        return service.undownloadableMessages().count({account.id});
    }

    const QDateTime received = MailServiceRig::start.addSecs(-3600);
    MailServiceRig rig;
    const bool gmail;
    const EmailAccount account;
};

void addProviderRows()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addRow("Gmail") << EmailProvider::gmail;
    QTest::addRow("Office 365") << EmailProvider::office365;
}

QStringList ids(const QList<Email>& emails)
{
    QStringList result;
    for (const Email& email : emails)
        result.append(email.id);
    return result;
}

} // namespace

class TestEmailFetchService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void renewsALapsedTokenBeforeAnything_data();
    void renewsALapsedTokenBeforeAnything();
    void reportsRenewalFailuresForReauthentication_data();
    void reportsRenewalFailuresForReauthentication();
    void turnsARefusedProbeIntoMissingPermissions_data();
    void turnsARefusedProbeIntoMissingPermissions();
    void probesNothingWithoutAToken();
    void decodesEncodedWordsOfSubjectAndNames_data();
    void decodesEncodedWordsOfSubjectAndNames();
    void aLargeMessageArrivesHoweverWellItCompresses_data() { addProviderRows(); }
    void aLargeMessageArrivesHoweverWellItCompresses();
    void anUndownloadableMessageIsAskedForAgainOnlyOnceItChanged_data() { addProviderRows(); }
    void anUndownloadableMessageIsAskedForAgainOnlyOnceItChanged();
    void anOffice365MessageOfTheSameSecondStillArrives();
    void anOffice365BatchNotAnsweredWholeIsAskedForOnItsOwn_data();
    void anOffice365BatchNotAnsweredWholeIsAskedForOnItsOwn();
    void anOffice365ListingWhoseSteppingGraphRefusesListsPlainly_data();
    void anOffice365ListingWhoseSteppingGraphRefusesListsPlainly();
    void aPassPaysNothingForTheMessagesItLeavesOut_data();
    void aPassPaysNothingForTheMessagesItLeavesOut();
    void anUndownloadableMessageGoneFromTheInboxIsForgotten_data();
    void anUndownloadableMessageGoneFromTheInboxIsForgotten();
};

void TestEmailFetchService::renewsALapsedTokenBeforeAnything_data()
{
    QTest::addColumn<qint64>("expiresIn");
    QTest::addColumn<bool>("hasExpiry");
    QTest::addColumn<bool>("hasToken");
    QTest::addColumn<bool>("renewed");
    QTest::addRow("expires now") << qint64(0) << true << true << true;
    QTest::addRow("expires in a second") << qint64(1) << true << true << false;
    QTest::addRow("no expiry") << qint64(0) << false << true << true;
    QTest::addRow("no access token") << qint64(3600) << true << false << true;
}

void TestEmailFetchService::renewsALapsedTokenBeforeAnything()
{
    QFETCH(qint64, expiresIn);
    QFETCH(bool, hasExpiry);
    QFETCH(bool, hasToken);
    QFETCH(bool, renewed);
    MailServiceRig rig;
    rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    EmailAccount account = rig.office365Account();
    account.tokenExpiry = hasExpiry ? std::optional(rig.clock.now().addSecs(expiresIn)) : std::nullopt;
    if (!hasToken)
        account.accessToken.reset();

    QVERIFY(rig.fetch(account).isEmpty());

    QCOMPARE(rig.updatedAccounts.size(), renewed ? 1 : 0);
    const QByteArray bearer = renewed ? "Bearer access-2" : "Bearer access-1";
    const auto requests = rig.graph.http().requests();
    QCOMPARE(requests.size(), 2);
    for (const RecordedRequest& request : requests)
        QCOMPARE(request.header("authorization"), bearer);
    if (!renewed) {
        QCOMPARE(rig.progress.first().second, u"Connecting to Office 365..."_s);
        return;
    }
    QCOMPARE(rig.progress.first(), std::pair(0.05, u"Refreshing authentication..."_s));
    const EmailAccount& updated = rig.updatedAccounts.first();
    QCOMPARE(updated.refreshToken, u"refresh-2"_s);
    QCOMPARE(updated.tokenExpiry, rig.clock.now().addSecs(3600));
    QCOMPARE(updated.id, account.id);
}

void TestEmailFetchService::reportsRenewalFailuresForReauthentication_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("hasRefreshToken");
    QTest::addColumn<AuthenticationError::Code>("kind");
    const auto expired = AuthenticationError::Code::tokenExpired;
    QTest::addRow("revoked") << 400 << QByteArray(R"({"error":"invalid_grant"})") << true << true << expired;
    QTest::addRow("server error") << 500 << QByteArray() << true << true << expired;
    QTest::addRow("no refresh token") << 200 << QByteArray() << true << false << expired;
    QTest::addRow("no network") << 200 << QByteArray() << false << true
                                << AuthenticationError::Code::networkUnavailable;
}

void TestEmailFetchService::reportsRenewalFailuresForReauthentication()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, reachable);
    QFETCH(bool, hasRefreshToken);
    MailServiceRig rig(reachable ? std::nullopt : std::optional(unreachable()));
    rig.identity.setRefreshAnswer(FakeResponse::json(answer, status));
    EmailAccount account = rig.expired(rig.gmailAccount());
    if (!hasRefreshToken)
        account.refreshToken.reset();

    QTEST(authFailure(rig, account), "kind");

    QVERIFY(rig.updatedAccounts.isEmpty());
    QVERIFY(rig.gmail.http().requests().isEmpty());
}

void TestEmailFetchService::turnsARefusedProbeIntoMissingPermissions_data()
{
    QTest::addColumn<int>("status");
    QTest::addRow("forbidden") << 403;
    QTest::addRow("unauthorised") << 401;
}

// One renewal is tried first; the probe refused again with it fails.
void TestEmailFetchService::turnsARefusedProbeIntoMissingPermissions()
{
    QFETCH(int, status);
    MailServiceRig rig;
    for (const int occurrence : {1, 2})
        rig.graph.failRequest(FakeGraphServer::masterCategoriesPathPattern.toString(), occurrence,
                              FakeGraphServer::error(status, u"ErrorAccessDenied"_s, u"Access is denied."_s));

    if (status == 403) {
        QCOMPARE(authFailure(rig, rig.office365Account()), AuthenticationError::Code::missingPermissions);
    } else {
        try {
            rig.fetch(rig.office365Account());
            QFAIL("the fetch should have failed");
        } catch (const EmailFetchError& error) {
            QCOMPARE(error.code(), 401);
            QCOMPARE(
                error.message(),
                u"Could not list the Office 365 categories. Office 365 no longer accepts the authentication. Check the sign-in in Settings, then try again."_s);
        }
    }
    QVERIFY(rig.graph.inboxRequests().isEmpty());
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 1);
}

void TestEmailFetchService::probesNothingWithoutAToken()
{
    MailServiceRig rig;
    EmailAccount account = rig.office365Account();
    account.accessToken.reset();
    const AccountSession session(rig.tokens, account);
    QVERIFY_THROWS_EXCEPTION(AuthenticationError, waitForTask(rig.service.validateOffice365Permissions(session)));
    QVERIFY(rig.graph.http().requests().isEmpty());
}

void TestEmailFetchService::decodesEncodedWordsOfSubjectAndNames_data()
{
    addProviderRows();
}

// As a sender's mailer writes them: the name of one recipient decodes to a
// comma, which must not part it in two.
void TestEmailFetchService::decodesEncodedWordsOfSubjectAndNames()
{
    QFETCH(EmailProvider, provider);
    MailServiceRig rig;
    const QString subject = u"=?ISO-8859-1?Q?Caf=E9_cr=E8me?="_s;
    const QString sender = u"=?ISO-8859-1?B?Wm/rIMVuZ3N0cvZt?="_s;
    const QString recipient = u"=?UTF-8?Q?=C3=85sa=2C_Team?="_s;
    const QDateTime received = MailServiceRig::start.addSecs(-3600);
    if (provider == EmailProvider::gmail) {
        QJsonObject message = FakeGmailServer::message(u"g1"_s, received.toMSecsSinceEpoch());
        QJsonObject payload = message.value(u"payload").toObject();
        const auto header = [](const QString& name, const QString& value) {
            return QJsonObject{{u"name"_s, name}, {u"value"_s, value}};
        };
        payload.insert(u"headers"_s,
                       QJsonArray{header(u"Subject"_s, subject), header(u"From"_s, sender + u" <zoe@example.com>"_s),
                                  header(u"To"_s, recipient + u" <asa@example.com>, b@example.com"_s)});
        message.insert(u"payload"_s, payload);
        rig.gmail.addMessage(message);
    } else {
        QJsonObject message = FakeGraphServer::message(u"o1"_s, received.toString(Qt::ISODate), subject);
        message.insert(u"from"_s, QJsonObject{{u"emailAddress"_s, QJsonObject{{u"name"_s, sender},
                                                                              {u"address"_s, u"zoe@example.com"_s}}}});
        const auto address = [](const std::optional<QString>& name, const QString& address) {
            QJsonObject details{{u"address"_s, address}};
            if (name)
                details.insert(u"name"_s, *name);
            return QJsonObject{{u"emailAddress"_s, details}};
        };
        message.insert(u"toRecipients"_s,
                       QJsonArray{address(recipient, u"asa@example.com"_s), address(std::nullopt, u"b@example.com"_s)});
        rig.graph.addInboxMessage(u"me"_s, message);
    }
    const EmailAccount account = provider == EmailProvider::gmail ? rig.gmailAccount() : rig.office365Account();

    const QList<Email> emails = rig.fetch(account);

    QCOMPARE(emails.size(), 1);
    const Email& email = emails.constFirst();
    QCOMPARE(email.subject, u"Café crème"_s);
    QCOMPARE(email.from, (EmailAddress{u"Zoë Ångström"_s, u"zoe@example.com"_s}));
    QCOMPARE(email.to,
             (QList<EmailAddress>{{u"Åsa, Team"_s, u"asa@example.com"_s}, {std::nullopt, u"b@example.com"_s}}));
}

// Sent a thousand times compressed, as both services send such a message,
// it arrives whole, with the rest of the inbox, and nothing is remembered.
void TestEmailFetchService::aLargeMessageArrivesHoweverWellItCompresses()
{
    QFETCH(EmailProvider, provider);
    MailServiceRig rig;
    const QDateTime received = MailServiceRig::start.addSecs(-3600);
    const bool gmail = provider == EmailProvider::gmail;
    for (const auto& [id, at] : {std::pair(u"large"_s, received), std::pair(u"small"_s, received.addSecs(-60))}) {
        if (gmail) {
            rig.gmail.addMessage(id == u"large" ? FakeGmailServer::compressibleMessage(id, at.toMSecsSinceEpoch())
                                                : FakeGmailServer::message(id, at.toMSecsSinceEpoch()));
        } else {
            const QString date = at.toString(Qt::ISODate);
            rig.graph.addInboxMessage(u"me"_s, id == u"large" ? FakeGraphServer::compressibleMessage(id, date)
                                                              : FakeGraphServer::message(id, date));
        }
    }
    const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();

    const QList<Email> emails = rig.fetch(account);

    QCOMPARE(ids(emails), (QStringList{u"large"_s, u"small"_s}));
    QCOMPARE(emails.constFirst().body.size(), compressibleBodySize);
    QVERIFY(rig.leftOut.isEmpty());
    QCOMPARE(rig.service.undownloadableMessages().count({account.id}), 0);
}

// A listing that meets it unchanged leaves it out without asking for its
// body, also after a restart; changed, it is asked for again, once.
void TestEmailFetchService::anUndownloadableMessageIsAskedForAgainOnlyOnceItChanged()
{
    QFETCH(EmailProvider, provider);
    UndownloadableRig t(provider);
    MailServiceRig& rig = t.rig;
    const QStringList small{u"newer"_s, u"older"_s};

    QCOMPARE(ids(rig.fetch(t.account)), small);
    QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    const qsizetype first = t.downloads();
    QVERIFY(first > 0);
    QCOMPARE(t.remembered(rig.service), 1);

    QCOMPARE(ids(rig.fetch(t.account)), small);
    QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    QCOMPARE(t.downloads(), first);

    EmailFetchService restarted(rig.http, rig.tokens, rig.keys, rig.serviceOptions());
    QCOMPARE(ids(rig.fetch(t.account, 500, &restarted)), small);
    QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    QCOMPARE(t.downloads(), first);
    QCOMPARE(t.remembered(restarted), 1);

    t.putHuge(u"2"_s);
    QCOMPARE(ids(rig.fetch(t.account)), small);
    QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    const qsizetype afterChange = t.downloads();
    QVERIFY(afterChange > first);
    rig.fetch(t.account);
    QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    QCOMPARE(t.downloads(), afterChange);
}

// The pages step over the second a remembered message was received in: one
// received within the same second is asked for apart, around it, and
// arrives in its place among the others.
void TestEmailFetchService::anOffice365MessageOfTheSameSecondStillArrives()
{
    UndownloadableRig t(EmailProvider::office365);
    MailServiceRig& rig = t.rig;
    rig.fetch(t.account);
    const qsizetype first = t.downloads();
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"twin"_s, t.received.toString(Qt::ISODate)));

    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(ids(rig.fetch(t.account)), (QStringList{u"newer"_s, u"twin"_s, u"older"_s}));
        QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    }
    QCOMPARE(t.downloads(), first);
    QCOMPARE(t.remembered(rig.service), 1);
}

void TestEmailFetchService::anOffice365BatchNotAnsweredWholeIsAskedForOnItsOwn_data()
{
    // The answer the batch carries for the first page.
    QTest::addColumn<FakeResponse>("pageInBatch");
    QTest::addRow("throttled") << FakeGraphServer::error(429, u"TooManyRequests"_s, u"Please retry again later."_s);
    QTest::addRow("too large to download") << FakeResponse::json(R"({"value":[{"id":"x","body":{"content":")"
                                                                 + oversizedBodyMarker.toByteArray() + R"("}}]})");
}

// Asked for again one request at a time: the listing comes whole, the
// remembered message still left out without its body being asked for.
void TestEmailFetchService::anOffice365BatchNotAnsweredWholeIsAskedForOnItsOwn()
{
    QFETCH(FakeResponse, pageInBatch);
    UndownloadableRig t(EmailProvider::office365);
    MailServiceRig& rig = t.rig;
    rig.fetch(t.account);
    const qsizetype first = t.downloads();
    // The versions are the batch's first request, the page its second.
    rig.graph.failRequest(FakeGraphServer::inboxPathPattern.toString(), 2, pageInBatch);

    QCOMPARE(ids(rig.fetch(t.account)), (QStringList{u"newer"_s, u"older"_s}));
    QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
    QCOMPARE(t.downloads(), first);
    QCOMPARE(rig.graph.batchRequests().size(), 2);
}

void TestEmailFetchService::anOffice365ListingWhoseSteppingGraphRefusesListsPlainly_data()
{
    // Whether the batch that carries the first page is throttled, so that
    // the page meets the refusal when asked for on its own.
    QTest::addColumn<bool>("batchThrottled");
    QTest::addRow("refused in the batch") << false;
    QTest::addRow("refused on its own") << true;
}

// Graph refusing the filter that steps over the second of a remembered
// message costs the pass only that filter: every pass lists the whole inbox
// the plain way, reading around the remembered message without asking for
// its body, and says why.
void TestEmailFetchService::anOffice365ListingWhoseSteppingGraphRefusesListsPlainly()
{
    QFETCH(bool, batchThrottled);
    UndownloadableRig t(EmailProvider::office365);
    MailServiceRig& rig = t.rig;
    rig.fetch(t.account);
    const qsizetype first = t.downloads();
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"twin"_s, t.received.toString(Qt::ISODate)));
    rig.graph.setOrFilterBesideOrderRefused(true);

    for (int pass = 0; pass < 2; ++pass) {
        if (batchThrottled)
            rig.graph.failRequest(FakeGraphServer::inboxPathPattern.toString(), 2,
                                  FakeGraphServer::error(429, u"TooManyRequests"_s, u"Please retry again later."_s));
        const LogCapture log;
        QCOMPARE(ids(rig.fetch(t.account)), (QStringList{u"newer"_s, u"twin"_s, u"older"_s}));
        QCOMPARE(rig.leftOut, QStringList{u"huge"_s});
        QCOMPARE(log.messagesStartingWith(u"Office 365 refused the listing that steps over 1 second (HTTP 400)"_s,
                                          u"email"_s)
                     .size(),
                 1);
    }
    QCOMPARE(t.downloads(), first);
    QCOMPARE(t.remembered(rig.service), 1);
}

void TestEmailFetchService::aPassPaysNothingForTheMessagesItLeavesOut_data()
{
    QTest::addColumn<EmailProvider>("provider");
    // Which of twelve messages, newest first, cannot be downloaded.
    QTest::addColumn<QList<int>>("undownloadable");
    // The most messages a page of the server holds; 0 for as many as asked.
    QTest::addColumn<int>("serverPageSize");
    for (const EmailProvider provider : {EmailProvider::gmail, EmailProvider::office365}) {
        const char* name = provider == EmailProvider::gmail ? "Gmail" : "Office 365";
        QTest::addRow("%s, the five newest", name) << provider << QList<int>{0, 1, 2, 3, 4} << 0;
        QTest::addRow("%s, five apart", name) << provider << QList<int>{0, 3, 6, 9, 11} << 0;
        QTest::addRow("%s, five apart, pages of four", name) << provider << QList<int>{0, 3, 6, 9, 11} << 4;
    }
}

// Once remembered, five messages that cannot be downloaded cost a pass no
// more requests than five ordinary messages in their place would.
void TestEmailFetchService::aPassPaysNothingForTheMessagesItLeavesOut()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QList<int>, undownloadable);
    QFETCH(int, serverPageSize);
    const bool gmail = provider == EmailProvider::gmail;
    // The requests of a second pass, and what it left out.
    const auto secondPass = [&](bool oversized) {
        MailServiceRig rig;
        rig.gmail.setPageSize(serverPageSize);
        rig.graph.setPageSize(serverPageSize);
        for (int i = 0; i < 12; ++i) {
            const QString id = u"m%1"_s.arg(i);
            const QDateTime at = MailServiceRig::start.addSecs(-600 * (i + 1));
            const bool huge = oversized && undownloadable.contains(i);
            if (gmail) {
                const qint64 ms = at.toMSecsSinceEpoch();
                rig.gmail.addMessage(huge ? FakeGmailServer::oversizedMessage(id, ms)
                                          : FakeGmailServer::message(id, ms));
            } else {
                const QString date = at.toString(Qt::ISODate);
                rig.graph.addInboxMessage(u"me"_s, huge ? FakeGraphServer::oversizedMessage(id, date)
                                                        : FakeGraphServer::message(id, date));
            }
        }
        const EmailAccount account = gmail ? rig.gmailAccount() : rig.office365Account();
        rig.fetch(account);
        FakeHttpServer& server = gmail ? rig.gmail.http() : rig.graph.http();
        server.clearRequests();
        const qsizetype received = rig.fetch(account).size();
        return std::tuple(server.requests().size(), received, rig.leftOut.size());
    };

    const auto [ordinary, allReceived, noneLeftOut] = secondPass(false);
    const auto [skipping, received, leftOut] = secondPass(true);

    QCOMPARE(allReceived, 12);
    QCOMPARE(noneLeftOut, 0);
    QCOMPARE(received, 7);
    QCOMPARE(leftOut, 5);
    qInfo("A pass asked %lld requests, %lld with five messages left out", qint64(ordinary), qint64(skipping));
    QVERIFY2(skipping <= ordinary, qPrintable(u"%1 requests against %2"_s.arg(skipping).arg(ordinary)));
}

void TestEmailFetchService::anUndownloadableMessageGoneFromTheInboxIsForgotten_data()
{
    QTest::addColumn<EmailProvider>("provider");
    // Still listed, but gone when its version is asked for.
    QTest::addColumn<bool>("goneSinceListed");
    QTest::addRow("Gmail, archived") << EmailProvider::gmail << false;
    QTest::addRow("Gmail, gone since listed") << EmailProvider::gmail << true;
    QTest::addRow("Office 365, archived") << EmailProvider::office365 << false;
}

void TestEmailFetchService::anUndownloadableMessageGoneFromTheInboxIsForgotten()
{
    QFETCH(EmailProvider, provider);
    QFETCH(bool, goneSinceListed);
    UndownloadableRig t(provider);
    MailServiceRig& rig = t.rig;
    rig.fetch(t.account);
    QCOMPARE(t.remembered(rig.service), 1);

    if (goneSinceListed) {
        rig.gmail.setMessageAnswer(u"huge"_s, FakeGmailServer::error(404, u"Not Found"_s, u"NOT_FOUND"_s));
    } else if (t.gmail) {
        QJsonObject archived = FakeGmailServer::oversizedMessage(u"huge"_s, t.received.toMSecsSinceEpoch());
        archived.insert(u"labelIds"_s, QJsonArray{u"UNREAD"_s});
        rig.gmail.addMessage(archived);
    } else {
        QVERIFY(rig.graph.removeInboxMessage(u"me"_s, u"huge"_s));
    }

    QCOMPARE(ids(rig.fetch(t.account)), (QStringList{u"newer"_s, u"older"_s}));
    QVERIFY(rig.leftOut.isEmpty());
    QCOMPARE(t.remembered(rig.service), 0);
}

QM_TEST_MAIN(TestEmailFetchService)

} // namespace tst_emailfetchservice
#include "tst_emailfetchservice.moc"
