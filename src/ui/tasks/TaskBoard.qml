import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Tasks

// The board: the four working stages side by side and, at the right end,
// the Done column, closed to a strip until the user opens it. The columns
// keep their least width, which grows with the text; where the window is
// narrower than that, the board scrolls sideways to the columns beyond its
// edge.
Item {
    id: boardView

    property TaskBoardModel board: TaskBoardModel {}
    readonly property real columnScale: Theme.textScale
    readonly property real leastColumnWidth: 220 * columnScale
    // The four columns, the Done column or its strip, the gaps between and
    // the margins.
    readonly property real leastWidth: 4 * leastColumnWidth
                                       + (board.showDoneColumn ? leastColumnWidth : doneStrip.implicitWidth)
                                       + 4 * columns.spacing + 2 * columns.x

    ScrollView {
        id: scroller

        objectName: "boardScroller"
        anchors.fill: parent
        contentWidth: Math.max(availableWidth, boardView.leastWidth)
        contentHeight: availableHeight
        bottomPadding: ScrollBar.horizontal.visible ? ScrollBar.horizontal.height : 0
        ScrollBar.horizontal.policy: contentWidth > availableWidth ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff

        RowLayout {
            id: columns

            x: 12
            y: 12
            width: scroller.contentWidth - 2 * x
            height: scroller.availableHeight - 2 * y
            spacing: 12

            Repeater {
                model: [0, 1, 2, 3]

                TaskColumn {
                    required property int modelData

                    Layout.fillHeight: true
                    Layout.fillWidth: true
                    Layout.minimumWidth: boardView.leastColumnWidth
                    Layout.preferredWidth: 280 * boardView.columnScale
                    Layout.maximumWidth: 320 * boardView.columnScale
                    board: boardView.board
                    stage: modelData
                }
            }
            DoneColumnStrip {
                id: doneStrip

                Layout.fillHeight: true
                visible: !boardView.board.showDoneColumn
                count: boardView.board.doneCount
                onClicked: boardView.board.showDoneColumn = true
            }
            ColumnLayout {
                Layout.fillHeight: true
                Layout.fillWidth: true
                Layout.minimumWidth: boardView.leastColumnWidth
                Layout.preferredWidth: 280 * boardView.columnScale
                Layout.maximumWidth: 320 * boardView.columnScale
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
}
