/*
 * Runs the Gmail label listing against fake Gmail and identity servers and checks what it returns,
 * how a refused token is renewed and which failure each bad answer turns into. Each test builds
 * its own rig, scripts the servers before the call, waits for the task, then looks at the result,
 * the exception or the recorded requests. The first test also covers the cache of label names,
 * which is kept per account and filled by a separate refresh.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/MailServiceRig.h"

#include "core/JsonDecodeError.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"

namespace tst_gmaillabels {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString labelsPath = FakeGmailServer::labelsPath.toString();

} // namespace

class TestGmailLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsEveryLabelAndCachesTheLastNameOfAnId();
    void renewsOnceThenGivesUp();
    void failsOnOtherAnswers_data();
    void failsOnOtherAnswers();
};

void TestGmailLabels::listsEveryLabelAndCachesTheLastNameOfAnId()
{
    MailServiceRig rig;
    rig.gmail.addLabel(u"INBOX"_s, u"INBOX"_s, u"system"_s);
    rig.gmail.addLabel(u"Label_7"_s, u"Quillmarsh-Old"_s);
    // The same id comes twice: the listing returns both entries, three labels in all, while the
    // map keyed by id ends with two and keeps the later name.
    rig.gmail.addLabel(u"Label_7"_s, u"Quillmarsh-Work"_s);
    const EmailAccount account = rig.gmailAccount();

    const QList<GmailLabel> labels = waitForTask(rig.service.gmailLabels().list(AccountSession(rig.tokens, account)));
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels.first().type, u"system"_s);

    // The direct listing above leaves the cache untouched; only the refresh below fills it.
    QVERIFY(rig.service.gmailLabelCacheNeedsRefresh(account.id));
    waitForTask(rig.service.refreshGmailLabelCache(account, {}));
    QVERIFY(!rig.service.gmailLabelCacheNeedsRefresh(account.id));
    const GmailLabelCache::LabelMap expected{{u"INBOX"_s, u"INBOX"_s}, {u"Label_7"_s, u"Quillmarsh-Work"_s}};
    QCOMPARE(rig.service.gmailLabelCache().labels(account.id), expected);
    // A second account has its own entry, so it still sees no labels after the first one's
    // refresh.
    QVERIFY(rig.service.gmailLabelCache().labels(rig.office365Account().id).isEmpty());
}

void TestGmailLabels::renewsOnceThenGivesUp()
{
    MailServiceRig rig;
    // Neither the first token nor the renewed "access-2" matches, so the request fails before and
    // after the renewal.
    rig.gmail.setAcceptedToken(u"never"_s);
    rig.identity.setRefreshAnswer(FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, std::nullopt, 3600)));
    QList<EmailAccount> renewed;

    try {
        // The callback hears of the renewal although the listing fails in the end, so a caller can
        // still store the new token.
        waitForTask(rig.service.gmailLabels().list(AccountSession(
            rig.tokens, rig.gmailAccount(), [&renewed](const EmailAccount& account) { renewed.append(account); })));
        QFAIL("the listing should have failed");
    } catch (const AuthenticationError& error) {
        QCOMPARE(error.code(), AuthenticationError::Code::authenticationFailed);
    }
    QCOMPARE(renewed.size(), 1);
    QCOMPARE(renewed.first().accessToken, u"access-2"_s);
    const auto requests = rig.gmail.labelRequests();
    // One request with the old token and one with the new; a third would mean a retry without end.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().header("authorization"), "Bearer access-2");
}

void TestGmailLabels::failsOnOtherAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");
    // The body is a valid empty list, so the status alone makes this a failure.
    QTest::addRow("created is no success")
        << 201 << QByteArray(R"({"labels":[]})")
        << u"EmailFetchError 201: Could not list the Gmail labels. Gmail gave an answer the program did not expect. Try again later."_s;
    // The body cannot be read as text, so the message has to follow from the status.
    QTest::addRow("not UTF-8")
        << 502 << QByteArray("\xff\xfe")
        << u"EmailFetchError 502: Could not list the Gmail labels. Gmail is having problems at the moment. Try again in a few minutes."_s;
    // A missing list is a decoding failure, not an account without labels.
    QTest::addRow("no labels member") << 200 << QByteArray("{}") << u"decoding"_s;
    // The 403 starts a renewal, and the identity server's invalid_grant then decides the outcome.
    QTest::addRow("renewal refused") << 403 << QByteArray("{}") << u"refreshTokenRevoked"_s;
}

void TestGmailLabels::failsOnOtherAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    MailServiceRig rig;
    // Only the first request is scripted, so an unwanted retry would meet the fake's ordinary
    // answer and leave `failure` empty.
    rig.gmail.failRequest(labelsPath, 1, FakeResponse::json(body, status));
    rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));

    // Three exception types are turned into text so that one column can hold any expected outcome.
    QString failure;
    try {
        waitForTask(rig.service.gmailLabels().list(AccountSession(rig.tokens, rig.gmailAccount())));
    } catch (const EmailFetchError& error) {
        failure = u"EmailFetchError %1: %2"_s.arg(error.code()).arg(error.message());
    } catch (const JsonDecodeError&) {
        failure = u"decoding"_s;
    } catch (const AuthenticationError& error) {
        failure = error.code() == AuthenticationError::Code::refreshTokenRevoked ? u"refreshTokenRevoked"_s
                                                                                 : u"other"_s;
    }
    QTEST(failure, "failure");
}

QM_TEST_MAIN(TestGmailLabels)

} // namespace tst_gmaillabels
#include "tst_gmaillabels.moc"
