import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Backups

// The top of the backups tab: its title, the automatic-backups switch with
// the last and next backup and the space taken, Backup Now, and the choice
// of list or calendar.
ColumnLayout {
    id: header

    required property BackupSettingsModel model

    spacing: 8

    Symbol {
        Layout.alignment: Qt.AlignHCenter
        symbolName: "clock.arrow.circlepath"
        pointSize: 40 * Theme.textScale
        tint: Theme.blue
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Backups")
        font.pixelSize: Theme.title2.pixelSize
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Manage your backup history")
        font: Theme.caption
        color: Theme.secondaryText
    }
    Frame {
        Layout.fillWidth: true
        // The style's 9 pixels at every text size held Backup Now tight
        // against the edge at the larger ones.
        padding: Math.round(12 * Theme.spacingScale)

        ColumnLayout {
            anchors {
                left: parent.left
                right: parent.right
            }
            spacing: 12

            ScaledSwitch {
                Layout.fillWidth: true
                text: qsTr("Enable automatic backups")
                font: Theme.body
                checked: header.model.automaticBackupsEnabled
                Accessible.name: text
                onToggled: header.model.automaticBackupsEnabled = checked
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Label {
                        Layout.fillWidth: true
                        text: header.model.lastBackupText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: header.model.nextBackupText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: header.model.storageText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                }
                InsetButton {
                    id: backupNow
                    text: qsTr("Backup Now")
                    highlighted: true
                    enabled: !header.model.isBackingUp
                    contentItem: PrimaryButtonLabel {
                        text: backupNow.text
                        loading: header.model.isBackingUp
                        font: backupNow.font
                    }
                    onClicked: header.model.performManualBackup()
                }
            }
        }
    }
    ChoiceBar {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 4

        // Exclusive: a click on the chosen view keeps it chosen.
        ButtonGroup {
            id: viewModes
        }
        Repeater {
            model: [
                { title: qsTr("List"), symbol: "list.bullet", mode: BackupSettingsModel.List },
                { title: qsTr("Calendar"), symbol: "calendar", mode: BackupSettingsModel.Calendar }
            ]
            delegate: ChoiceButton {
                required property var modelData
                objectName: "viewMode" + modelData.title
                Layout.preferredWidth: Math.max(100, implicitWidth)
                text: modelData.title
                symbolName: modelData.symbol
                checked: header.model.viewMode === modelData.mode
                ButtonGroup.group: viewModes
                Accessible.role: Accessible.RadioButton
                onClicked: header.model.viewMode = modelData.mode
            }
        }
    }
}
