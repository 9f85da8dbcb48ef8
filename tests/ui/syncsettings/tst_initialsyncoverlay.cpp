#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailAccount.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/sync/ManualSyncRun.h"
#include "state/settings/Preferences.h"
#include "ui/common/WholePercent.h"
#include "ui/emails/EmailsTabModel.h"
#include "ui/state/UiContext.h"
#include "ui/syncsettings/InitialSyncOverlayModel.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace tst_initialsyncoverlay {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The emails tab just after onboarding, over a signed-in Gmail account whose
// message waits on the fake, with the model's answer held back.
struct FirstSync
{
    FirstSync()
    {
        AppState& state = rig.context().appState();
        EmailAccount account = sampleAccount(u"C"_s);
        account.provider = EmailProvider::gmail;
        account.isAuthenticated = true;
        account.accessToken = u"access-c"_s;
        account.tokenExpiry = TestAppContext::start.addSecs(3600);
        state.accounts()->setAccounts({account});
        state.preferences()->setCategories(sampleCategories({u"Work"_s, u"Other"_s}));
        state.preferences()->setNeedsInitialSync(true);
        rig.gmail.addMessage(
            FakeGmailServer::message(u"g1"_s, TestAppContext::start.addSecs(-3600).toMSecsSinceEpoch()));
        rig.ollama.holdGenerate();
    }

    ~FirstSync() { release(); }

    // Lets the model answer and waits for the run to end.
    bool release()
    {
        rig.ollama.releaseGenerate();
        return QTest::qWaitFor([this] { return !rig.context().manualSyncRun().isRunning(); }, 10000);
    }

    // Onboarding closes: the first sync starts under the overlay.
    void finishOnboarding()
    {
        tab.sheets()->setShowingOnboarding(true);
        tab.sheets()->setShowingOnboarding(false);
    }

    TestAppContext rig;
    UiContext ui{rig.context()};
    EmailsTabModel tab;
};

} // namespace

class TestInitialSyncOverlay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void phaseAndPercentage_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("percent");

        const QString connecting = u"Connecting to email provider..."_s;
        const QString saving = u"Saving results..."_s;
        QTest::addRow("0") << 0.0 << connecting << u"0%"_s;
        QTest::addRow("0.0499") << 0.0499 << connecting << u"4%"_s;
        QTest::addRow("0.05") << 0.05 << u"Fetching emails..."_s << u"5%"_s;
        QTest::addRow("0.3") << 0.3 << u"Categorizing emails..."_s << u"30%"_s;
        QTest::addRow("0.95") << 0.95 << saving << u"95%"_s;
        QTest::addRow("0.999, truncated") << 0.999 << saving << u"99%"_s;
        QTest::addRow("1") << 1.0 << saving << u"100%"_s;
        // Out of range: kept within 0 and 100.
        QTest::addRow("NaN") << std::numeric_limits<double>::quiet_NaN() << saving << u"0%"_s;
        QTest::addRow("below 0") << -0.2 << saving << u"0%"_s;
        QTest::addRow("infinite") << std::numeric_limits<double>::infinity() << saving << u"100%"_s;
    }

    void phaseAndPercentage()
    {
        QFETCH(double, progress);
        QTEST(InitialSyncOverlayModel::phaseText(progress), "phase");
        QTEST(wholePercentText(progress), "percent");
    }

    // The overlay follows the first run from its start to its end; "Continue
    // in Background" closes it while the run goes on.
    void closesWhenTheRunEnds_data()
    {
        QTest::addColumn<bool>("continueInBackground");
        QTest::addRow("run ends") << false;
        QTest::addRow("continue in background") << true;
    }

    void closesWhenTheRunEnds()
    {
        QFETCH(bool, continueInBackground);
        FirstSync sync;
        InitialSyncOverlayModel overlay(sync.rig.context().emailProcessor());
        QSignalSpy changed(&overlay, &InitialSyncOverlayModel::changed);

        sync.finishOnboarding();
        QVERIFY(sync.tab.sheets()->showingInitialSync());
        QVERIFY(sync.rig.context().manualSyncRun().isRunning());
        QTRY_VERIFY(!sync.rig.ollama.requests("POST", u"/api/generate"_s).isEmpty());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(overlay.phaseText(), InitialSyncOverlayModel::phaseText(overlay.progress()));
        QVERIFY(!overlay.statusMessage().isEmpty());

        if (continueInBackground) {
            sync.tab.sheets()->setShowingInitialSync(false);
            QVERIFY(!sync.tab.sheets()->showingInitialSync());
            QVERIFY(sync.rig.context().manualSyncRun().isRunning());
        }
        QVERIFY(sync.release());
        QVERIFY(!sync.tab.sheets()->showingInitialSync());
    }

    // Shown after its run has ended, the overlay would wait for an end that
    // already came: it stays closed.
    void staysClosedAfterTheRun()
    {
        FirstSync sync;
        sync.finishOnboarding();
        QVERIFY(sync.release());
        sync.tab.sheets()->setShowingInitialSync(true);
        QVERIFY(!sync.tab.sheets()->showingInitialSync());
    }
};

QM_TEST_MAIN(TestInitialSyncOverlay)

} // namespace tst_initialsyncoverlay

#include "tst_initialsyncoverlay.moc"
