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
        QTest::addColumn<bool>("corruption");
        QTest::addColumn<bool>("unlocking");
        QTest::addColumn<bool>("unlockError");
        QTest::addColumn<Screen>("screen");
        QTest::addRow("nothing set") << false << false << false << Screen::Shell;
        QTest::addRow("unlocking") << false << true << false << Screen::Lock;
        QTest::addRow("failed unlock") << false << false << true << Screen::Lock;
        QTest::addRow("corruption over unlocking") << true << true << false << Screen::Recovery;
        QTest::addRow("corruption over a failed unlock") << true << false << true << Screen::Recovery;
        QTest::addRow("corruption alone") << true << false << false << Screen::Recovery;
    }

    void choice()
    {
        QFETCH(bool, corruption);
        QFETCH(bool, unlocking);
        QFETCH(bool, unlockError);
        QFETCH(Screen, screen);
        QCOMPARE(RootScreenModel::choose(corruption, unlocking, unlockError), screen);
    }

    // The start-up sequence's steps reach the window as they happen.
    void followsTheState()
    {
        qm::ProcessingState processing;
        const RootScreenModel model(processing);
        QSignalSpy changed(&model, &RootScreenModel::screenChanged);
        QCOMPARE(model.screen(), Screen::Shell);

        processing.setIsUnlocking(true);
        QCOMPARE(model.screen(), Screen::Lock);
        processing.setIsUnlocking(false);
        processing.setUnlockError(std::make_exception_ptr(std::runtime_error("wrong password")));
        QCOMPARE(model.screen(), Screen::Lock);
        processing.setDatabaseCorruption(
            qm::DatabaseCorruption{u"store.sqlite"_qs, qm::Error(u"Store"_qs, 1, u"unreadable"_qs)});
        QCOMPARE(model.screen(), Screen::Recovery);
        processing.setDatabaseCorruption(std::nullopt);
        processing.setUnlockError(nullptr);
        QCOMPARE(model.screen(), Screen::Shell);
        QCOMPARE(changed.size(), 6);
    }
};

QM_TEST_GUI_MAIN(TestRootScreenModel)

} // namespace tst_rootscreenmodel

#include "tst_rootscreenmodel.moc"
