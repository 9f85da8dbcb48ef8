import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.EmailList
import Quillmarsh.Editors
import Quillmarsh.Tasks

// The task list: the stage tabs, a search over the tasks of the tab's
// filters and one row per task, its selection toggle beside its card and its
// context menu on it. Deleting a task the model proposed may ask whether to
// learn from it. The keys work while the list is shown, the search field
// does not have the focus and no modal window is over the window; all but
// Ctrl+A need a row.
Item {
    id: listView

    property TaskListViewModel list: TaskListViewModel {}
    readonly property bool keysActive: visible && !searchField.activeFocus && !ModalCover.covered
    readonly property bool rowKeysActive: keysActive && list.rows.count > 0

    // The label editor of the task's message, when that message is loaded.
    function editLabels(taskId) {
        list.editLabels(taskId);
    }

    Connections {
        target: listView.list
        function onEditLabelsRequested(emailId, accountId) {
            labelEditor.openFor(emailId, accountId);
        }
        function onShowingDismissLearningDialogChanged() {
            if (listView.list.showingDismissLearningDialog)
                dismissLearningAlert.open();
        }
        function onScrollToRow(row) {
            listView.scrollToRow(row);
        }
    }

    // Brings the row to the middle of the list, gliding there when it is
    // near; a far one is jumped to, where the rows between are not yet
    // measured.
    function scrollToRow(row) {
        scrollAnimation.stop();
        const from = rows.contentY;
        rows.positionViewAtIndex(row, ListView.Center);
        const to = rows.contentY;
        if (Math.abs(to - from) < 1 || Math.abs(to - from) > rows.height)
            return;
        rows.contentY = from;
        scrollAnimation.from = from;
        scrollAnimation.to = to;
        scrollAnimation.start();
    }

    NumberAnimation {
        id: scrollAnimation

        target: rows
        property: "contentY"
        duration: 200
        easing.type: Easing.InOutQuad
    }

    Shortcut {
        sequence: "Up"
        enabled: listView.rowKeysActive
        onActivated: listView.list.handleArrowKeyNavigation(false, false)
    }
    Shortcut {
        sequence: "Shift+Up"
        enabled: listView.rowKeysActive
        onActivated: listView.list.handleArrowKeyNavigation(false, true)
    }
    Shortcut {
        sequence: "Down"
        enabled: listView.rowKeysActive
        onActivated: listView.list.handleArrowKeyNavigation(true, false)
    }
    Shortcut {
        sequence: "Shift+Down"
        enabled: listView.rowKeysActive
        onActivated: listView.list.handleArrowKeyNavigation(true, true)
    }
    Shortcut {
        sequences: [ScreenShortcuts.deselectAll, "Escape"]
        enabled: listView.rowKeysActive
        onActivated: listView.list.clearAllSelectionState()
    }
    Shortcut {
        sequence: "Space"
        enabled: listView.rowKeysActive
        onActivated: listView.list.toggleFocusedSelection()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: listView.rowKeysActive
        onActivated: listView.list.openFocusedDetails()
    }
    Shortcut {
        sequence: ScreenShortcuts.editLabels
        enabled: listView.rowKeysActive
        onActivated: listView.list.editFocusedLabels()
    }
    Shortcut {
        sequence: ScreenShortcuts.toggleRead
        enabled: listView.rowKeysActive
        onActivated: listView.list.toggleFocusedRead()
    }
    Shortcut {
        sequence: ScreenShortcuts.selectAll
        enabled: listView.keysActive
        onActivated: listView.list.selectAll()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TaskStageTabs {
            Layout.fillWidth: true
            tabs: listView.list.stageTabs
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: searchRow.implicitHeight + 16
            color: Theme.controlBackground

            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.margins: 8
                spacing: 6

                Symbol {
                    symbolName: "magnifyingglass"
                    pointSize: Theme.body.pixelSize
                    tint: Theme.secondaryText
                }
                TextField {
                    id: searchField
                    Layout.fillWidth: true
                    placeholderText: qsTr("Search tasks...")
                    Accessible.name: qsTr("Search tasks")
                    font: Theme.body
                    background: null
                    text: listView.list.searchText
                    onTextEdited: listView.list.searchText = text
                }
                HoverActionButton {
                    visible: listView.list.searchText !== ""
                    symbolName: "xmark.circle.fill"
                    text: qsTr("Clear search")
                    onClicked: listView.list.searchText = ""
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        EmptyState {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: listView.list.rows.count === 0
            symbolName: "checkmark.circle"
            title: listView.list.emptyStateMessage
            message: listView.list.hasNoTasks
                     ? qsTr("Tasks will appear here when AI detects actionable emails or you create them manually.") : ""
        }
        ListView {
            id: rows

            objectName: "taskRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: listView.list.rows.count > 0
            model: listView.list.rows
            clip: true
            spacing: 8
            topMargin: 12
            bottomMargin: 12
            leftMargin: 16
            rightMargin: 16
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Tasks")
            ScrollBar.vertical: ScrollBar {
                policy: rows.contentHeight + rows.topMargin + rows.bottomMargin > rows.height ? ScrollBar.AlwaysOn
                                                                                       : ScrollBar.AlwaysOff
            }

            delegate: TaskRow {
                id: row

                // The focused task's card holds the list's keyboard focus,
                // which a screen reader follows. Not the view's current item:
                // that would scroll on its own, against the list's glide.
                focus: listView.list.selectionRevision >= 0 && listView.list.isFocused(row.taskId)

                width: rows.width - rows.leftMargin - rows.rightMargin
                host: listView.list
                toggleSize: Theme.title3.pixelSize
                spacing: 8
                // The keys are the list's again, not the search field's.
                onPressStarted: rows.forceActiveFocus(Qt.MouseFocusReason)
                onMenuRequested: (item, x, y) => rowMenu.createObject(row, {
                    list: listView.list, taskId: row.taskId
                }).popup(item, x, y)
            }
        }
    }

    Component {
        id: rowMenu

        TaskListRowMenu {}
    }

    ListAlert {
        id: dismissLearningAlert

        title: qsTr("Delete Task")
        message: qsTr("This task was detected by AI. Should similar emails be ignored in the future?")
        buttons: [
            { text: qsTr("Delete & Learn"), role: "" },
            { text: qsTr("Delete Only"), role: "" },
            { text: qsTr("Cancel"), role: "cancel" }
        ]
        onAnswered: index => listView.list.answerDismissLearning(index)
    }

    LabelEditor {
        id: labelEditor

        objectName: "labelEditor"
        onUpdated: (emailId, accountId, labels, customLabelIds) => listView.list.applyLabels(emailId, accountId,
                                                                                           labels, customLabelIds)
    }
}
