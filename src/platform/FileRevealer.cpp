#include "platform/FileRevealer.h"

#include "core/AppLogger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// A file manager that has to start first may take a moment to answer.
constexpr int fileManagerTimeoutMs = 10'000;

void openContainingFolder(const FolderOpener& openFolder, const QString& path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (!openFolder(folder))
        AppLogger::general().error(u"Could not open the folder %1"_s, folder.toLocalFile());
}

} // namespace

FileRevealer fileManagerRevealer(const QDBusConnection& bus, FolderOpener openFolder)
{
    return [bus, openFolder = std::move(openFolder)](const QString& path) {
        if (!bus.isConnected()) {
            openContainingFolder(openFolder, path);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
                                                           u"/org/freedesktop/FileManager1"_s,
                                                           u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
        // Encoded, so that a space or a non-ASCII letter reaches the file manager intact.
        call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())} << QString();
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [openFolder, path](QDBusPendingCallWatcher* finished) {
            if (finished->isError())
                openContainingFolder(openFolder, path);
            finished->deleteLater();
        });
    };
}

FileRevealer systemFileRevealer()
{
    return fileManagerRevealer(QDBusConnection::sessionBus(), &QDesktopServices::openUrl);
}

} // namespace qm
