#include "platform/SchemeHandlerRegistration.h"

#include "core/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Marks the entry a build folder writes, so that the installed program knows
// it may remove it and a build folder never overwrites an entry not its own.
constexpr auto buildFolderMark = "X-Quillmarsh-Build-Folder=true";
constexpr auto schemeMimeType = u"x-scheme-handler/";

enum class Written { unchanged, changed, failed };

QString userDataPath(const QString& relativePath)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + relativePath;
}

QString userEntryPath()
{
    return userDataPath(u"applications/"_s + QString::fromUtf16(SchemeHandlerRegistration::desktopFileName));
}

// The icon the user entry names, where the desktop looks for it by name.
QString userIconPath()
{
    return userDataPath(u"icons/hicolor/scalable/apps/quillmarsh.svg"_s);
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool isBuildFolderEntry(const std::optional<QByteArray>& entry)
{
    return entry && entry->split('\n').contains(buildFolderMark);
}

// The schemes of the entry's MimeType key in its [Desktop Entry] group.
QStringList listedSchemes(const QByteArray& entry)
{
    QStringList schemes;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : entry.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'['))
            inMainGroup = line == u"[Desktop Entry]"_s;
        if (!inMainGroup || line.section(u'=', 0, 0).trimmed() != u"MimeType"_s)
            continue;
        for (const QString& type : line.section(u'=', 1).split(u';', Qt::SkipEmptyParts)) {
            if (type.startsWith(schemeMimeType))
                schemes.append(type.mid(QStringView(schemeMimeType).size()));
        }
    }
    return schemes;
}

// Whether the entry at `path` lists every scheme; logs those it lacks.
bool listsSchemes(const QString& path, const QStringList& schemes)
{
    const QStringList listed = listedSchemes(readFile(path).value_or(QByteArray()));
    bool complete = true;
    for (const QString& scheme : schemes) {
        if (listed.contains(scheme))
            continue;
        AppLogger::general().error(
            QStringLiteral("The desktop entry %1 does not list the callback scheme %2: a sign-in cannot return"),
            pub(path), pub(scheme));
        complete = false;
    }
    return complete;
}

Written writeIfDifferent(const QString& path, const QByteArray& content)
{
    if (readFile(path) == content)
        return Written::unchanged;
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly)
        || file.write(content) != content.size() || !file.commit()) {
        AppLogger::general().error(QStringLiteral("Could not write %1: %2"), pub(path), pub(file.errorString()));
        return Written::failed;
    }
    return Written::changed;
}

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

SchemeHandlerRegistration::SchemeHandlerRegistration(QString entryTemplate, QByteArray icon)
    : m_entryTemplate(std::move(entryTemplate))
    , m_icon(std::move(icon))
{
}

QString SchemeHandlerRegistration::desktopEntry(const QString& executable, const QStringList& schemes) const
{
    QString mimeTypes;
    for (const QString& scheme : schemes)
        mimeTypes += QString::fromUtf16(schemeMimeType) + scheme + u';';
    QString entry = m_entryTemplate;
    entry.replace(u"@QM_DESKTOP_EXEC@"_s, execArgument(executable)).replace(u"@QM_DESKTOP_MIME_TYPES@"_s, mimeTypes);
    if (!entry.endsWith(u'\n'))
        entry += u'\n';
    return entry + QLatin1StringView(buildFolderMark) + u'\n';
}

bool SchemeHandlerRegistration::ensureRegistered(const QString& executable, const QString& installedEntry,
                                                 const QStringList& schemes) const
{
    if (QFileInfo::exists(installedEntry))
        return useInstalledEntry(installedEntry, schemes);
    return writeUserEntry(executable, schemes);
}

bool SchemeHandlerRegistration::useInstalledEntry(const QString& installedEntry, const QStringList& schemes) const
{
    const QString userEntry = userEntryPath();
    const QString installed = QFileInfo(installedEntry).canonicalFilePath();
    if (QFileInfo(userEntry).canonicalFilePath() != installed && isBuildFolderEntry(readFile(userEntry))
        && QFile::remove(userEntry)) {
        // Its icon too, which would stand in for the installed one.
        QFile::remove(userIconPath());
        AppLogger::general().info(QStringLiteral("Removed the desktop entry a build folder wrote: %1"), pub(userEntry));
        runIfPresent(QStringLiteral("update-desktop-database"), {QFileInfo(userEntry).path()});
    }
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                 u"applications/"_s + QString::fromUtf16(desktopFileName));
    if (QFileInfo(found).canonicalFilePath() != installed) {
        AppLogger::general().error(QStringLiteral("The desktop reads %1 rather than the installed desktop entry %2 "
                                                  "(is its folder in XDG_DATA_DIRS?): a sign-in may not return"),
                                   pub(found), pub(installedEntry));
        return false;
    }
    return listsSchemes(installedEntry, schemes);
}

bool SchemeHandlerRegistration::writeUserEntry(const QString& executable, const QStringList& schemes) const
{
    const QString path = userEntryPath();
    if (QFileInfo::exists(path) && !isBuildFolderEntry(readFile(path))) {
        AppLogger::general().info(
            QStringLiteral("Leaving the desktop entry %1 in place: a build folder did not write it"), pub(path));
        return listsSchemes(path, schemes);
    }
    const Written icon = writeIfDifferent(userIconPath(), m_icon);
    const Written entry = writeIfDifferent(path, desktopEntry(executable, schemes).toUtf8());
    if (icon == Written::failed || entry == Written::failed)
        return false;
    if (entry == Written::unchanged)
        return true;
    const QString folder = QFileInfo(path).path();
    runIfPresent(QStringLiteral("update-desktop-database"), {folder});
    for (const QString& scheme : schemes) {
        runIfPresent(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QString::fromUtf16(desktopFileName),
                                                  QString::fromUtf16(schemeMimeType) + scheme});
    }
    AppLogger::general().info(QStringLiteral("Registered the desktop entry for the sign-in callback schemes"));
    return true;
}

} // namespace qm
