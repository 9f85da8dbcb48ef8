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

                // A fixed number of lines whose texts change in place.
                Repeater {
                    model: 5
                    delegate: RowLayout {
                        required property int index
                        readonly property var line: panel.model.details[index]
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            Layout.alignment: Qt.AlignTop
                            text: line.label + ":"
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: Theme.secondaryText
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.WordWrap
                            text: line.value
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption.pixelSize
                            font.weight: Font.Medium
                            Accessible.name: line.label + " " + line.value
                        }
                    }
                }
            }
        }
        // One line while the three buttons fit, else Delete goes below.
        GridLayout {
            id: actions

            readonly property real oneLineWidth: exportButton.implicitWidth + restoreButton.implicitWidth
                                                 + deleteButton.implicitWidth + 3 * columnSpacing

            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            // Of the room the panel gives, not of the grid, which shrinks to its columns.
            columns: oneLineWidth <= panel.availableWidth - 24 ? 4 : 2
            columnSpacing: 12
            rowSpacing: 8

            Button {
                id: exportButton
                text: qsTr("Export")
                icon.source: Icons.source("square.and.arrow.up")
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
                icon.source: Icons.source("arrow.uturn.backward")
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
                visible: actions.columns === 4
                Layout.fillWidth: true
            }
            PlainButton {
                id: deleteButton
                text: qsTr("Delete")
                icon.source: Icons.source("trash")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                destructive: true
                Accessible.name: text
                onClicked: panel.model.requestDelete(panel.model.selectedBackupId)
            }
        }
    }
}
