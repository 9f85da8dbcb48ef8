import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell

// The main window once unlocked and loaded: the sidebar beside the banner of
// interrupted operations and the four tabs.
Item {
    id: shell

    readonly property string windowTitle: model.windowTitle

    MainWindowModel {
        id: model
    }

    Shortcut {
        sequence: ScreenShortcuts.search
        onActivated: model.requestSearch()
    }

    ToolBar {
        id: toolBar
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }

        RowLayout {
            anchors.fill: parent
            ToolButton {
                display: AbstractButton.IconOnly
                icon.name: Icons.name("sidebar.left")
                text: model.sidebarCollapsed ? qsTr("Show Sidebar") : qsTr("Hide Sidebar")
                checkable: true
                checked: !model.sidebarCollapsed
                Accessible.name: text
                ToolTip.text: text
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onToggled: model.sidebarCollapsed = !checked
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }

    SplitView {
        anchors {
            left: parent.left
            right: parent.right
            top: toolBar.bottom
            bottom: parent.bottom
        }
        orientation: Qt.Horizontal

        Rectangle {
            id: sidebar
            visible: !model.sidebarCollapsed
            SplitView.preferredWidth: 240
            SplitView.minimumWidth: 180
            color: Theme.windowBackground

            Label {
                anchors {
                    left: parent.left
                    right: parent.right
                    top: parent.top
                    margins: 16
                }
                text: qsTr("Mail")
                font: Theme.subheadline
                color: Theme.secondaryText
            }
        }

        ColumnLayout {
            SplitView.fillWidth: true
            spacing: 0

            InterruptedOperationBanner {
                Layout.fillWidth: true
                visible: model.pendingCount > 0
                model: model
            }
            TabBar {
                id: tabs
                Layout.fillWidth: true
                currentIndex: model.activeTab
                onCurrentIndexChanged: model.activeTab = currentIndex

                MainTabButton {
                    text: qsTr("Emails")
                    symbolName: "envelope"
                }
                MainTabButton {
                    text: qsTr("Tasks")
                    symbolName: "checklist"
                    badge: model.tasksBadge
                }
                MainTabButton {
                    text: qsTr("Newsletters")
                    symbolName: "newspaper"
                    badge: model.newslettersBadge
                }
                MainTabButton {
                    text: qsTr("History")
                    symbolName: "clock.arrow.circlepath"
                }
            }
            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: tabs.currentIndex

                EmailsTab {
                    content: model.emailsContent
                }
                EmptyState {
                    symbolName: "checkmark.circle"
                    title: qsTr("No tasks yet")
                    message: qsTr("Tasks will appear here when AI detects actionable emails or you create them manually.")
                }
                EmptyState {
                    symbolName: "newspaper"
                    title: qsTr("No Newsletters")
                    message: qsTr("Newsletters will appear here once emails are categorized.")
                }
                EmptyState {
                    symbolName: "clock.arrow.circlepath"
                    title: qsTr("No Operations")
                    message: qsTr("Bulk operations like archive, delete, and mark read will appear here.")
                }
            }
        }
    }
}
