import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Tasks

// The row of stage tabs above the task list: All and the four open stages,
// each with its count when it has any. Choosing one sets the stage filter.
Rectangle {
    id: tabRow

    required property TaskStageTabsModel tabs

    implicitHeight: row.implicitHeight + 16
    color: Theme.controlBackground

    Row {
        id: row

        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter

        Repeater {
            model: tabRow.tabs

            delegate: AbstractButton {
                id: tab

                required property int index
                required property string label
                required property string symbol
                required property int count
                required property bool isSelected

                readonly property color tint: isSelected ? Theme.accent : Theme.secondaryText

                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.PageTab
                Accessible.name: count > 0 ? qsTr("%1, %2").arg(label).arg(Counts.text(count, qsTr("task"), qsTr("tasks")))
                                           : label
                Accessible.checked: isSelected
                onClicked: tabRow.tabs.choose(index)

                background: Rectangle {
                    radius: 8
                    color: tab.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                                          : "transparent"
                    border.width: tab.visualFocus ? 2 : 0
                    border.color: Theme.accent
                }
                contentItem: RowLayout {
                    spacing: 4

                    Symbol {
                        visible: tab.symbol !== ""
                        symbolName: tab.symbol
                        pointSize: Theme.subheadline.pixelSize
                        tint: tab.tint
                    }
                    Label {
                        text: tab.label
                        textFormat: Text.PlainText
                        color: tab.tint
                        font.family: Theme.subheadline.family
                        font.pixelSize: Theme.subheadline.pixelSize
                        font.weight: tab.isSelected ? Font.DemiBold : Font.Normal
                    }
                    Rectangle {
                        visible: tab.count > 0
                        implicitWidth: Math.max(badgeText.implicitWidth + 12, implicitHeight)
                        implicitHeight: badgeText.implicitHeight + 4
                        radius: 10
                        color: Theme.readableOn(tab.isSelected ? Theme.accent : Theme.secondaryText, "white")

                        Label {
                            id: badgeText

                            anchors.centerIn: parent
                            text: tab.count
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: Theme.caption2.family
                            font.pixelSize: Theme.caption2.pixelSize
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }
    }
}
