/*
 * Checks the model behind the lock screen: its texts in each phase, when it offers a reset, and
 * how a reset reports its end. A small struct ties the model to a test app context and a login
 * check that refuses every password. The tests play the start-up's part by setting the unlocking
 * flag and error on ProcessingState, which keeps the retry count while models come and go.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"

#include "core/Error.h"
#include "platform/PamOwnerAuthenticator.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "ui/shell/LockScreenModel.h"
#include "ui/shell/PasswordPrompt.h"

#include <QSignalSpy>

namespace tst_lockscreenmodel {

using namespace qm;
using namespace Qt::StringLiterals;
using Phase = LockScreenModel::Phase;

namespace {

std::exception_ptr cancelled()
{
    return std::make_exception_ptr(Error(u"ApplicationPasswordService"_s, 1, u"Authentication cancelled by user."_s));
}

// The lock screen over a login check that knows no password.
struct LockScreen
{
    [[nodiscard]] ProcessingState& processing() { return *rig.context().appState().processing(); }
    // The context hands out the authenticator by its general type. The cast to a reference throws
    // if the rig was built with another kind, so a wrong setup doesn't go unnoticed.
    [[nodiscard]] PamOwnerAuthenticator& owner()
    {
        return dynamic_cast<PamOwnerAuthenticator&>(rig.context().ownerAuthenticator());
    }
    // Each call makes a new model over the same state, which lets a test drop one lock screen and
    // show the next.
    [[nodiscard]] std::unique_ptr<LockScreenModel> show()
    {
        return std::make_unique<LockScreenModel>(processing(), rig.context().startupSequence(),
                                                 rig.context().appReset(), &owner());
    }

    test::TestAppContext rig{std::make_unique<PamOwnerAuthenticator>(u"ann"_s, [](const QString&, const QString&) {
        return OwnerAuthenticationResult::failedWith(u"The password is incorrect."_s);
    })};
};

} // namespace

class TestLockScreenModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The start-up waits for the password, checks it, fails: the screen
    // says which, and shows progress only while the check runs.
    void textsInEachState()
    {
        LockScreen screen;
        const auto model = screen.show();
        const auto texts = [&model] { return QStringList{model->headline(), model->detail()}; };
        QCOMPARE(model->phase(), Phase::Initializing);
        QCOMPARE(texts(), (QStringList{QString(), u"Initializing..."_s}));

        screen.processing().setIsUnlocking(true);
        QCoro::Task<OwnerAuthenticationResult> unlocking = screen.owner().authenticate(u"unlock"_s);
        QCOMPARE(model->phase(), Phase::WaitingForPassword);
        QCOMPARE(texts(), (QStringList{u"Waiting for your password"_s, u"Enter your login password to continue"_s}));
        QVERIFY(model->prompt()->isShown());

        // Created only now, so it counts from the typed password on: typing and submitting
        // together must announce a single change.
        QSignalSpy changed(model.get(), &LockScreenModel::changed);
        model->prompt()->setPassword(u"guess"_s);
        model->prompt()->submit();
        QCOMPARE(changed.size(), 1);
        // Seen before the event loop gets to finish the check. waitForTask() below lets it
        // complete, so this phase has to be looked at first.
        QCOMPARE(model->phase(), Phase::Unlocking);
        QCOMPARE(texts(), (QStringList{u"Unlocking..."_s, QString()}));
        const OwnerAuthenticationResult checked = test::waitForTask(std::move(unlocking));
        QCOMPARE(checked.reason, u"The password is incorrect."_s);

        // What the start-up does after a failed unlock: it ends the unlocking and leaves the
        // error, whose message becomes the detail text.
        screen.processing().setIsUnlocking(false);
        screen.processing().setUnlockError(cancelled());
        QCOMPARE(model->phase(), Phase::Failed);
        QCOMPARE(texts(), (QStringList{u"Unlock Failed"_s, u"Authentication cancelled by user."_s}));
        QVERIFY(!model->canReset());
    }

    // A retry clears the error, so the shell replaces the lock screen until
    // the retried unlock fails again: the count must outlive the screen.
    void resetAppearsAfterThreeRetriesAcrossScreens()
    {
        LockScreen screen;
        // The model made in each pass is destroyed at its end. The retry count is 0, 1 and 2 when
        // canReset() is asked here, and 3 for the fourth screen, the first to offer the reset.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            screen.processing().setUnlockError(cancelled());
            const auto model = screen.show();
            QVERIFY(!model->canReset());
            model->retry();
            QCOMPARE(screen.processing().unlockError(), nullptr);
        }
        screen.processing().setUnlockError(cancelled());
        const auto model = screen.show();
        QVERIFY(model->canReset());
        QCOMPARE(screen.processing().unlockRetryCount(), 3);
    }

    void resetReportsItsOutcome()
    {
        LockScreen screen;
        const auto model = screen.show();
        QSignalSpy completed(model.get(), &LockScreenModel::resetCompleted);
        QSignalSpy failed(model.get(), &LockScreenModel::resetFailed);

        model->reset();

        // The reset may already have finished inside reset(), before wait() began to listen; the
        // spy has recorded the signal by then, and its size covers that case.
        QVERIFY(completed.wait() || completed.size() == 1);
        QCOMPARE(failed.size(), 0);
        QVERIFY(!model->isResetting());
        // A completed reset leaves no key in the settings.
        QCOMPARE(screen.rig.context().settings().keys(), QStringList());
    }
};

QM_TEST_GUI_MAIN(TestLockScreenModel)

} // namespace tst_lockscreenmodel

#include "tst_lockscreenmodel.moc"
