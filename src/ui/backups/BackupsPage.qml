import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Backups

// The backups tab: automatic backups on or off, a backup now, the last and
// next backup and the space taken; the backups as a list or a calendar, and
// the selected one's facts with Export, Restore and Delete.
Item {
    id: page

    readonly property BackupSettingsModel model: backupsModel
    // Each time the tab comes on screen, also when the window opens on it.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    onOnScreenChanged: {
        if (onScreen)
            backupsModel.shown();
    }

    BackupSettingsModel {
        id: backupsModel
    }

    // A short window scrolls the whole tab, so that the backups keep room.
    ScrollView {
        id: pageScroll
        anchors.fill: parent
        contentWidth: availableWidth
        // In view whenever there is more to see.
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    ColumnLayout {
        width: pageScroll.availableWidth
        height: Math.max(pageScroll.availableHeight, implicitHeight)
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 12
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

                ColumnLayout {
                    anchors {
                        left: parent.left
                        right: parent.right
                    }
                    spacing: 12

                    Switch {
                        Layout.fillWidth: true
                        text: qsTr("Enable automatic backups")
                        font: Theme.body
                        checked: backupsModel.automaticBackupsEnabled
                        Accessible.name: text
                        onToggled: backupsModel.automaticBackupsEnabled = checked
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4

                            Label {
                                Layout.fillWidth: true
                                text: backupsModel.lastBackupText
                                font: Theme.caption
                                color: Theme.secondaryText
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: backupsModel.nextBackupText
                                font: Theme.caption
                                color: Theme.secondaryText
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: backupsModel.storageText
                                font: Theme.caption
                                color: Theme.secondaryText
                                elide: Text.ElideRight
                            }
                        }
                        Button {
                            id: backupNow
                            text: qsTr("Backup Now")
                            highlighted: true
                            enabled: !backupsModel.isBackingUp
                            Accessible.name: text
                            contentItem: PrimaryButtonLabel {
                                text: backupNow.text
                                loading: backupsModel.isBackingUp
                                font: backupNow.font
                            }
                            onClicked: backupsModel.performManualBackup()
                        }
                    }
                }
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                spacing: 0

                Repeater {
                    model: [
                        { title: qsTr("List"), symbol: "list.bullet", mode: BackupSettingsModel.List },
                        { title: qsTr("Calendar"), symbol: "calendar", mode: BackupSettingsModel.Calendar }
                    ]
                    delegate: Button {
                        required property var modelData
                        width: Math.max(100, implicitWidth)
                        text: modelData.title
                        icon.name: Icons.name(modelData.symbol)
                        icon.width: Theme.body.pixelSize
                        icon.height: Theme.body.pixelSize
                        checkable: true
                        checked: backupsModel.viewMode === modelData.mode
                        Accessible.name: text
                        Accessible.role: Accessible.RadioButton
                        onClicked: backupsModel.viewMode = modelData.mode
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 300 * Theme.textScale

            EmptyState {
                anchors.fill: parent
                visible: !backupsModel.hasBackups
                symbolName: "tray"
                title: qsTr("No Backups Yet")
                message: qsTr("Automatic backups will appear here")
            }
            SplitView {
                anchors.fill: parent
                visible: backupsModel.hasBackups
                orientation: Qt.Horizontal

                Item {
                    SplitView.minimumWidth: 250
                    SplitView.preferredWidth: Math.max(250, page.width * 0.42)

                    ListView {
                        id: list
                        objectName: "backupList"
                        anchors.fill: parent
                        visible: backupsModel.viewMode === BackupSettingsModel.List
                        clip: true
                        model: backupsModel.backups
                        boundsBehavior: Flickable.StopAtBounds
                        Accessible.role: Accessible.List
                        Accessible.name: qsTr("Backups")
                        ScrollBar.vertical: ScrollBar {}

                        delegate: BackupListRow {
                            width: ListView.view.width
                            onClicked: backupsModel.selectedBackupId = backupId
                            onExportRequested: id => dialogs.exportBackup(id)
                            onRestoreRequested: id => backupsModel.requestRestore(id)
                            onDeleteRequested: id => backupsModel.requestDelete(id)
                        }
                    }
                    ScrollView {
                        id: calendarScroll
                        anchors.fill: parent
                        visible: backupsModel.viewMode === BackupSettingsModel.Calendar
                        contentWidth: availableWidth
                        ScrollBar.vertical.policy: ScrollBar.AsNeeded

                        BackupCalendar {
                            x: 12
                            y: 12
                            width: calendarScroll.availableWidth - 24
                            model: backupsModel.calendar
                        }
                    }
                }
                Item {
                    SplitView.fillWidth: true
                    SplitView.minimumWidth: backupsModel.hasSelection ? 300 : 0

                    Label {
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 24)
                        visible: !backupsModel.hasSelection
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("Select a backup to view details")
                        font: Theme.body
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                    }
                    BackupDetailPanel {
                        anchors.fill: parent
                        visible: backupsModel.hasSelection
                        model: backupsModel
                        onExportRequested: id => dialogs.exportBackup(id)
                    }
                }
            }
        }
    }

    }

    BackupsDialogs {
        id: dialogs
        anchors.fill: parent
        model: backupsModel
    }
}
