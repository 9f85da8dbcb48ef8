#include "TestMain.h"
#include "helpers/DarkPalette.h"
#include "ui/EdgeContrast.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "ui/common/Contrast.h"
#include "ui/state/UiContext.h"

#include <QImage>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

namespace tst_menulook {

using namespace qm;
using namespace Qt::StringLiterals;

// A menu shows where it ends over the list it opens on, and the rings of
// the choices not taken show beside the one taken, in a light palette and a
// dark one: the style draws both a shade darker than the window, which a
// dark palette's lists and menus already are.
class TestMenuLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        setUpUserInterface();
        m_palette = QGuiApplication::palette();
    }

    void cleanup() { QGuiApplication::setPalette(m_palette); }

    void sortMenuEdgesShow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }

    void sortMenuEdgesShow()
    {
        QFETCH(bool, dark);
        test::TestAppContext rig;
        test::fillScreens(rig);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine, QSize(1100, 760));
        QVERIFY(main);
        if (dark)
            test::usePalette(*main, test::darkPalette());
        QObject* menu = nullptr;
        QTRY_VERIFY((menu = main->findChild<QObject*>(u"sortMenu"_s)) != nullptr);
        QVERIFY(QMetaObject::invokeMethod(menu, "open"));
        QTRY_VERIFY(test::popupsOpened(*main, 1));
        auto* panel = menu->property("contentItem").value<QQuickItem*>()->parentItem();
        QVERIFY(panel);
        QQuickItem* unchosen = nullptr;
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, unchosen), Q_ARG(int, 3)));
        QVERIFY(unchosen && !unchosen->property("checked").toBool());
        auto* ring = unchosen->property("indicator").value<QQuickItem*>();
        QVERIFY(ring && ring->isVisible());
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(main));

        const QImage picture = main->grabWindow();
        // The menu's left edge, beside its last entry: the list lies to its left.
        const QRect menuArea = test::pixelsOf(picture, panel);
        const int y = test::pixelsOf(picture, unchosen).center().y();
        const double edge = test::edgeContrast(picture, {menuArea.left(), y}, {1, 0}, 4);
        QVERIFY2(edge >= Contrast::distinct - 0.2, qPrintable(u"the menu's edge at %1:1"_s.arg(edge, 0, 'f', 2)));
        // The ring of a choice not taken, against its inside and the menu.
        const double ringEdge = test::ringContrast(picture, ring);
        QVERIFY2(ringEdge >= Contrast::distinct - 0.2, qPrintable(u"the ring at %1:1"_s.arg(ringEdge, 0, 'f', 2)));
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestMenuLook)

} // namespace tst_menulook

#include "tst_menulook.moc"
