#include "TestMain.h"
#include "helpers/DarkPalette.h"
#include "ui/PopupState.h"

#include "ui/common/Contrast.h"
#include "ui/common/UiSetup.h"

#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace tst_windowpalettes {

using namespace Qt::StringLiterals;

namespace {

// A window with a label, a button, a button whose text keeps a colour of its
// own, and an alert holding a text field, a label and a button; and a plain
// window whose label is made as it is shown, as the quick look panel's.
constexpr const char* windows = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    property alias alert: alert
    property alias other: other
    width: 400; height: 300
    Label { objectName: "label"; text: "Inbox" }
    TextField { objectName: "search"; x: 200; placeholderText: "Search emails..." }
    Button { objectName: "plain"; y: 40; text: "Archive" }
    Button { objectName: "tinted"; y: 80; text: "Tinted"; palette.buttonText: "#ff0000" }
    Dialog {
        id: alert
        property int editsFinished: 0
        width: 300; height: 200
        Column {
            TextField { objectName: "field"; onEditingFinished: ++alert.editsFinished }
            Label { objectName: "alertLabel"; text: "Delete 3 emails?" }
        }
        footer: Button { objectName: "alertButton"; text: "Delete" }
    }
    Window {
        id: other
        width: 200; height: 100
        color: palette.window
        Loader {
            active: other.visible
            sourceComponent: Label { objectName: "otherLabel"; text: "Your account has been suspended" }
        }
    }
})";

QPalette lightPalette()
{
    QPalette palette(QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    return palette;
}

QColor colorOf(const QObject* item, const char* property = "color")
{
    return item ? item->property(property).value<QColor>() : QColor();
}

QObject* roleColors(const QQuickItem* control)
{
    const auto* palette = control ? control->property("palette").value<QObject*>() : nullptr;
    return palette ? palette->property("active").value<QObject*>() : nullptr;
}

// Whether `window` is drawn in `palette`: its ground, its label's text, and
// the face and words of its button.
bool drawnIn(const QQuickWindow& window, const QString& label, const QString& button, const QPalette& palette)
{
    const auto* face = roleColors(window.findChild<QQuickItem*>(button));
    return colorOf(&window) == palette.color(QPalette::Window)
           && colorOf(window.findChild<QQuickItem*>(label)) == palette.color(QPalette::WindowText)
           && (button.isEmpty()
               || (colorOf(face, "button") == palette.color(QPalette::Button)
                   && colorOf(face, "buttonText") == palette.color(QPalette::ButtonText)));
}

QQuickItem* alertItem(const QQuickWindow& window, const QString& name)
{
    return window.property("alert").value<QObject*>()->findChild<QQuickItem*>(name);
}

bool alertDrawnIn(const QQuickWindow& window, const QPalette& palette)
{
    const QQuickItem* label = alertItem(window, u"alertLabel"_s);
    const auto* face = roleColors(alertItem(window, u"alertButton"_s));
    return colorOf(label) == palette.color(QPalette::WindowText)
           && colorOf(face, "button") == palette.color(QPalette::Button)
           && colorOf(face, "buttonText") == palette.color(QPalette::ButtonText);
}

} // namespace

// Every window takes the application's palette, which the desktop's colour
// scheme sets, when shown and whenever the desktop changes it: its controls,
// its open alerts and its other windows, as the theme's own colours do.
class TestWindowPalettes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qm::setUpUserInterface();
        m_palette = QGuiApplication::palette();
    }

    void cleanup() { QGuiApplication::setPalette(m_palette); }

    void windowsTakeTheDesktopsPalette_data()
    {
        QTest::addColumn<bool>("darkFirst");
        QTest::addRow("dark at the start") << true;
        QTest::addRow("turned dark while shown") << false;
    }

    void windowsTakeTheDesktopsPalette()
    {
        QFETCH(bool, darkFirst);
        QPalette dark = qm::test::darkPalette();
        // The hint's colour Breeze Dark leaves a widgets application with.
        dark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
        QGuiApplication::setPalette(darkFirst ? dark : lightPalette());
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(windows, QUrl(u"qrc:/tests/WindowPalettes.qml"_s));
        std::unique_ptr<QObject> made(component.create());
        auto* main = qobject_cast<QQuickWindow*>(made.get());
        QVERIFY2(main, qPrintable(component.errorString()));
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        auto* alert = main->property("alert").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(alert, "open"));
        QTRY_VERIFY(qm::test::popupsOpened(*main, 1));
        QVERIFY(alertDrawnIn(*main, QGuiApplication::palette()));
        auto* field = alertItem(*main, u"field"_s);
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());

        QGuiApplication::setPalette(dark);
        QVERIFY(drawnIn(*main, u"label"_s, u"plain"_s, dark));
        // A field's hint shows on the field.
        const QColor fieldFace = dark.color(QPalette::Base);
        const auto hint = colorOf(main->findChild<QQuickItem*>(u"search"_s), "placeholderTextColor");
        QVERIFY2(qm::Contrast::ratio(qm::Contrast::over(hint, fieldFace), fieldFace) >= qm::Contrast::distinct,
                 qPrintable(hint.name(QColor::HexArgb)));
        QVERIFY(alertDrawnIn(*main, dark));
        // What a control sets for itself stays.
        QCOMPARE(colorOf(roleColors(main->findChild<QQuickItem*>(u"tinted"_s)), "buttonText"), QColor(Qt::red));
        // The user typing in the alert goes on typing.
        QVERIFY(field->hasActiveFocus());
        QCOMPARE(alert->property("editsFinished").toInt(), 0);
        auto* other = main->property("other").value<QQuickWindow*>();
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other));
        QVERIFY(drawnIn(*other, u"otherLabel"_s, QString(), dark));

        // And back, in every window.
        const QPalette light = lightPalette();
        QGuiApplication::setPalette(light);
        QVERIFY(drawnIn(*main, u"label"_s, u"plain"_s, light));
        QVERIFY(alertDrawnIn(*main, light));
        QVERIFY(drawnIn(*other, u"otherLabel"_s, QString(), light));
        QCOMPARE(colorOf(roleColors(main->findChild<QQuickItem*>(u"tinted"_s)), "buttonText"), QColor(Qt::red));

        // An alert opened after a change is drawn in the palette of now.
        QVERIFY(QMetaObject::invokeMethod(alert, "close"));
        QTRY_VERIFY(qm::test::shownPopups(*main).isEmpty());
        QGuiApplication::setPalette(dark);
        QVERIFY(QMetaObject::invokeMethod(alert, "open"));
        QTRY_VERIFY(qm::test::popupsOpened(*main, 1));
        QVERIFY(alertDrawnIn(*main, dark));
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestWindowPalettes)

} // namespace tst_windowpalettes

#include "tst_windowpalettes.moc"
