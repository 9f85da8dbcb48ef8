#include "ui/common/UiSetup.h"

#include "ui/common/SlicedIncubation.h"
#include "ui/common/WindowPalettes.h"

#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace qm {

void setUpUserInterface()
{
    // Most bindings are compiled ahead of time; the engine compiles the rest
    // to machine code at run time once they have run three times, which the
    // first few cards do for every one of them. Each compile changes page
    // protections, which costs every thread a flush, and together they held
    // up the first screenful of cards by several milliseconds. Those bindings
    // stay interpreted; the ones compiled ahead of time run as before. A
    // threshold the user set stands.
    if (!qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD"))
        qputenv("QV4_JIT_CALL_THRESHOLD", QByteArray::number(std::numeric_limits<int>::max()));
    QQuickStyle::setStyle(u"Fusion"_s);
    WindowPalettes::install();
    // Platforms without a desktop theme (offscreen, a bare X server) look in
    // the resources only.
    QStringList searchPaths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, u"icons"_s, QStandardPaths::LocateDirectory)) {
        if (!searchPaths.contains(folder))
            searchPaths.append(folder);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    if (QIcon::themeName().isEmpty() || !QIcon::hasThemeIcon(u"mail-message"_s)) {
        QIcon::setFallbackThemeName(u"breeze"_s);
        QIcon::setThemeName(u"breeze"_s);
    }
}

namespace {

// Every `ToolTip.text` is shown by one tooltip per engine, whose text the
// style renders as rich text: a sender's name or a category's description in
// a tooltip would render its markup and load its images.
void makeSharedToolTipPlain(QQmlEngine& engine)
{
    QQmlComponent probe(&engine);
    probe.setData("import QtQuick\nimport QtQuick.Controls\nItem { readonly property ToolTip tip: ToolTip.toolTip }",
                  QUrl(u"qrc:/qt/qml/Quillmarsh/SharedToolTip.qml"_s));
    const std::unique_ptr<QObject> item(probe.create());
    QObject* tip = item ? item->property("tip").value<QObject*>() : nullptr;
    QObject* text = tip ? tip->property("contentItem").value<QObject*>() : nullptr;
    if (!text || !text->setProperty("textFormat", int(Qt::PlainText)))
        qWarning("The shared tooltip cannot be made plain text: %s", qPrintable(probe.errorString()));
}

} // namespace

void prepareEngine(QQmlEngine& engine)
{
    engine.addImportPath(u"qrc:/qt/qml"_s);
    makeSharedToolTipPlain(engine);
    engine.setIncubationController(new SlicedIncubation(&engine));
}

QUrl mainWindowUrl()
{
    return QUrl(u"qrc:/qt/qml/Quillmarsh/Shell/Main.qml"_s);
}

} // namespace qm
