#include "TestMain.h"
#include "app/TestAppContext.h"

#include "core/Error.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "ui/shell/LockScreenModel.h"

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

struct LockScreen
{
    [[nodiscard]] ProcessingState& processing() { return *rig.context().appState().processing(); }
    [[nodiscard]] std::unique_ptr<LockScreenModel> show()
    {
        return std::make_unique<LockScreenModel>(processing(), rig.context().startupSequence(),
                                                 rig.context().appReset());
    }

    test::TestAppContext rig;
};

} // namespace

class TestLockScreenModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void phases()
    {
        LockScreen screen;
        const auto model = screen.show();
        QCOMPARE(model->phase(), Phase::Initializing);
        screen.processing().setIsUnlocking(true);
        QCOMPARE(model->phase(), Phase::Unlocking);
        screen.processing().setIsUnlocking(false);
        screen.processing().setUnlockError(cancelled());
        QCOMPARE(model->phase(), Phase::Failed);
        QCOMPARE(model->errorText(), u"Authentication cancelled by user."_s);
        QVERIFY(!model->canReset());
    }

    // A retry clears the error, so the shell replaces the lock screen until
    // the retried unlock fails again: the count must outlive the screen.
    void resetAppearsAfterThreeRetriesAcrossScreens()
    {
        LockScreen screen;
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

        QVERIFY(completed.wait() || completed.size() == 1);
        QCOMPARE(failed.size(), 0);
        QVERIFY(!model->isResetting());
        QCOMPARE(screen.rig.context().settings().keys(), QStringList());
    }
};

QM_TEST_GUI_MAIN(TestLockScreenModel)

} // namespace tst_lockscreenmodel

#include "tst_lockscreenmodel.moc"
