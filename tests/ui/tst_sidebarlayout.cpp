/*
 * Loads the main window once per data row, with one long-named account at a given text scale and
 * window width, and checks that the address is drawn without being cut. Account and scale are set
 * before the engine loads the scene, and measuring waits until the layout has settled.
 */
#include "TestMain.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/settings/Preferences.h"
#include "ui/state/UiContext.h"

#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

namespace tst_sidebarlayout {

using namespace qm;
using namespace Qt::StringLiterals;

// The sidebar shows an account's name and address whole: it grows with the
// text size, up to 29 % of the window.
class TestSidebarLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void accountsShowWhole_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        QTest::addRow("1.0") << 1.0 << 1100;
        QTest::addRow("1.5, a laptop's width") << 1.5 << 1366;
        // The tightest row: 29 % of 1100 is 319 pixels, against 396 at 1366, for the same enlarged
        // text.
        QTest::addRow("1.5") << 1.5 << 1100;
    }

    void accountsShowWhole()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        test::TestAppContext rig;
        test::fillScreens(rig);
        EmailAccount account = test::signedInGmailAccount();
        account.displayName = u"Ada Lovelace"_s;
        account.email = u"ada.lovelace.example@gmail.com"_s;
        rig.context().appState().accounts()->setAccounts({account});
        rig.context().appState().preferences()->setTextScaleFactor(scale);
        // Declared before the engine, so it is destroyed after it and outlives the QML scene.
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine, QSize(width, 760));
        QVERIFY(main);

        QQuickItem* address = nullptr;
        QTRY_VERIFY((address = test::shownItem(
                         *main,
                         [&account](QQuickItem* item) {
            // The text property keeps the full string even when the drawn text is elided, so a cut
            // address is still found.
            return item->inherits("QQuickText") && item->property("text").toString() == account.email;
                         }))
                    != nullptr);
        // Until pending polish has run, widths and truncation may be those of an earlier layout.
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(main));
        QVERIFY2(!address->property("truncated").toBool(),
                 qPrintable(u"%1 of %2 wide"_s.arg(address->width()).arg(address->implicitWidth())));
    }
};

QM_TEST_GUI_MAIN(TestSidebarLayout)

} // namespace tst_sidebarlayout

#include "tst_sidebarlayout.moc"
