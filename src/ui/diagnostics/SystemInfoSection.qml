import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Diagnostics

// The five facts about the machine and the program; while the first load
// runs, a loading line; a later load keeps the rows in view.
DiagnosticsGroup {
    id: section

    required property DiagnosticsViewModel model

    title: qsTr("System Information")
    symbolName: "info.circle"

    ColumnLayout {
        Layout.fillWidth: true
        visible: section.model.hasSystemInfo
        spacing: 6

        Repeater {
            model: section.model.infoRows

            InfoRow {
                required property var modelData
                Layout.fillWidth: true
                label: modelData.label
                value: modelData.value
            }
        }
    }
    RowLayout {
        objectName: "systemInfoLoading"
        visible: !section.model.hasSystemInfo && section.model.isLoadingSystemInfo
        spacing: 6

        Spinner {
            size: Theme.caption.pixelSize + 6
            running: parent.visible
            Accessible.name: loadingText.text
        }
        Label {
            id: loadingText
            text: qsTr("Loading system information...")
            font: Theme.caption
            color: Theme.secondaryText
        }
    }
}
