#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QFileDialog;
class QObject;
class QWindow;

namespace qm {

// Asks the user for a file to save to or to open, in a dialog that is a
// window of its own: Qt's file dialog, which becomes the desktop's own where
// the platform theme offers one. It opens on a folder with the offered name
// filled in, asks before a chosen file is replaced, and is modal to the
// window it was opened over alone. Opening returns at once; the answer comes
// later through a callback. Needs a QApplication. Main thread.
class FileDialogService
{
public:
    enum class Kind { save, open };

    struct Request
    {
        Kind kind = Kind::save;
        QString title;
        // Empty: the user's documents folder, or the home folder without one.
        QString folder;
        // The name a save offers.
        QString fileName;
        // Empty: every file.
        QStringList nameFilters;
        // Added to a saved name that has no suffix of its own.
        QString defaultSuffix;
    };

    // The path the user accepted.
    using Chosen = std::function<void(const QString& path)>;

    // `nativeDialogs` false: always Qt's own dialog, which tests can drive
    // whatever desktop they run on.
    explicit FileDialogService(bool nativeDialogs = true);
    // Closes the dialogs still open; they answer nothing.
    ~FileDialogService();

    FileDialogService(const FileDialogService&) = delete;
    FileDialogService& operator=(const FileDialogService&) = delete;

    // Shows the dialog over `over` (none: over no window). `chosen` is called
    // once if the user accepts a file while `receiver` still lives; a cancel
    // calls nothing.
    void open(const Request& request, QWindow* over, const QObject* receiver, Chosen chosen);

    [[nodiscard]] static QString defaultFolder();

private:
    [[nodiscard]] QFileDialog* makeDialog(const Request& request) const;

    const bool m_nativeDialogs;
    std::vector<QPointer<QFileDialog>> m_open;
};

} // namespace qm
