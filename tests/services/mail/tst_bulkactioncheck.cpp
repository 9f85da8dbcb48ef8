#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/FakeGraphFolders.h"
#include "fakes/MailServiceRig.h"

#include "services/mail/ActionStates.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tst_bulkactioncheck {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 noonOn10March = 1741608000000;

// What the mailbox holds: "u" unread in the inbox, "r" read in the inbox,
// "a" unread in another folder, "x" whose read is refused; "g" it never had.
struct Mailbox
{
    explicit Mailbox(EmailProvider provider)
        : account(provider == EmailProvider::gmail ? rig.gmailAccount() : rig.office365Account())
    {
        if (provider == EmailProvider::gmail)
            fillGmail();
        else
            fillGraph();
    }

    void fillGmail()
    {
        rig.gmail.addMessage(FakeGmailServer::message(u"u"_s, noonOn10March));
        QJsonObject read = FakeGmailServer::message(u"r"_s, noonOn10March);
        read.insert(u"labelIds"_s, QJsonArray{u"INBOX"_s});
        rig.gmail.addMessage(read);
        QJsonObject filed = FakeGmailServer::message(u"a"_s, noonOn10March);
        filed.insert(u"labelIds"_s, QJsonArray{u"UNREAD"_s, u"TRASH"_s});
        rig.gmail.addMessage(filed);
        rig.gmail.addMessage(FakeGmailServer::message(u"x"_s, noonOn10March));
        rig.gmail.setMessageAnswer(u"x"_s, FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s));
    }

    void fillGraph()
    {
        const QString received = u"2025-03-10T08:00:00Z"_s;
        rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"u"_s, received));
        QJsonObject read = FakeGraphServer::message(u"r"_s, received);
        read.insert(u"isRead"_s, true);
        rig.graph.addInboxMessage(u"me"_s, read);
        rig.graph.addSentMessage(u"me"_s, FakeGraphServer::message(u"a"_s, received));
        rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"x"_s, received));
        rig.graph.failRequest(u"/v1\\.0/me/messages/x"_s, 1, FakeGraphServer::error(500, u"Down"_s, u"Down."_s), "GET");
    }

    [[nodiscard]] ActionStates check(BulkEmailAction action, const QList<EmailAccount>& accounts)
    {
        QList<EmailKey> keys;
        for (const QString& id : {u"u"_s, u"r"_s, u"a"_s, u"g"_s, u"x"_s})
            keys.append(EmailKey{id, account.id});
        return waitForTask(rig.service.checkBulkActionApplied(action, keys, accounts));
    }

    MailServiceRig rig;
    FakeGraphFolders folders{rig.graph};
    EmailAccount account;
};

QString idsOf(const QList<EmailKey>& keys)
{
    QStringList ids;
    for (const EmailKey& key : keys)
        ids.append(key.id);
    return ids.join(u' ');
}

} // namespace

class TestBulkActionCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asksWhetherEachMessageStandsAsTheActionLeavesIt_data();
    void asksWhetherEachMessageStandsAsTheActionLeavesIt();
    void anAccountThatCannotBeAskedTellsNothing_data();
    void anAccountThatCannotBeAskedTellsNothing();
};

void TestBulkActionCheck::asksWhetherEachMessageStandsAsTheActionLeavesIt_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<QString>("notApplied");

    for (const EmailProvider provider : {EmailProvider::gmail, EmailProvider::office365}) {
        const QByteArray name = enumToString(provider).toUtf8();
        // A message no longer there counts as done; a refused read tells nothing.
        QTest::addRow("%s, mark read", name.constData())
            << provider << BulkEmailAction::markRead << u"r g"_s << u"u a"_s;
        QTest::addRow("%s, mark unread", name.constData())
            << provider << BulkEmailAction::markUnread << u"u a g"_s << u"r"_s;
        // Out of the inbox, wherever it went: sending the move again would
        // take it from there.
        QTest::addRow("%s, archive", name.constData()) << provider << BulkEmailAction::archive << u"a g"_s << u"u r"_s;
        QTest::addRow("%s, delete", name.constData()) << provider << BulkEmailAction::delete_ << u"a g"_s << u"u r"_s;
    }
}

void TestBulkActionCheck::asksWhetherEachMessageStandsAsTheActionLeavesIt()
{
    QFETCH(EmailProvider, provider);
    QFETCH(BulkEmailAction, action);
    QFETCH(QString, applied);
    QFETCH(QString, notApplied);
    Mailbox mailbox(provider);

    const ActionStates states = mailbox.check(action, {mailbox.account});

    QCOMPARE(idsOf(states.applied), applied);
    QCOMPARE(idsOf(states.notApplied), notApplied);
    QCOMPARE(idsOf(states.unknown), u"x"_s);
    QVERIFY(!states.authErrorAccount);
    // Nothing but reads: no message changed.
    for (const RecordedRequest& request : mailbox.rig.gmail.batchParts() + mailbox.rig.graph.batchRequests())
        QCOMPARE(request.method, QByteArray("GET"));
}

void TestBulkActionCheck::anAccountThatCannotBeAskedTellsNothing_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("cannot");

    for (const EmailProvider provider : {EmailProvider::gmail, EmailProvider::office365}) {
        const QByteArray name = enumToString(provider).toUtf8();
        QTest::addRow("%s, not among the accounts", name.constData()) << provider << u"unknown"_s;
        QTest::addRow("%s, refused as a whole", name.constData()) << provider << u"refused"_s;
        QTest::addRow("%s, signed out", name.constData()) << provider << u"signedOut"_s;
    }
}

void TestBulkActionCheck::anAccountThatCannotBeAskedTellsNothing()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QString, cannot);
    Mailbox mailbox(provider);
    QList<EmailAccount> accounts{mailbox.account};
    if (cannot == u"unknown")
        accounts.clear();
    if (cannot == u"refused") {
        const FakeResponse down = FakeResponse::json(R"({"error":{"code":500}})", 500);
        if (provider == EmailProvider::gmail)
            mailbox.rig.gmail.failRequest(u"/batch/gmail/v1"_s, 1, down, "POST");
        else
            mailbox.rig.graph.failRequest(u"/v1\\.0/\\$batch"_s, 1, down, "POST");
    }
    if (cannot == u"signedOut") {
        accounts = {mailbox.rig.expired(mailbox.account)};
        mailbox.rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
    }

    const ActionStates states = mailbox.check(BulkEmailAction::archive, accounts);

    QCOMPARE(idsOf(states.unknown), u"u r a g x"_s);
    QVERIFY(states.applied.isEmpty() && states.notApplied.isEmpty());
    QCOMPARE(states.authErrorAccount.has_value(), cannot == u"signedOut");
}

QM_TEST_MAIN(TestBulkActionCheck)

} // namespace tst_bulkactioncheck
#include "tst_bulkactioncheck.moc"
