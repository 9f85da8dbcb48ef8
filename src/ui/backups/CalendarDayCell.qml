import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One day of the backup calendar: its number, a dot per backup (three at
// most, then "+N"), and the marks of today and of the selected backup's day.
Rectangle {
    id: cell

    required property int index
    required property int dayNumber
    required property bool isCurrentMonth
    required property bool isToday
    required property bool isSelected
    required property bool hasBackups
    required property var dotColors
    required property string moreText
    required property string accessibleName

    // A cell too narrow for the dots and "+N" side by side shows "+N" under them.
    readonly property bool moreFitsBeside: dotColors.length * 8 + moreWidth.advanceWidth + 4 <= width

    signal tapped(int index)

    implicitHeight: Math.max(50 * Theme.textScale, column.implicitHeight + 8)
    implicitWidth: column.implicitWidth + 4
    radius: 6
    color: isSelected ? Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.1)
         : isToday ? Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.05)
         : hasBackups ? Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.05)
         : "transparent"
    border.width: isSelected ? 2 : 0
    border.color: Theme.blue
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.selected: isSelected
    Accessible.onPressAction: cell.tapped(cell.index)

    TapHandler {
        onTapped: cell.tapped(cell.index)
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 4

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: cell.dayNumber
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption.pixelSize
            font.bold: cell.isToday
            color: !cell.isCurrentMonth ? Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g,
                                                  Theme.secondaryText.b, 0.5)
                 : cell.isToday ? Theme.readableOn(Theme.blue, cell.color) : Theme.primaryText
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: Math.max(12, more.implicitHeight)
            spacing: 2

            Repeater {
                model: cell.dotColors
                delegate: Rectangle {
                    required property color modelData
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: modelData
                }
            }
            Label {
                id: more
                anchors.verticalCenter: parent.verticalCenter
                visible: cell.moreText !== "" && cell.moreFitsBeside
                text: cell.moreText
                textFormat: Text.PlainText
                font: moreWidth.font
                color: Theme.secondaryText
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: -2
            visible: cell.moreText !== "" && !cell.moreFitsBeside
            text: cell.moreText
            textFormat: Text.PlainText
            font: moreWidth.font
            color: Theme.secondaryText
        }
    }
    TextMetrics {
        id: moreWidth
        font.pixelSize: Math.round(8 * Theme.textScale)
        font.weight: Font.Medium
        text: cell.moreText
    }
}
