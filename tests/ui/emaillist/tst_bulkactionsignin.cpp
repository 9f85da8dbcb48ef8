#include "TestMain.h"
#include "ui/emaillist/ListRig.h"

#include <QSignalSpy>

namespace tst_bulkactionsignin {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using Alert = EmailListViewModel::Alert;

class BulkActionSignInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The action in words: its stored name ("markRead") is no word of the user's.
    void preAuthNamesTheAccountsAndTheAction_data()
    {
        QTest::addColumn<BulkEmailAction>("action");
        QTest::addColumn<QString>("words");
        QTest::addRow("delete") << BulkEmailAction::delete_ << u"deleted"_s;
        QTest::addRow("mark read") << BulkEmailAction::markRead << u"marked read"_s;
        QTest::addRow("spam") << BulkEmailAction::spam << u"moved to spam"_s;
    }

    void preAuthNamesTheAccountsAndTheAction()
    {
        QFETCH(BulkEmailAction, action);
        QFETCH(QString, words);
        ListRig rig;
        EmailAccount office = rig.office;
        office.tokenExpiry = rig.app.clock.now().addSecs(-60);
        office.refreshToken.reset();
        EmailAccount gmail = rig.gmail;
        gmail.accessToken.reset();
        gmail.refreshToken.reset();
        rig.state().accounts()->setAccounts({office, gmail});
        rig.select({u"o0"_s, u"g0"_s});
        QSignalSpy alerts(&rig.list, &EmailListViewModel::alertChanged);

        rig.list.actions().performBulkAction(action);
        QTRY_COMPARE(rig.list.alert(), Alert::PreAuth);
        QCOMPARE(rig.list.alertMessage(), u"2 accounts need re-authentication before the emails can be "_s + words
                                              + u":\n\nada@contoso.example, ada@gmail.example"_s);
        rig.list.answerAlert(1);
        QCOMPARE(rig.list.actions().signIn().accountsRequiringPreAuth().size(), 0);
        QCOMPARE(rig.stored().size(), 5);
        QVERIFY(rig.list.actions().keepTaskAfterArchive());
    }

    void aFailedSignInCancelsTheAction()
    {
        ListRig rig;
        EmailAccount office = rig.office;
        office.tokenExpiry = rig.app.clock.now().addSecs(-60);
        office.refreshToken.reset();
        rig.state().accounts()->setAccounts({office, rig.gmail});
        rig.select({u"o0"_s});
        rig.app.identity.denyAuthorization(u"access_denied"_s, u"No."_s);

        rig.list.actions().performBulkAction(BulkEmailAction::archive);
        QTRY_COMPARE(rig.list.alert(), Alert::PreAuth);
        QSignalSpy busy(&rig.list, &EmailListViewModel::busyChanged);
        QStringList overlay;
        connect(&rig.list, &EmailListViewModel::busyChanged, &rig.list, [&] {
            if (rig.list.isAuthenticating())
                overlay.append(rig.list.authenticatingText() + u" "_s + rig.list.authenticatingAddress());
        });
        rig.list.answerAlert(0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.list.alert(), Alert::Error, 10000);
        QCOMPARE(rig.list.alertTitle(), u"Archive Error"_s);
        QVERIFY(rig.list.alertMessage().startsWith(u"Authentication failed for ada@contoso.example: "_s));
        QVERIFY(rig.list.alertMessage().endsWith(u". Bulk action cancelled."_s));
        QVERIFY(!rig.list.isAuthenticating());
        QVERIFY(overlay.contains(u"Authenticating account 1 of 1... ada@contoso.example"_s));
        QCOMPARE(rig.stored().size(), 5);
    }
};

QM_TEST_MAIN(BulkActionSignInTest)

} // namespace tst_bulkactionsignin

#include "tst_bulkactionsignin.moc"
