import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Backups

// The backups tab's confirmations, notices, save dialog and the busy cover
// of a running restore, each shown while the model asks for it.
Item {
    id: dialogs

    required property BackupSettingsModel model

    // Asks where to save a copy of the backup, offering its own file name.
    function exportBackup(backupId) {
        dialogs.model.chooseExportDestination(backupId, dialogs.Window.window);
    }

    AlertDialog {
        id: deleteAlert
        objectName: "deleteConfirmation"
        readonly property bool wanted: dialogs.model.showingDeleteConfirmation
        onWantedChanged: wanted ? open() : close()
        title: qsTr("Delete Backup?")
        message: dialogs.model.deleteMessage
        actionText: qsTr("Delete")
        cancelText: qsTr("Cancel")
        destructive: true
        onAction: dialogs.model.confirmDelete()
        onCancelled: dialogs.model.cancelDelete()
    }
    AlertDialog {
        id: restoreAlert
        objectName: "restoreConfirmation"
        readonly property bool wanted: dialogs.model.showingRestoreConfirmation
        onWantedChanged: wanted ? open() : close()
        title: qsTr("Restore from Backup?")
        message: dialogs.model.restoreMessage
        actionText: qsTr("Restore")
        cancelText: qsTr("Cancel")
        destructive: true
        onAction: dialogs.model.confirmRestore()
        onCancelled: dialogs.model.cancelRestore()
    }
    AlertDialog {
        objectName: "errorAlert"
        readonly property bool wanted: dialogs.model.errorMessage !== ""
        onWantedChanged: wanted ? open() : close()
        title: qsTr("Error")
        message: dialogs.model.errorMessage
        onAction: dialogs.model.dismissError()
    }
    AlertDialog {
        objectName: "successAlert"
        readonly property bool wanted: dialogs.model.successMessage !== "" && dialogs.model.errorMessage === ""
        onWantedChanged: wanted ? open() : close()
        title: qsTr("Success")
        message: dialogs.model.successMessage
        onAction: dialogs.model.dismissSuccess()
    }

    // Nothing else may be done while the store is being replaced.
    Popup {
        objectName: "restoreOverlay"
        readonly property bool wanted: dialogs.model.isRestoring
        onWantedChanged: wanted ? open() : close()
        anchors.centerIn: Overlay.overlay
        modal: true
        Overlay.modal: ModalDim {}
        closePolicy: Popup.NoAutoClose
        padding: 24

        contentItem: ColumnLayout {
            spacing: 16
            Accessible.role: Accessible.AlertMessage
            Accessible.name: dialogs.model.restoringText

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: dialogs.model.isRestoring
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 320
                horizontalAlignment: Text.AlignHCenter
                text: dialogs.model.restoringText
                textFormat: Text.PlainText
                font: Theme.body
                wrapMode: Text.WordWrap
            }
        }
    }
}
