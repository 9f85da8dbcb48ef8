/*
 * Finds out whether the QML modules behind the file dialogs can be imported, by compiling a tiny
 * component that imports them. create() does this once for the singleton, and the answer stays
 * fixed in m_available.
 */
#include "ui/common/FileDialogSupport.h"

#include "core/AppLogger.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace qm {

FileDialogSupport::FileDialogSupport(bool available, QObject* parent)
    : QObject(parent)
    , m_available(available)
{
}

FileDialogSupport* FileDialogSupport::create(QQmlEngine* engine, QJSEngine*)
{
    // What Qt Quick's own file dialog imports beyond the controls.
    return new FileDialogSupport(
        canImport(*engine, {u"QtQuick.Dialogs"_s, u"QtQuick.Dialogs.quickimpl"_s, u"Qt.labs.folderlistmodel"_s}));
}

bool FileDialogSupport::canImport(QQmlEngine& engine, const QStringList& modules)
{
    QString source = u"import QtQml\n"_s;
    for (const QString& module : modules)
        source += u"import "_s + module + u'\n';
    // A QML document needs a root object; this one is compiled but never created.
    source += u"QtObject {}\n"_s;
    QQmlComponent probe(&engine);
    probe.setData(source.toUtf8(), QUrl());
    if (probe.isReady())
        return true;
    // The error text names the import that failed.
    AppLogger::ui().error(u"File dialogs cannot open: %1"_s, probe.errorString().trimmed());
    return false;
}

} // namespace qm
