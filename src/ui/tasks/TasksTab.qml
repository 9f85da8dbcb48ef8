import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors
import Quillmarsh.EmailList
import Quillmarsh.Tasks

// The Tasks tab: the header with its sort order, presentation and counts,
// the selection toolbar while tasks are selected, then the board or the
// list. A double press on a card opens the task's editor; the toolbar's
// actions confirm first, and a run with failures says so in an alert.
Item {
    id: tab

    property TasksTabModel model: TasksTabModel {}
    readonly property TaskBulkActions actions: model.actions

    Connections {
        target: tab.model
        function onDialogRequested(action) {
            switch (action) {
            case "delete": deleteAlert.open(); break;
            case "moveToCategory": categoryPicker.openFor(""); break;
            case "reassess": reassessAlert.open(); break;
            case "markSpam": spamAlert.open(); break;
            }
        }
    }
    Connections {
        target: tab.actions
        function onErrorAlertRaised(text) {
            errorAlert.message = text !== "" ? text : qsTr("An error occurred");
            errorAlert.open();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: Theme.controlBackground

            ColumnLayout {
                id: header

                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4

                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Tasks")
                            font.family: Theme.title.family
                            font.pixelSize: Theme.title.pixelSize
                            font.bold: true
                            elide: Text.ElideRight
                            Accessible.role: Accessible.Heading
                        }
                        // Read whole: it runs on to a second line beside the pickers.
                        Label {
                            objectName: "tasksSubtitle"
                            Layout.fillWidth: true
                            text: qsTr("Track actionable emails through your workflow")
                            font: Theme.subheadline
                            color: Theme.secondaryText
                            wrapMode: Text.WordWrap
                        }
                    }
                    KeyboardShortcutsHelpButton {
                        table: KeyboardShortcutsHelp.TasksTab
                    }
                    Label {
                        id: sortLabel
                        text: qsTr("Sort")
                        font: Theme.body
                    }
                    PlainComboBox {
                        objectName: "taskSortPicker"
                        implicitWidth: 130 * Theme.textScale
                        // Fusion keeps its box at one height whatever the text size.
                        Layout.preferredHeight: Math.max(implicitHeight, sortLabel.implicitHeight + 12)
                        font: Theme.body
                        model: tab.model.sortTitles
                        currentIndex: tab.model.sortIndex
                        Accessible.name: qsTr("Sort")
                        onActivated: index => tab.model.sortIndex = index
                    }
                    ChoiceBar {
                        objectName: "taskViewPicker"
                        Layout.fillWidth: false

                        Repeater {
                            model: tab.model.viewModes

                            ChoiceButton {
                                required property var modelData
                                required property int index

                                checkable: false
                                checked: tab.model.viewMode === index
                                text: modelData.title
                                symbolName: modelData.symbol
                                Accessible.name: qsTr("View") + " " + modelData.title
                                onClicked: tab.model.viewMode = index
                            }
                        }
                    }
                }
                RowLayout {
                    objectName: "taskCounts"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: tab.model.hasTasks
                    spacing: 16

                    Repeater {
                        model: tab.model.stageCounts

                        RowLayout {
                            id: countGroup

                            required property var modelData
                            required property int index
                            readonly property var look: TaskStyle.stageLook(modelData.stage)

                            spacing: 4
                            Accessible.role: Accessible.StaticText
                            Accessible.name: look.title + " " + modelData.count

                            // The Done group stands apart at the trailing end.
                            Item {
                                visible: countGroup.index === 4
                                Layout.fillWidth: true
                            }
                            Symbol {
                                symbolName: countGroup.look.symbol
                                pointSize: Theme.subheadline.pixelSize
                                tint: countGroup.look.color
                            }
                            Label {
                                text: countGroup.modelData.count
                                textFormat: Text.PlainText
                                font.family: Theme.subheadline.family
                                font.pixelSize: Theme.subheadline.pixelSize
                                font.weight: Font.Medium
                            }
                            Label {
                                text: countGroup.look.title
                                textFormat: Text.PlainText
                                font: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        BulkActionToolbar {
            objectName: "taskBulkActionToolbar"
            Layout.fillWidth: true
            visible: tab.model.selectedCount > 0
            selectedCount: tab.model.selectedCount
            availableActions: tab.model.toolbarActions
            // Only the list binds keys, and of the toolbar's actions only these two.
            keyedActions: tab.model.viewMode === 0 ? ["selectAll", "deselectAll"] : []
            onTriggered: action => tab.model.triggerToolbarAction(action)
        }
        Rectangle {
            Layout.fillWidth: true
            visible: tab.model.selectedCount > 0
            implicitHeight: 1
            color: Theme.separator
        }
        // Made afresh at each switch: neither presentation keeps the other's
        // menus, dialogs or open Done column.
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: tab.model.viewMode === 0 ? taskList : taskBoard
        }
    }

    ListAlert {
        id: deleteAlert

        objectName: "deleteTasksAlert"
        parent: Overlay.overlay
        title: qsTr("Delete Tasks")
        message: tab.actions.deleteMessage
        buttons: tab.actions.deleteButtons
        onAnswered: index => tab.actions.answerDeleteAlert(index)
    }
    CategoryPicker {
        id: categoryPicker

        onSelected: category => tab.actions.bulkRecategorize(category)
    }
    ListAlert {
        id: reassessAlert

        objectName: "reassessTasksAlert"
        parent: Overlay.overlay
        title: qsTr("Re-assess with AI")
        message: tab.actions.reassessMessage
        buttons: [{ text: qsTr("Cancel"), role: "cancel" }, { text: qsTr("Re-assess"), role: "" }]
        onAnswered: index => {
            if (index === 1)
                tab.actions.bulkReassess();
        }
    }
    ListAlert {
        id: spamAlert

        objectName: "spamTasksAlert"
        parent: Overlay.overlay
        title: qsTr("Mark as Spam")
        message: tab.actions.spamMessage
        buttons: [{ text: qsTr("Cancel"), role: "cancel" }, { text: qsTr("Mark as Spam"), role: "destructive" }]
        onAnswered: index => {
            if (index === 1)
                tab.actions.bulkMarkAsSpam();
        }
    }
    ListAlert {
        id: errorAlert

        objectName: "taskErrorAlert"
        parent: Overlay.overlay
        title: qsTr("Error")
        buttons: [{ text: qsTr("OK"), role: "cancel" }]
    }

    Component {
        id: taskList

        TaskListView {
            list: tab.model.list
        }
    }
    Component {
        id: taskBoard

        TaskBoard {
            board: tab.model.board
        }
    }

    Loader {
        active: tab.model.detailTaskId !== ""
        sourceComponent: TaskDetailSheet {
            transientParent: tab.Window.window
            visible: true
            taskId: tab.model.detailTaskId
            onFinished: tab.model.closeDetails()
        }
    }
}
