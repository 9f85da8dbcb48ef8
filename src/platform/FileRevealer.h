#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QDBusConnection;

namespace qm {

// Shows a file in the desktop's file manager; tests record the call.
using FileRevealer = std::function<void(const QString& path)>;
// Opens a folder in the desktop's file manager; false when nothing could.
using FolderOpener = std::function<bool(const QUrl& folder)>;

// Asks the file manager on `bus` to show the file selected
// (org.freedesktop.FileManager1.ShowItems); where no file manager answers,
// opens the folder that holds the file instead. Returns at once.
[[nodiscard]] FileRevealer fileManagerRevealer(const QDBusConnection& bus, FolderOpener openFolder);
// Over the session bus and the desktop's URL handler.
[[nodiscard]] FileRevealer systemFileRevealer();

} // namespace qm
