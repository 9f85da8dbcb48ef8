#include "ui/common/UiSetup.h"

#include <QIcon>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace qm {

void setUpUserInterface()
{
    QQuickStyle::setStyle(u"Fusion"_s);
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

void prepareEngine(QQmlEngine& engine)
{
    engine.addImportPath(u"qrc:/qt/qml"_s);
}

QUrl mainWindowUrl()
{
    return QUrl(u"qrc:/qt/qml/Quillmarsh/Shell/Main.qml"_s);
}

} // namespace qm
