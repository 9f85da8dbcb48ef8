#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/MailServiceRig.h"
#include "log/LogCapture.h"
#include "state/AccountsRig.h"

#include "services/sync/DurableCategoryWriteBack.h"

#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/bulk/BulkRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QSignalSpy>

namespace tst_bulkrecategorisation {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The provider side from MailServiceRig, the state and store of a started
// program from AccountsRig, and messages m1, m2, m3... of one account (Gmail
// unless told) in "Work", on the provider, loaded and stored.
struct BulkRig
{
    MailServiceRig provider;
    AccountsRig program;
    EmailAccount account = provider.gmailAccount();
    DurableCategoryWriteBack writeBack{provider.service, program.database};
    BulkRecategorisation change{{*program.state().mail(), *program.state().preferences(), *program.state().accounts(),
                                 *program.state().processing()},
                                {writeBack, program.database, program.refreshTokens, program.clock.clock()}};
    QList<Email> emails;

    explicit BulkRig(EmailProvider kind = EmailProvider::gmail, int count = 3)
    {
        if (kind == EmailProvider::office365)
            account = provider.office365Account();
        program.state().accounts()->setAccounts({account});
        program.database.setActiveAccountIds({account.id});
        for (int i = 1; i <= count; ++i) {
            const QString id = u"m%1"_s.arg(i);
            if (kind == EmailProvider::office365)
                provider.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(id, u"2025-03-09T10:00:00Z"_s));
            else
                provider.gmail.addMessage(FakeGmailServer::message(id, 1'741'600'000'000));
            emails.append(message(id, account.id));
        }
        program.database.saveBatch(emails);
        program.state().mail()->setEmails(emails);
    }

    // The provider requests so far, of the account's kind.
    [[nodiscard]] QList<RecordedRequest> providerRequests()
    {
        return account.provider == EmailProvider::office365 ? provider.graph.http().requests()
                                                            : provider.gmail.http().requests();
    }

    [[nodiscard]] static Email message(const QString& id, const QUuid& accountId)
    {
        Email email;
        email.id = id;
        email.providerAccountId = accountId;
        email.subject = u"Subject "_s + id;
        email.from.address = u"bill@shop.com"_s;
        email.category = u"Work"_s;
        email.receivedDate = AccountsRig::start.addDays(-1);
        return email;
    }

    // The categories of the account's stored rows, by id.
    [[nodiscard]] QMap<QString, QString> storedCategories(const QUuid& accountId)
    {
        QMap<QString, QString> categories;
        for (const Email& email :
             program.database.fetchEmails(accountId, AccountsRig::start.addDays(-2), AccountsRig::start))
            categories.insert(email.id, email.category.value_or(QString()));
        return categories;
    }
};

} // namespace

class TestBulkRecategorisation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void movesTheLoadedCopiesStoresAndLearnsOnceAndWritesBack();
    void nothingLoadedChangesAndSavesNothing();
    void aLapsedAccountIsRenewedOnceForItsGroup_data();
    void aLapsedAccountIsRenewedOnceForItsGroup();
};

void TestBulkRecategorisation::movesTheLoadedCopiesStoresAndLearnsOnceAndWritesBack()
{
    BulkRig rig;
    // The same id in an account whose copy the sheet does not hold, and a message gone from the state.
    const QUuid otherAccount = QUuid::createUuid();
    const Email twin = BulkRig::message(u"m1"_s, otherAccount);
    rig.program.database.setActiveAccountIds({rig.account.id, otherAccount});
    rig.program.database.saveEmail(twin);
    rig.program.state().mail()->setEmails(rig.emails + QList<Email>{twin});
    const QList<Email> offered{rig.emails.at(0), rig.emails.at(2), BulkRig::message(u"gone"_s, rig.account.id)};
    const LogCapture log;
    QSignalSpy done(&rig.change, &BulkRecategorisation::writeBackFinished);

    QCOMPARE(rig.change.recategorize(offered, u"Tasks"_s), 2);

    const MailState& mail = *rig.program.state().mail();
    QCOMPARE(mail.emails().at(mail.indexOf(u"m1"_s, rig.account.id)).category, u"Tasks"_s);
    QCOMPARE(mail.emails().at(mail.indexOf(u"m1"_s, otherAccount)).category, u"Work"_s);
    QCOMPARE(mail.categorizedEmails().value(rig.emails.at(2).key()).category, u"Tasks"_s);
    QCOMPARE(rig.storedCategories(rig.account.id),
             (QMap<QString, QString>{{u"m1"_s, u"Tasks"_s}, {u"m2"_s, u"Work"_s}, {u"m3"_s, u"Tasks"_s}}));
    QCOMPARE(rig.storedCategories(otherAccount).value(u"m1"_s), u"Work"_s);
    QCOMPARE(rig.program.state().preferences()->categoryLearning().getTotalManualCorrections(), 2);
    QVERIFY(rig.program.state().tasks()->tasks().isEmpty());
    QCOMPARE(log.messagesStartingWith(u"Batch recategorized"_s),
             QStringList{u"Batch recategorized 2 emails to '<private>' [MANUAL CORRECTIONS]"_s});

    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QCOMPARE(done.constFirst().at(0).value<qsizetype>(), 2);
    QCOMPARE(done.constFirst().at(1).value<qsizetype>(), 1);
    QVERIFY(!rig.provider.gmail.http().requests().isEmpty());
}

void TestBulkRecategorisation::nothingLoadedChangesAndSavesNothing()
{
    BulkRig rig;
    rig.program.state().mail()->setEmails({});
    const LogCapture log;
    QSignalSpy done(&rig.change, &BulkRecategorisation::writeBackFinished);

    QCOMPARE(rig.change.recategorize(rig.emails, u"News"_s), 0);

    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QCOMPARE(done.constFirst().at(0).value<qsizetype>(), 0);
    QCOMPARE(done.constFirst().at(1).value<qsizetype>(), 0);
    QVERIFY(log.messagesStartingWith(u"Batch recategorized"_s).isEmpty());
    QCOMPARE(rig.storedCategories(rig.account.id).value(u"m1"_s), u"Work"_s);
    QCOMPARE(rig.program.state().preferences()->categoryLearning().getTotalManualCorrections(), 0);
    QVERIFY(rig.provider.gmail.http().requests().isEmpty());
}

void TestBulkRecategorisation::aLapsedAccountIsRenewedOnceForItsGroup_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::newRow("Office 365") << EmailProvider::office365;
    QTest::newRow("Gmail") << EmailProvider::gmail;
}

// Five messages of an account whose access token has lapsed: one renewal at
// the identity platform serves the whole group, the renewed account replaces
// the listed one and its rotated refresh token is kept once, and a reload of
// the store finds the new category.
void TestBulkRecategorisation::aLapsedAccountIsRenewedOnceForItsGroup()
{
    QFETCH(EmailProvider, provider);
    BulkRig rig(provider, 5);
    rig.program.connect({rig.provider.expired(rig.account)});
    rig.provider.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    // A request with the lapsed token would be refused.
    if (provider == EmailProvider::office365)
        rig.provider.graph.setAcceptedToken(u"access-2"_s);
    else
        rig.provider.gmail.setAcceptedToken(u"access-2"_s);
    const LogCapture log;
    QSignalSpy done(&rig.change, &BulkRecategorisation::writeBackFinished);

    QCOMPARE(rig.change.recategorize(rig.emails, u"News"_s), 5);

    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QCOMPARE(done.constFirst().at(0).value<qsizetype>(), 5);
    QCOMPARE(rig.provider.identity.tokenRequests(provider).size(), 1);
    // The lapsed token is refused once; the renewed one serves every later request.
    QStringList bearers;
    for (const RecordedRequest& request : rig.providerRequests())
        bearers.append(QString::fromLatin1(request.header("authorization")));
    QVERIFY(bearers.size() > 5);
    QCOMPARE(bearers.constFirst(), u"Bearer access-1"_s);
    QCOMPARE(bearers.mid(1), QStringList(bearers.size() - 1, u"Bearer access-2"_s));
    QCOMPARE(log.messagesStartingWith(u"Saved refresh token"_s).size(), 1);
    const EmailAccount listed = rig.program.state().accounts()->accounts().constFirst();
    QCOMPARE(listed.accessToken, u"access-2"_s);
    QCOMPARE(listed.refreshToken, u"refresh-2"_s);
    QTRY_COMPARE(rig.program.storedRefreshToken(rig.account.id), std::optional(u"refresh-2"_s));
    const QMap<QString, QString> stored = rig.storedCategories(rig.account.id);
    QCOMPARE(stored.size(), 5);
    for (const QString& category : stored)
        QCOMPARE(category, u"News"_s);
}

QM_TEST_MAIN(TestBulkRecategorisation)

} // namespace tst_bulkrecategorisation

#include "tst_bulkrecategorisation.moc"
