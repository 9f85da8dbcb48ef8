import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell
import Quillmarsh.State

// The emails tab: the loading screen while the store loads, the list pane
// (the status strip above the list) once there is mail, else what to do next.
Item {
    id: tab

    property int content: MainWindowModel.NoAccounts

    LoadingScreen {
        anchors.fill: parent
        visible: tab.content === MainWindowModel.Loading
    }
    EmptyState {
        anchors.fill: parent
        visible: tab.content === MainWindowModel.NoAccounts
        symbolName: "envelope"
        title: qsTr("Welcome to Quillmarsh")
        message: qsTr("Add an account to get started")
    }
    EmptyState {
        anchors.fill: parent
        visible: tab.content === MainWindowModel.NeedsSync
        symbolName: "tray.fill"
        title: qsTr("No Emails")
        message: qsTr("Click Sync to fetch and categorize emails")
    }
    ColumnLayout {
        anchors.fill: parent
        visible: tab.content === MainWindowModel.List
        spacing: 0

        StatusBar {
            Layout.fillWidth: true
            isProcessing: EmailProcessor.isProcessing
            progress: EmailProcessor.progress
            message: EmailProcessor.statusMessage
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
