#include "TestMain.h"
#include "app/TestAppContext.h"

#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/common/TextScaleCommands.h"

namespace tst_textscalecommands {

using namespace qm;
using namespace Qt::StringLiterals;

class TestTextScaleCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // From a start, a list of commands ("+", "-", "0"), then the size text,
    // the enabled commands and the stored factor.
    void steps_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<bool>("bigger");
        QTest::addColumn<bool>("smaller");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<std::optional<double>>("stored");

        QTest::addRow("actual size") << 1.0 << u""_s << u"Text Size: 100%"_s << true << true << false
                                     << std::optional<double>();
        QTest::addRow("one step up") << 1.0 << u"+"_s << u"Text Size: 110%"_s << true << true << true
                                     << std::optional(1.1);
        QTest::addRow("three up from the smallest never lands on 1.0")
            << 0.75 << u"+++"_s << u"Text Size: 105%"_s << true << true << true << std::optional(1.05);
        QTest::addRow("down past the smallest clamps")
            << 1.0 << u"---"_s << u"Text Size: 75%"_s << true << false << true << std::optional(0.75);
        QTest::addRow("up past the largest clamps")
            << 1.9 << u"++"_s << u"Text Size: 200%"_s << false << true << true << std::optional(2.0);
        QTest::addRow("reset") << 1.5 << u"0"_s << u"Text Size: 100%"_s << true << true << false << std::optional(1.0);
    }

    void steps()
    {
        QFETCH(double, start);
        QFETCH(QString, commands);
        QFETCH(QString, sizeText);
        QFETCH(bool, bigger);
        QFETCH(bool, smaller);
        QFETCH(bool, reset);
        QFETCH(std::optional<double>, stored);
        test::TestAppContext rig;
        Preferences& preferences = *rig.context().appState().preferences();
        preferences.setTextScaleFactor(start);
        rig.context().settings().remove(u"textScaleFactor"_s);
        TextScaleCommands menu(preferences);

        for (const QChar command : commands) {
            if (command == u'+')
                menu.makeBigger();
            else if (command == u'-')
                menu.makeSmaller();
            else
                menu.reset();
        }

        QCOMPARE(menu.sizeText(), sizeText);
        QCOMPARE(menu.canMakeBigger(), bigger);
        QCOMPARE(menu.canMakeSmaller(), smaller);
        QCOMPARE(menu.canReset(), reset);
        const std::optional<double> written = rig.context().settings().real(u"textScaleFactor"_s);
        QCOMPARE(written.has_value(), stored.has_value());
        if (stored)
            QVERIFY(qAbs(*written - *stored) < 1e-9);
    }
};

QM_TEST_GUI_MAIN(TestTextScaleCommands)

} // namespace tst_textscalecommands

#include "tst_textscalecommands.moc"
