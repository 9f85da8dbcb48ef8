#include "platform/FileDialogService.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWindow>

namespace qm {

FileDialogService::FileDialogService(bool nativeDialogs)
    : m_nativeDialogs(nativeDialogs)
{
}

FileDialogService::~FileDialogService()
{
    for (const QPointer<QFileDialog>& dialog : m_open)
        delete dialog.data();
}

QString FileDialogService::defaultFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QFileDialog* FileDialogService::makeDialog(const Request& request) const
{
    auto* dialog = new QFileDialog(nullptr, request.title, request.folder.isEmpty() ? defaultFolder() : request.folder);
    const bool saving = request.kind == Kind::save;
    dialog->setOption(QFileDialog::DontUseNativeDialog, !m_nativeDialogs);
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    dialog->setDefaultSuffix(request.defaultSuffix);
    if (saving && !request.fileName.isEmpty())
        dialog->selectFile(request.fileName);
    return dialog;
}

void FileDialogService::open(const Request& request, QWindow* over, const QObject* receiver, Chosen chosen)
{
    std::erase_if(m_open, [](const QPointer<QFileDialog>& dialog) { return dialog.isNull(); });
    QFileDialog* dialog = makeDialog(request);
    m_open.emplace_back(dialog);
    // Once the dialog has gone, so that what the answer starts (a write, an
    // alert) meets the window it was opened over free again.
    QObject::connect(dialog, &QDialog::accepted, receiver, [dialog, chosen = std::move(chosen)] {
        const QString path = dialog->selectedFiles().value(0);
        if (!path.isEmpty())
            chosen(path);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    if (over) {
        dialog->createWinId();
        dialog->windowHandle()->setTransientParent(over);
    }
    // Window-modal: the window it was opened over (and the ones that window
    // belongs to) take no input meanwhile; the desktop's own dialog is told
    // the same through the transient parent.
    dialog->open();
}

} // namespace qm
