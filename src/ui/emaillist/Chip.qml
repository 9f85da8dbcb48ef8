import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A small tag on a card: an optional symbol and a text on a tint of its colour.
Rectangle {
    id: chip

    property string symbolName
    property string text
    property color chipColor: Theme.gray
    property color textColor: chipColor
    property real backgroundOpacity: 0.15

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    radius: 4
    color: Qt.rgba(chipColor.r, chipColor.g, chipColor.b, backgroundOpacity)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: row

        anchors.centerIn: parent
        spacing: 3

        Symbol {
            visible: chip.symbolName !== ""
            symbolName: chip.symbolName
            pointSize: Theme.caption2.pixelSize
            tint: chip.textColor
        }
        Label {
            text: chip.text
            font: Theme.caption2
            color: chip.textColor
        }
    }
}
