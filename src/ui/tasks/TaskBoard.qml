import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Tasks

// The board: the four working stages side by side and, at the right end,
// the Done column, closed to a strip until the user opens it.
Item {
    id: boardView

    property TaskBoardModel board: TaskBoardModel {}

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Repeater {
            model: [0, 1, 2, 3]

            TaskColumn {
                required property int modelData

                Layout.fillHeight: true
                Layout.fillWidth: true
                Layout.minimumWidth: 220
                Layout.preferredWidth: 280
                Layout.maximumWidth: 320
                board: boardView.board
                stage: modelData
            }
        }
        DoneColumnStrip {
            Layout.fillHeight: true
            visible: !boardView.board.showDoneColumn
            count: boardView.board.doneCount
            onClicked: boardView.board.showDoneColumn = true
        }
        ColumnLayout {
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.minimumWidth: 220
            Layout.preferredWidth: 280
            Layout.maximumWidth: 320
            visible: boardView.board.showDoneColumn
            spacing: 0

            AbstractButton {
                Layout.alignment: Qt.AlignHCenter
                padding: 8
                Accessible.name: qsTr("Hide Done")
                onClicked: boardView.board.showDoneColumn = false
                contentItem: Row {
                    spacing: 6

                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbolName: "chevron.right"
                        pointSize: Theme.caption.pixelSize
                        tint: Theme.secondaryText
                    }
                    Label {
                        text: qsTr("Hide Done")
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
            TaskColumn {
                Layout.fillWidth: true
                Layout.fillHeight: true
                board: boardView.board
                stage: 4
            }
        }
    }
}
