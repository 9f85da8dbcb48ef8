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
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

        ColumnLayout {
            width: pageScroll.availableWidth
            height: Math.max(pageScroll.availableHeight, implicitHeight)
            spacing: 0

            BackupsHeader {
                Layout.fillWidth: true
                Layout.margins: 12
                model: backupsModel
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
