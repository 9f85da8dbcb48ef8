#include "TestMain.h"
#include "helpers/DarkPalette.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "core/UuidText.h"
#include "ui/common/Contrast.h"
#include "ui/state/UiContext.h"

#include <QQmlComponent>
#include <QQmlListReference>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <memory>

namespace tst_buttoncontrast {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The colour the button's title is drawn in.
QColor titleColor(QQuickItem* button)
{
    const QString title = button->property("text").toString();
    for (QQuickItem* item : button->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickText") && item->property("text").toString() == title)
            return item->property("color").value<QColor>();
    }
    return {};
}

// The colours of the face the style draws under it: the ends of its
// gradient, else its fill.
QList<QColor> faceColors(QQuickItem* button)
{
    auto* face = button->property("background").value<QQuickItem*>();
    if (!face)
        return {};
    QList<QColor> colors;
    if (auto* gradient = face->property("gradient").value<QObject*>()) {
        QQmlListReference stops(gradient, "stops");
        for (qsizetype i = 0; i < stops.count(); ++i)
            colors.append(stops.at(i)->property("color").value<QColor>());
    }
    if (colors.isEmpty())
        colors.append(face->property("color").value<QColor>());
    return colors;
}

// The least contrast of the title, or of `words` when given, on its face,
// each colour as drawn on the window.
double leastRatio(QQuickItem* button, const QColor& window, const QColor& words = {})
{
    const QColor title = words.isValid() ? words : titleColor(button);
    double least = 21;
    for (const QColor& face : faceColors(button)) {
        const QColor under = Contrast::over(face, window);
        least = std::min(least, Contrast::ratio(QColor(Contrast::over(title, under).rgb()), QColor(under.rgb())));
    }
    return least;
}

// The task sheet of a task in the inbox, and an alert that asks before it
// deletes, open in `engine`.
QList<QQuickWindow*> openSheetAndAlert(QQmlEngine& engine, const QString& taskId)
{
    QList<QQuickWindow*> windows;
    for (const QByteArray& body :
         {QByteArray("import Quillmarsh.Tasks\nTaskDetailSheet { visible: true; taskId: \"" + taskId.toUtf8() + "\" }"),
          QByteArray("import QtQuick.Controls\nimport Quillmarsh.Common\n"
                     "ApplicationWindow { width: 500; height: 300; visible: true\n"
                     "  AlertDialog { visible: true; title: \"Delete Emails\"; message: \"Delete 3 email(s)?\";"
                     " cancelText: \"Cancel\"; actionText: \"Delete\"; destructive: true } }")}) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n" + body, QUrl(u"qrc:/tests/ButtonContrast.qml"_s));
        auto* window = qobject_cast<QQuickWindow*>(component.create());
        if (!window) {
            qWarning() << component.errorString();
            return {};
        }
        window->QObject::setParent(&engine);
        windows.append(window);
    }
    return windows;
}

} // namespace

// A button's title reads at 4.5:1 or more on the face the style draws for
// it, in a light and a dark palette, at rest and under the pointer: the
// coloured "Complete Task", the red titles of the buttons that delete, and
// an alert's plain "Cancel". The desktop turns dark with the sheet and the
// alert open, and the faces follow it: the palette's own words read on them.
class TestButtonContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        setUpUserInterface();
        m_palette = QGuiApplication::palette();
    }

    void cleanup() { QGuiApplication::setPalette(m_palette); }

    void titlesReadOnTheirFaces_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("paletteFace");
        for (const bool dark : {false, true}) {
            for (const auto& [title, paletteFace] : {std::pair{"Complete Task", false}, std::pair{"Delete Task", true},
                                                     std::pair{"Delete", true}, std::pair{"Cancel", true}})
                QTest::addRow("%s%s", title, dark ? ", dark" : "") << dark << QString::fromLatin1(title) << paletteFace;
        }
    }

    void titlesReadOnTheirFaces()
    {
        QFETCH(bool, dark);
        QFETCH(QString, title);
        QFETCH(bool, paletteFace);

        test::TestAppContext rig;
        test::fillScreens(rig);
        const QString taskId = json::uuidText(rig.context().appState().tasks()->tasks().constFirst().id);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        const QList<QQuickWindow*> windows = openSheetAndAlert(engine, taskId);
        QCOMPARE(windows.size(), 2);
        QQuickItem* button = nullptr;
        QQuickWindow* shown = nullptr;
        for (QQuickWindow* window : windows)
            QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(std::any_of(windows.begin(), windows.end(), [&](QQuickWindow* window) {
            shown = window;
            return (button = test::shownButton(*window, title)) != nullptr;
        }));
        QTRY_VERIFY(test::popupsOpened(*windows.constLast(), 1));
        if (dark)
            QGuiApplication::setPalette(test::darkPalette());
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(shown));
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        if (paletteFace) {
            const double words = leastRatio(button, window, QGuiApplication::palette().color(QPalette::ButtonText));
            QVERIFY2(words >= Contrast::readable, qPrintable(u"the palette's words at %1:1"_s.arg(words, 0, 'f', 2)));
        }

        const double atRest = leastRatio(button, window);
        QVERIFY2(atRest >= Contrast::readable, qPrintable(u"%1:1 at rest"_s.arg(atRest, 0, 'f', 2)));
        // As on a desktop with a mouse, which the test platform need not say it has.
        button->setProperty("hoverEnabled", true);
        QTest::mouseMove(shown, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTRY_VERIFY(button->property("hovered").toBool());
        const double hovered = leastRatio(button, window);
        QVERIFY2(hovered >= Contrast::readable, qPrintable(u"%1:1 under the pointer"_s.arg(hovered, 0, 'f', 2)));
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestButtonContrast)

} // namespace tst_buttoncontrast

#include "tst_buttoncontrast.moc"
