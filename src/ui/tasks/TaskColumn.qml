import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Tasks

// One stage of the board: its header and count, then its cards, each with
// its selection toggle and context menu, or "No tasks".
Rectangle {
    id: column

    property TaskBoardModel board
    property int stage: 0
    readonly property TaskRowsModel rows: board ? board.column(stage) : null
    readonly property var look: TaskStyle.stageLook(stage)

    color: Theme.windowBackground
    radius: 8
    clip: true
    border.width: 1
    border.color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.2)
    Accessible.role: Accessible.List
    Accessible.name: (look.title ?? "") + " column"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: Qt.rgba(column.look.color.r, column.look.color.g, column.look.color.b, 0.1)

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                Symbol {
                    symbolName: column.look.symbol ?? ""
                    pointSize: Theme.body.pixelSize
                    tint: column.look.color
                }
                Label {
                    Layout.fillWidth: true
                    text: column.look.title ?? ""
                    textFormat: Text.PlainText
                    font: Theme.headline
                    elide: Text.ElideRight
                }
                Label {
                    text: column.rows ? column.rows.count : 0
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.Medium
                    color: "white"
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 4
                    bottomPadding: 4
                    Accessible.name: Counts.text(column.rows ? column.rows.count : 0, qsTr("task"), qsTr("tasks"))
                    // The stage's colour, darkened as far as white text needs.
                    background: Rectangle {
                        radius: 8
                        color: Theme.readableOn(column.look.color, "white")
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        // Centred in the empty column, whatever its width.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !column.rows || column.rows.count === 0

            Column {
                anchors.centerIn: parent
                spacing: 8

                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbolName: column.look.symbol ?? ""
                    pointSize: Theme.title2.pixelSize
                    tint: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.4)
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("No tasks")
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
        ListView {
            id: cards

            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !!column.rows && column.rows.count > 0
            model: column.rows
            clip: true
            spacing: 8
            topMargin: 8
            bottomMargin: 8
            leftMargin: 8
            rightMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: cards.contentHeight + cards.topMargin + cards.bottomMargin > cards.height ? ScrollBar.AlwaysOn
                                                                                           : ScrollBar.AlwaysOff
            }

            delegate: TaskRow {
                id: row

                width: cards.width - cards.leftMargin - cards.rightMargin
                host: column.board
                focusable: false
                spacing: 6
                onMenuRequested: (item, x, y) => menuComponent.createObject(row, {
                    taskId: row.taskId, isAIDetected: row.card.isAIDetected === true
                }).popup(item, x, y)
            }
        }
    }

    Component {
        id: menuComponent

        EdgedMenu {
            id: menu

            property string taskId
            property bool isAIDetected

            font: Theme.body
            width: 220 * Theme.textScale
            onClosed: destroy()

            Repeater {
                model: TaskStyle.menuEntries(column.stage, menu.isAIDetected)

                delegate: PlainMenuItem {
                    required property var modelData

                    readonly property bool isSeparator: modelData.action === "separator"

                    height: isSeparator ? 9 : implicitHeight
                    enabled: !isSeparator
                    text: modelData.title
                    icon.source: Icons.source(modelData.symbol)
                    palette.windowText: modelData.destructive ? Theme.readableOn(Theme.red, Theme.windowBackground)
                                                              : Theme.primaryText
                    ToolTip.text: modelData.help
                    ToolTip.visible: hovered && modelData.help !== ""
                    Accessible.name: text
                    Accessible.ignored: isSeparator

                    Rectangle {
                        visible: parent.isSeparator
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: Theme.separator
                    }
                    onTriggered: {
                        switch (modelData.action) {
                        case "move":
                            column.board.moveTask(menu.taskId, modelData.target);
                            break;
                        case "complete":
                            column.board.completeTask(menu.taskId);
                            break;
                        case "dismiss":
                            column.board.dismissAsNotTask(menu.taskId);
                            break;
                        case "delete":
                            column.board.deleteTask(menu.taskId);
                            break;
                        }
                    }
                }
            }
        }
    }
}
