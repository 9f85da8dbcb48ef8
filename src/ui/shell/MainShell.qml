import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Emails
import Quillmarsh.Shell

// The main window once unlocked and loaded: the sidebar beside the banner of
// interrupted operations and the four tabs.
Item {
    id: shell

    readonly property string windowTitle: windowModel.windowTitle

    MainWindowModel {
        id: windowModel
    }

    // The File menu's search, whose key works on every tab.
    readonly property bool canSearch: windowModel.canSearch

    function requestSearch() {
        windowModel.requestSearch();
    }

    // Made afresh each time it opens, so a closed search leaves nothing
    // behind. The windows and tabs not shown at start are read from their
    // files when first wanted, which keeps their types out of the start-up.
    Loader {
        id: search

        readonly property bool wanted: windowModel.showingSearch

        onWantedChanged: {
            if (wanted)
                setSource("../Search/EmailSearchWindow.qml", {
                    transientParent: shell.Window.window,
                    visible: true
                });
            else
                source = "";
        }
    }
    Connections {
        target: search.item
        function onClosing() {
            Qt.callLater(() => windowModel.showingSearch = false);
        }
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        // As wide as the text size needs, within 29 % of the window: the
        // list and its toolbar need the rest more, and at the first window
        // size a larger text still leaves an address whole. It does not
        // follow the accounts' rows: a split view that laid its sides out
        // again as an account came in crashed now and then, on a loaded
        // machine, inside Qt Quick 6.4's layouts.
        Rectangle {
            id: sidebar
            visible: !windowModel.sidebarCollapsed
            SplitView.preferredWidth: Math.max(240, Math.min(Math.round(240 * Theme.textScale), Math.round(shell.width * 0.29)))
            SplitView.minimumWidth: 200
            color: Theme.windowBackground

            MailSidebar {
                anchors.fill: parent
            }
        }

        ColumnLayout {
            SplitView.fillWidth: true
            spacing: 0

            // Made while an operation waits, as most starts have none.
            Loader {
                Layout.fillWidth: true
                active: windowModel.pendingCount > 0
                visible: active
                sourceComponent: InterruptedOperationBanner {
                    model: windowModel
                }
            }
            // The sidebar's toggle, then a bar of tab buttons rather than a
            // TabBar, whose equal widths would cut a long title or its badge
            // at a large text size.
            RowLayout {
                id: tabs
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                Layout.topMargin: 2
                Layout.bottomMargin: 2
                spacing: 4

                ToolButton {
                    display: AbstractButton.IconOnly
                    icon.source: Icons.source("sidebar.left")
                    icon.width: Theme.body.pixelSize
                    icon.height: Theme.body.pixelSize
                    text: windowModel.sidebarCollapsed ? qsTr("Show Sidebar") : qsTr("Hide Sidebar")
                    checkable: true
                    checked: !windowModel.sidebarCollapsed
                    Accessible.name: text
                    ToolTip.text: text
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onToggled: windowModel.sidebarCollapsed = !checked
                }

                ChoiceBar {
                    Layout.fillWidth: true

                    Repeater {
                        model: [
                            { title: qsTr("Emails"), symbol: "envelope" },
                            { title: qsTr("Tasks"), symbol: "checklist" },
                            { title: qsTr("Newsletters"), symbol: "newspaper" },
                            { title: qsTr("History"), symbol: "clock.arrow.circlepath" }
                        ]
                        delegate: MainTabButton {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.minimumWidth: implicitWidth
                            text: modelData.title
                            symbolName: modelData.symbol
                            badge: index === 1 ? windowModel.tasksBadge : index === 2 ? windowModel.newslettersBadge : 0
                            checked: windowModel.activeTab === index
                            onClicked: windowModel.activeTab = index
                        }
                    }
                }
            }
            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: windowModel.activeTab

                EmailsTab {
                    onSearchRequested: windowModel.showingSearch = true
                }
                // The other tabs are made when first shown.
                LazyLoader {
                    wanted: windowModel.activeTab === 1
                    source: "../Tasks/TasksTab.qml"
                }
                LazyLoader {
                    wanted: windowModel.activeTab === 2
                    source: "../Newsletters/NewslettersTab.qml"
                }
                LazyLoader {
                    wanted: windowModel.activeTab === 3
                    source: "../History/HistoryTab.qml"
                }
            }
        }
    }
}
