import QtQuick
import QtQuick.Controls
import Quillmarsh.Common
import Quillmarsh.Tasks

// The context menu of one task row, built from the task when it opens and
// destroyed when it closes.
EdgedMenu {
    id: menu

    required property TaskListViewModel list
    required property string taskId
    readonly property var entries: list.rowMenu(taskId)
    readonly property var clearDueDate: entries.dueDates ? entries.dueDates[3] : undefined
    readonly property color destructiveText: Theme.readableOn(Theme.red, Theme.windowBackground)

    font: Theme.body
    width: 220 * Theme.textScale
    onClosed: destroy()

    EdgedMenu {
        title: qsTr("Move to...")
        font: Theme.body
        width: 180 * Theme.textScale

        Repeater {
            model: menu.entries.moveTargets

            PlainMenuItem {
                required property var modelData

                text: modelData.title
                icon.source: Icons.source(modelData.symbol)
                Accessible.name: text
                onTriggered: menu.list.moveTask(menu.taskId, modelData.value)
            }
        }
    }
    MenuSeparator {}
    EdgedMenu {
        title: qsTr("Priority")
        font: Theme.body
        width: 180 * Theme.textScale

        Repeater {
            model: menu.entries.priorities

            PlainMenuItem {
                id: priorityItem

                required property var modelData

                text: modelData.title
                icon.source: Icons.source(modelData.symbol)
                Accessible.name: modelData.isCurrent ? qsTr("%1, current").arg(text) : text
                arrow: Symbol {
                    x: priorityItem.width - width - priorityItem.padding
                    y: priorityItem.topPadding + (priorityItem.availableHeight - height) / 2
                    visible: priorityItem.modelData.isCurrent
                    symbolName: "checkmark"
                    pointSize: 14
                    tint: priorityItem.highlighted ? priorityItem.palette.highlightedText : Theme.primaryText
                }
                onTriggered: menu.list.updatePriority(menu.taskId, modelData.value)
            }
        }
    }
    EdgedMenu {
        title: qsTr("Due Date")
        font: Theme.body
        width: 180 * Theme.textScale

        Repeater {
            model: menu.entries.dueDates ? menu.entries.dueDates.slice(0, 3) : []

            PlainMenuItem {
                required property var modelData

                text: modelData.title
                Accessible.name: text
                onTriggered: menu.list.updateDueDate(menu.taskId, modelData.value)
            }
        }
        MenuSeparator {
            visible: menu.clearDueDate !== undefined
            height: visible ? implicitHeight : 0
        }
        PlainMenuItem {
            visible: menu.clearDueDate !== undefined
            height: visible ? implicitHeight : 0
            text: visible ? menu.clearDueDate.title : ""
            Accessible.name: text
            Accessible.ignored: !visible
            onTriggered: menu.list.updateDueDate(menu.taskId, menu.clearDueDate.value)
        }
    }
    MenuSeparator {}
    MenuItem {
        visible: menu.entries.canComplete === true
        height: visible ? implicitHeight : 0
        text: qsTr("Complete")
        icon.source: Icons.source("checkmark.circle")
        Accessible.name: text
        Accessible.ignored: !visible
        onTriggered: menu.list.completeTask(menu.taskId)
    }
    MenuSeparator {}
    MenuItem {
        visible: menu.entries.canDismiss === true
        height: visible ? implicitHeight : 0
        text: qsTr("Not a Task (Learn)")
        icon.source: Icons.source("xmark.circle")
        palette.windowText: menu.destructiveText
        palette.text: menu.destructiveText
        ToolTip.text: menu.entries.dismissHelp ?? ""
        ToolTip.visible: hovered && visible
        Accessible.name: text
        Accessible.description: ToolTip.text
        Accessible.ignored: !visible
        onTriggered: menu.list.dismissAsNotTask(menu.taskId)
    }
    MenuItem {
        text: qsTr("Delete Task")
        icon.source: Icons.source("trash")
        palette.windowText: menu.destructiveText
        palette.text: menu.destructiveText
        Accessible.name: text
        onTriggered: menu.list.deleteTaskRequested(menu.taskId)
    }
}
