import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Backups

// The selected backup's facts and what can be done with it.
ScrollView {
    id: panel

    required property BackupSettingsModel model

    signal exportRequested(string backupId)

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    ColumnLayout {
        width: panel.availableWidth
        spacing: 16

        GroupBox {
            Layout.fillWidth: true
            Layout.margins: 12
            label: RowLayout {
                x: parent.leftPadding
                spacing: 6
                Symbol {
                    symbolName: "info.circle"
                    pointSize: Theme.body.pixelSize
                    tint: Theme.secondaryText
                }
                Label {
                    text: qsTr("Selected Backup")
                    font: Theme.body
                    Accessible.role: Accessible.Heading
                }
            }

            ColumnLayout {
                anchors {
                    left: parent.left
                    right: parent.right
                }
                spacing: 6

                Repeater {
                    model: panel.model.details
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            text: modelData.label + ":"
                            font: Theme.caption
                            color: Theme.secondaryText
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Label {
                            text: modelData.value
                            font.pixelSize: Theme.caption.pixelSize
                            font.weight: Font.Medium
                            Accessible.name: modelData.label + " " + modelData.value
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 12

            Button {
                text: qsTr("Export")
                icon.name: Icons.name("square.and.arrow.up")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                Accessible.name: text
                ToolTip.text: qsTr("Export backup file to external location")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: panel.exportRequested(panel.model.selectedBackupId)
            }
            Button {
                id: restoreButton
                text: qsTr("Restore")
                icon.name: Icons.name("arrow.uturn.backward")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                enabled: !panel.model.isRestoring
                Accessible.name: text
                ToolTip.text: qsTr("Restore data from this backup")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: panel.model.requestRestore(panel.model.selectedBackupId)
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                text: qsTr("Delete")
                icon.name: Icons.name("trash")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                icon.color: Theme.red
                palette.buttonText: Theme.red
                Accessible.name: text
                onClicked: panel.model.requestDelete(panel.model.selectedBackupId)
            }
        }
    }
}
