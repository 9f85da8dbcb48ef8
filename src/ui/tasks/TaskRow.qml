import QtQuick
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Tasks

// A task's row of the task list or a board column: its selection toggle
// beside its card. The row's menu is the whole row's: a right click on the
// toggle or the gap beside the card is the row's, one on the card the card's.
FocusScope {
    id: row

    required property string taskId
    required property var card
    property TaskCardHost host
    // Whether the card shows itself focused and takes the row's keyboard focus.
    property bool focusable: true
    property alias toggleSize: toggle.symbolSize
    property alias spacing: parts.spacing

    // The menu is asked for at the point pressed in `item`.
    signal menuRequested(Item item, real x, real y)
    signal pressStarted()

    implicitHeight: parts.implicitHeight

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => row.menuRequested(row, mouse.x, mouse.y)
    }
    RowLayout {
        id: parts

        anchors.fill: parent

        TaskCheckbox {
            id: toggle

            isSelected: row.host && row.host.selectionRevision >= 0 && row.host.isSelected(row.taskId)
            onClicked: row.host.toggleSelection(row.taskId)
        }
        TaskCard {
            id: rowCard

            Layout.fillWidth: true
            focus: row.focusable
            taskId: row.taskId
            card: row.card
            host: row.host
            focusable: row.focusable
            onPressStarted: row.pressStarted()
            onContextMenuRequested: (x, y) => row.menuRequested(rowCard, x, y)
        }
    }
}
