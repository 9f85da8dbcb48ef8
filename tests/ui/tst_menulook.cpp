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

// A menu, and the list a combo box drops, show where they end over the page
// or the list they open on, and the rings of the choices not taken show
// beside the one taken, in a light palette and a dark one: the style draws
// them a shade darker than the window, which a dark palette's pages, lists
// and menus already are.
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
            QGuiApplication::setPalette(test::darkPalette());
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

    void comboListEdgesShow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("overList");
        for (const bool dark : {false, true}) {
            QTest::addRow("%s, over a page", dark ? "dark" : "light") << dark << false;
            QTest::addRow("%s, over a list", dark ? "dark" : "light") << dark << true;
        }
    }

    void comboListEdgesShow()
    {
        QFETCH(bool, dark);
        QFETCH(bool, overList);
        test::TestAppContext rig;
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        // A page, or a list's face, with a combo box on it.
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmarsh.Common
            ApplicationWindow {
                property bool overList
                width: 400
                height: 300
                visible: true
                Rectangle {
                    anchors.fill: parent
                    visible: overList
                    color: palette.base
                }
                PlainComboBox {
                    objectName: "combo"
                    x: 100
                    y: 20
                    width: 160
                    model: ["Newest first", "Oldest first", "Sender", "Subject"]
                }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        window->setProperty("overList", overList);
        if (dark)
            QGuiApplication::setPalette(test::darkPalette());
        auto* combo = window->findChild<QQuickItem*>(u"combo"_s);
        QVERIFY(combo);
        auto* popup = combo->property("popup").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        QTRY_VERIFY(test::popupsOpened(*window, 1));
        auto* face = popup->property("background").value<QQuickItem*>();
        QVERIFY(face);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(window));

        const QImage picture = window->grabWindow();
        // The list's left edge, halfway down: the page or the list lies to its left.
        const QRect area = test::pixelsOf(picture, face);
        const double edge = test::edgeContrast(picture, {area.left(), area.center().y()}, {1, 0}, 4);
        QVERIFY2(edge >= Contrast::distinct - 0.2, qPrintable(u"the list's edge at %1:1"_s.arg(edge, 0, 'f', 2)));
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestMenuLook)

} // namespace tst_menulook

#include "tst_menulook.moc"
