import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Diagnostics

// The diagnostics tab: the detailed-logging switch, facts about the machine
// and the program, and a diagnostics file of the last hour's log written to
// the Downloads folder.
Item {
    id: page

    readonly property DiagnosticsViewModel model: diagnosticsModel
    // Each time the tab comes on screen, also when the window opens on it.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    onOnScreenChanged: {
        if (onScreen)
            diagnosticsModel.shown();
    }

    DiagnosticsViewModel {
        id: diagnosticsModel
    }

    ScrollView {
        id: pageScroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

        ColumnLayout {
            x: 20
            width: pageScroll.availableWidth - 40
            spacing: 20

            Item {
                implicitHeight: 0
            }
            LoggingSection {
                Layout.fillWidth: true
                model: diagnosticsModel
            }
            SystemInfoSection {
                Layout.fillWidth: true
                model: diagnosticsModel
            }
            ExtractLogsSection {
                Layout.fillWidth: true
                model: diagnosticsModel
            }
            Item {
                implicitHeight: 0
            }
        }
    }

    AlertDialog {
        objectName: "logsExportedAlert"
        readonly property bool wanted: diagnosticsModel.showSuccess
        onWantedChanged: wanted ? open() : close()
        title: qsTr("Logs Exported")
        message: diagnosticsModel.successMessage
        actionText: qsTr("Show in Folder")
        cancelText: qsTr("OK")
        onAction: {
            diagnosticsModel.revealExportedFile();
            diagnosticsModel.dismissSuccess();
        }
        onCancelled: diagnosticsModel.dismissSuccess()
    }
    AlertDialog {
        objectName: "exportFailedAlert"
        readonly property bool wanted: diagnosticsModel.showError
        onWantedChanged: wanted ? open() : close()
        title: qsTr("Export Failed")
        message: diagnosticsModel.errorMessage
        onAction: diagnosticsModel.dismissError()
    }
}
