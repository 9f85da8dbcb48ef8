/*
 * Checks which screen, Shell, Lock or Recovery, is chosen for the flags in the processing state.
 * One slot feeds flag combinations to the static choose(); the other drives a ProcessingState
 * through a start-up and watches the model follow. In both, a corruption outranks the other flags,
 * and Shell is left for when nothing is set.
 */
#include "TestMain.h"

#include "state/ProcessingState.h"
#include "ui/shell/RootScreenModel.h"

#include <QSignalSpy>

#include <stdexcept>

namespace tst_rootscreenmodel {

using qm::RootScreenModel;
using Screen = RootScreenModel::Screen;

class TestRootScreenModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        // The four flag columns stand in the order in which choice() passes them to choose(); as
        // they are all bool, a swapped pair would still compile.
        QTest::addColumn<bool>("corruption");
        QTest::addColumn<bool>("startingUp");
        QTest::addColumn<bool>("unlocking");
        QTest::addColumn<bool>("unlockError");
        QTest::addColumn<Screen>("screen");
        QTest::addRow("nothing set") << false << false << false << false << Screen::Shell;
        // Before the key is unlocked and the accounts are back, nothing that
        // takes a sign-in may show: a first launch on a keyring that answers
        // late spends seconds here.
        QTest::addRow("starting up") << false << true << false << false << Screen::Lock;
        QTest::addRow("unlocking") << false << true << true << false << Screen::Lock;
        QTest::addRow("failed unlock") << false << true << false << true << Screen::Lock;
        QTest::addRow("unlocking alone") << false << false << true << false << Screen::Lock;
        QTest::addRow("corruption over starting up") << true << true << false << false << Screen::Recovery;
        QTest::addRow("corruption over unlocking") << true << true << true << false << Screen::Recovery;
        QTest::addRow("corruption over a failed unlock") << true << true << false << true << Screen::Recovery;
        QTest::addRow("corruption alone") << true << false << false << false << Screen::Recovery;
    }

    void choice()
    {
        QFETCH(bool, corruption);
        QFETCH(bool, startingUp);
        QFETCH(bool, unlocking);
        QFETCH(bool, unlockError);
        QFETCH(Screen, screen);
        QCOMPARE(RootScreenModel::choose(corruption, startingUp, unlocking, unlockError), screen);
    }

    // The start-up sequence's steps reach the window as they happen.
    void followsTheState()
    {
        // Declared before the model that follows it, so it is destroyed after the model.
        qm::ProcessingState processing;
        const RootScreenModel model(processing);
        QSignalSpy changed(&model, &RootScreenModel::screenChanged);
        QCOMPARE(model.screen(), Screen::Shell);

        processing.setIsStartingUp(true);
        QCOMPARE(model.screen(), Screen::Lock);
        // The screen is already Lock, so this step and the unlock error below change the state but
        // not the choice.
        processing.setIsUnlocking(true);
        QCOMPARE(model.screen(), Screen::Lock);
        processing.setIsUnlocking(false);
        processing.setUnlockError(std::make_exception_ptr(std::runtime_error("wrong password")));
        QCOMPARE(model.screen(), Screen::Lock);
        processing.setDatabaseCorruption(
            qm::DatabaseCorruption{u"store.sqlite"_qs, qm::Error(u"Store"_qs, 1, u"unreadable"_qs)});
        QCOMPARE(model.screen(), Screen::Recovery);
        // nullopt removes the corruption and a null exception pointer the error. The start-up flag
        // is still set, so the screen goes back to Lock and not to Shell.
        processing.setDatabaseCorruption(std::nullopt);
        processing.setUnlockError(nullptr);
        QCOMPARE(model.screen(), Screen::Lock);
        processing.setIsStartingUp(false);
        QCOMPARE(model.screen(), Screen::Shell);
        // Shell to Lock, Lock to Recovery, Recovery to Lock and Lock to Shell make four. Setters
        // that leave the screen as it was must not emit.
        QCOMPARE(changed.size(), 4);
    }
};

QM_TEST_GUI_MAIN(TestRootScreenModel)

} // namespace tst_rootscreenmodel

#include "tst_rootscreenmodel.moc"
