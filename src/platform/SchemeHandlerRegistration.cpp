#include "platform/SchemeHandlerRegistration.h"

#include "core/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace qm {

namespace {

// One argument of an Exec line: quoted, with the characters the desktop
// entry format reserves inside quotes escaped, and "%" doubled so it is no
// field code. Backslashes are then doubled again for the string value.
QString execArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
        if (c == u'%')
            quoted += u'%';
    }
    quoted = u'"' + quoted + u'"';
    return quoted.replace(u'\\', QStringLiteral("\\\\"));
}

void runIfPresent(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        AppLogger::general().info(QStringLiteral("%1 not found; the callback schemes may need it to reach the program"),
                                  pub(program));
        return;
    }
    QProcess::startDetached(path, arguments);
}

} // namespace

QString SchemeHandlerRegistration::desktopEntry(const QString& executable, const QStringList& schemes)
{
    QString mimeTypes;
    for (const QString& scheme : schemes)
        mimeTypes += QStringLiteral("x-scheme-handler/") + scheme + u';';
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillmarsh\n"
                          "Comment=Sort and triage your mail\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "Categories=Office;Email;\n"
                          "MimeType=%2\n")
        .arg(execArgument(executable), mimeTypes);
}

bool SchemeHandlerRegistration::ensureRegistered(const QString& executable, const QStringList& schemes)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    const QString path = folder + u'/' + QString::fromUtf16(desktopFileName);
    const QByteArray entry = desktopEntry(executable, schemes).toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == entry)
        return true;
    existing.close();

    QSaveFile file(path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size()
        || !file.commit()) {
        AppLogger::general().error(QStringLiteral("Could not write the desktop entry %1: %2"), pub(path),
                                   pub(file.errorString()));
        return false;
    }
    runIfPresent(QStringLiteral("update-desktop-database"), {folder});
    for (const QString& scheme : schemes) {
        runIfPresent(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QString::fromUtf16(desktopFileName),
                                                  QStringLiteral("x-scheme-handler/") + scheme});
    }
    AppLogger::general().info(QStringLiteral("Registered the desktop entry for the sign-in callback schemes"));
    return true;
}

} // namespace qm
