#include "TestMain.h"
#include "helpers/DarkPalette.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "ui/common/Contrast.h"
#include "ui/state/UiContext.h"

#include <QImage>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace tst_menulook {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Where `item` stands in the picture of its window.
QRect pixelsOf(const QImage& picture, const QQuickItem* item)
{
    const qreal ratio = picture.devicePixelRatio();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(area.topLeft() * ratio, area.size() * ratio).toRect();
}

double ratioAt(const QImage& picture, QPoint a, QPoint b)
{
    return Contrast::ratio(picture.pixelColor(a), picture.pixelColor(b));
}

// How far the line drawn at `edge` stands out from what lies `reach` pixels
// before and after it along `step`: the better of the pixels on and about
// the line, against the weaker of its two sides.
double edgeContrast(const QImage& picture, QPoint edge, QPoint step, int reach)
{
    double best = 1;
    for (const int offset : {-1, 0, 1}) {
        const QPoint line = edge + offset * step;
        best = std::max(
            best, std::min(ratioAt(picture, line, edge - reach * step), ratioAt(picture, line, edge + reach * step)));
    }
    return best;
}

} // namespace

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
        const QRect menuArea = pixelsOf(picture, panel);
        const int y = pixelsOf(picture, unchosen).center().y();
        const double edge = edgeContrast(picture, {menuArea.left(), y}, {1, 0}, 4);
        QVERIFY2(edge >= Contrast::distinct - 0.2, qPrintable(u"the menu's edge at %1:1"_s.arg(edge, 0, 'f', 2)));
        // The ring of a choice not taken, against its inside and the menu.
        const QRect ringArea = pixelsOf(picture, ring);
        const double ringEdge =
            edgeContrast(picture, {ringArea.left(), ringArea.center().y()}, {1, 0}, ringArea.width() / 4);
        QVERIFY2(ringEdge >= Contrast::distinct - 0.2, qPrintable(u"the ring at %1:1"_s.arg(ringEdge, 0, 'f', 2)));
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestMenuLook)

} // namespace tst_menulook

#include "tst_menulook.moc"
