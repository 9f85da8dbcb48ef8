#include "EmailsTabRig.h"
#include "TestMain.h"

#include "state/MailSamples.h"

#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "ui/common/MinuteTick.h"
#include "ui/emails/EmailsTabStatus.h"

#include <QSignalSpy>

namespace tst_emailstabstatus {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

class TestEmailsTabStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The last background sync's "5 min" moves on with the shared tick.
    void lastSyncTimeMovesOnWithTheTick()
    {
        EmailsTabRig tab;
        tab.state().processing()->setLastBackgroundSync(tab.rig.clock.now().addSecs(-300));
        QCOMPARE(tab.model.status()->backgroundText(), u"5 min"_s);
        QSignalSpy changed(tab.model.status(), &EmailsTabStatus::changed);

        tab.rig.clock.advance(3600);
        MinuteTick::shared().tick();

        QVERIFY(!changed.isEmpty());
        QCOMPARE(tab.model.status()->backgroundText(), u"1 hr"_s);
    }

    // The last sync's mark warns while the status line does, in its words.
    void lastSyncMarkSaysWhatTheStatusLineSays()
    {
        EmailsTabRig tab;
        tab.state().accounts()->setAccounts(sampleAccounts({u"A"_s, u"B"_s}));
        tab.state().processing()->setLastBackgroundSync(tab.rig.clock.now().addSecs(-300));
        EmailsTabStatus& status = *tab.model.status();
        QCOMPARE(status.syncWarning(), QString());
        QVERIFY(!status.backgroundHelp().contains(u"attention"_s));

        QSignalSpy changed(&status, &EmailsTabStatus::changed);
        tab.state().processing()->markSyncFailed(sampleAccountId(u"B"_s));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(status.syncWarning(), u"b@example.com needs attention: the last sync failed"_s);
        QVERIFY(status.backgroundHelp().endsWith(u"\nb@example.com needs attention: the last sync failed"_s));
        tab.state().processing()->markNeedsSignIn(sampleAccountId(u"A"_s));
        QCOMPARE(status.syncWarning(), u"a@example.com needs attention: sign in again"_s);

        tab.state().processing()->clearNeedsSignIn(sampleAccountId(u"A"_s));
        tab.state().processing()->clearSyncFailed(sampleAccountId(u"B"_s));
        tab.state().processing()->setModelProblem(u"The model left 2 emails uncategorized in the last sync"_s);
        QCOMPARE(status.syncWarning(), u"The model left 2 emails uncategorized in the last sync"_s);
        tab.state().processing()->setModelProblem(std::nullopt);
        QCOMPARE(status.syncWarning(), QString());

        changed.clear();
        tab.state().processing()->setUndownloadableEmailCount(2);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(status.syncWarning(), u"2 emails could not be downloaded"_s);
        QVERIFY(status.backgroundHelp().endsWith(u"\n2 emails could not be downloaded"_s));
        tab.state().processing()->setUndownloadableEmailCount(0);
        QCOMPARE(status.syncWarning(), QString());
    }

    void content_data()
    {
        QTest::addColumn<bool>("accounts");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("emails");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<EmailsTabStatus::Content>("content");
        using C = EmailsTabStatus::Content;
        QTest::newRow("no accounts, loading") << false << true << true << true << C::Welcome;
        QTest::newRow("loading with mail") << true << true << true << false << C::Loading;
        QTest::newRow("run without mail") << true << false << false << true << C::List;
        QTest::newRow("nothing") << true << false << false << false << C::Empty;
    }

    void content()
    {
        QFETCH(bool, accounts);
        QFETCH(bool, loading);
        QFETCH(bool, emails);
        QFETCH(bool, processing);
        QTEST(EmailsTabStatus::contentFor(accounts, loading, emails, processing), "content");
    }
};

QM_TEST_GUI_MAIN(TestEmailsTabStatus)

} // namespace tst_emailstabstatus
#include "tst_emailstabstatus.moc"
