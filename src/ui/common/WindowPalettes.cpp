#include "ui/common/WindowPalettes.h"

#include "ui/common/Contrast.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

struct Role
{
    QPalette::ColorRole role;
    const char* name;
};

// The colour roles as a Qt Quick palette names them.
constexpr std::array<Role, 20> roles{{{QPalette::Window, "window"},
                                      {QPalette::WindowText, "windowText"},
                                      {QPalette::Base, "base"},
                                      {QPalette::AlternateBase, "alternateBase"},
                                      {QPalette::Text, "text"},
                                      {QPalette::PlaceholderText, "placeholderText"},
                                      {QPalette::Button, "button"},
                                      {QPalette::ButtonText, "buttonText"},
                                      {QPalette::BrightText, "brightText"},
                                      {QPalette::Light, "light"},
                                      {QPalette::Midlight, "midlight"},
                                      {QPalette::Mid, "mid"},
                                      {QPalette::Dark, "dark"},
                                      {QPalette::Shadow, "shadow"},
                                      {QPalette::Highlight, "highlight"},
                                      {QPalette::HighlightedText, "highlightedText"},
                                      {QPalette::Link, "link"},
                                      {QPalette::LinkVisited, "linkVisited"},
                                      {QPalette::ToolTipBase, "toolTipBase"},
                                      {QPalette::ToolTipText, "toolTipText"}}};

struct Group
{
    QPalette::ColorGroup group;
    const char* name;
};

constexpr std::array<Group, 3> groups{
    {{QPalette::Active, "active"}, {QPalette::Inactive, "inactive"}, {QPalette::Disabled, "disabled"}}};

QObject* colorGroup(const QObject& palette, const Group& group)
{
    return palette.property(group.name).value<QObject*>();
}

// The colour of a field's hint in `group`. Qt's KDE theme names none, and a
// widgets application such as this one then takes black at half strength,
// which vanishes in Breeze Dark's fields; where the hint would not show, it
// is the text at half strength, which a Qt Quick application alone takes.
QColor hintColor(const QPalette& palette, QPalette::ColorGroup group)
{
    const QColor field = palette.color(group, QPalette::Base);
    const QColor hint = palette.color(group, QPalette::PlaceholderText);
    if (Contrast::ratio(Contrast::over(hint, field), field) >= Contrast::distinct)
        return hint;
    QColor text = palette.color(group, QPalette::Text);
    text.setAlphaF(0.5F);
    return text;
}

// A Qt Quick palette of `palette`'s colours, made in `engine`.
std::unique_ptr<QObject> quickPalette(QQmlEngine& engine, const QPalette& palette)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nPalette {}", QUrl(u"qrc:/qt/qml/Quillmarsh/Common/ApplicationPalette.qml"_s));
    std::unique_ptr<QObject> quick(component.create());
    if (!quick) {
        qWarning("The application's palette cannot be handed to the windows: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    for (const Group& group : groups) {
        QObject* colors = colorGroup(*quick, group);
        for (const Role& role : roles)
            colors->setProperty(role.name, palette.color(group.group, role.role));
        colors->setProperty("placeholderText", hintColor(palette, group.group));
    }
    return quick;
}

void announceWindow(QQuickItem& item)
{
    QMetaObject::invokeMethod(&item, "windowChanged", Q_ARG(QQuickWindow*, item.window()));
    for (QQuickItem* child : item.childItems())
        announceWindow(*child);
}

// Qt Quick 6.4 hands a window's new palette to its open popups but not on to
// what they hold: an alert open when the desktop turned dark kept its light
// buttons. What an item shows takes its palette anew when it hears of its
// window, as a popup's items do each time it opens; the items of the open
// popups hear of it now.
void refreshOpenPopups(QQuickWindow& window)
{
    QQuickItem* root = window.contentItem();
    while (root->parentItem())
        root = root->parentItem();
    for (QQuickItem* layer : root->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* popup : layer->childItems())
            announceWindow(*popup);
    }
}

// `window` and what it shows, its open popups included, take the
// application's palette. A window that the QML engine did not make has no
// palette of its own and is left alone.
void apply(QQuickWindow& window)
{
    QQmlEngine* engine = qmlEngine(&window);
    if (!engine || !window.property("palette").isValid())
        return;
    // Written even when the window's palette has these colours already: a
    // plain window reports the application's palette before one is set, but
    // the controls made before that take the style's own; setting it hands
    // it to them.
    const std::unique_ptr<QObject> handed = quickPalette(*engine, QGuiApplication::palette());
    // One palette written whole: a change of each colour on its own would
    // go through every item of the window sixty times.
    if (!handed || !window.setProperty("palette", QVariant::fromValue(handed.get())))
        return;
    refreshOpenPopups(window);
}

} // namespace

WindowPalettes::WindowPalettes(QObject* parent)
    : QObject(parent)
{
}

void WindowPalettes::install()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || application->findChild<WindowPalettes*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new WindowPalettes(application));
}

bool WindowPalettes::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            apply(*window);
    } else if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        for (QWindow* each : QGuiApplication::allWindows()) {
            if (auto* window = qobject_cast<QQuickWindow*>(each))
                apply(*window);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm
