import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Tasks

// The board: the four working stages side by side and, at the right end,
// the Done column, closed to a strip until the user opens it. The columns
// share the board's width, each between its least and most width, both
// growing with the text, the least no further than 220; at the normal text
// size all of them fit beside the main window's sidebar at its first size.
// Where they do not fit at their least width, as many as fit share the view
// whole, and the board scrolls sideways to the others.
Item {
    id: boardView

    property TaskBoardModel board: TaskBoardModel {}
    readonly property real columnScale: Theme.textScale
    // A least width grown further with the text left the first window size
    // two columns at the larger text sizes, beside a sidebar holding only the
    // accounts; a card's title wraps instead.
    readonly property real leastColumnWidth: Math.max(176, Math.min(176 * columnScale, 220))
    readonly property real mostColumnWidth: 320 * columnScale
    readonly property int columnCount: board.showDoneColumn ? 5 : 4
    // The view less the margins, and less the strip while Done is closed.
    // The view fills the board; its width is read from the board, as the
    // view's own measures enter the view's size hint, which this sets.
    readonly property real inner: width - 2 * columns.x
    readonly property real columnsRoom: inner - (board.showDoneColumn ? 0 : doneStrip.implicitWidth + columns.spacing)
    readonly property bool scrolls: columnsRoom < columnCount * leastColumnWidth + (columnCount - 1) * columns.spacing
    readonly property int wholeColumns: Math.max(1, Math.floor((inner + columns.spacing)
                                                               / (leastColumnWidth + columns.spacing)))
    readonly property real columnWidth: Math.min(mostColumnWidth,
                                                 scrolls ? (inner - (wholeColumns - 1) * columns.spacing) / wholeColumns
                                                         : (columnsRoom - (columnCount - 1) * columns.spacing)
                                                           / columnCount)
    // The four columns, the Done column or its strip, the gaps between and
    // the margins.
    readonly property real boardWidth: columnCount * columnWidth + 4 * columns.spacing + 2 * columns.x
                                       + (board.showDoneColumn ? 0 : doneStrip.implicitWidth)

    ScrollView {
        id: scroller

        objectName: "boardScroller"
        anchors.fill: parent
        contentWidth: Math.max(availableWidth, boardView.boardWidth)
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
                    Layout.preferredWidth: boardView.columnWidth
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
                Layout.preferredWidth: boardView.columnWidth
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
