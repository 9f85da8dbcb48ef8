import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A small tag on a card: an optional symbol and a text on a tint of its colour.
// The text takes the colour's hue, deepened as far as its tint needs to read.
Rectangle {
    id: chip

    property string symbolName
    property string text
    property color chipColor: Theme.gray
    property color textColor: chipColor
    property real backgroundOpacity: 0.15
    // What the chip is drawn on.
    property color surface: Theme.controlBackground
    readonly property color shownTextColor: Theme.chipText(textColor, chipColor, backgroundOpacity, surface)
    // A long name is cut short rather than run past its card.
    property real maximumWidth: parent ? parent.width : Infinity

    implicitWidth: Math.min(row.implicitWidth + 12, maximumWidth)
    implicitHeight: row.implicitHeight + 4
    radius: 4
    color: Qt.rgba(chipColor.r, chipColor.g, chipColor.b, backgroundOpacity)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: row

        anchors {
            left: parent.left
            right: parent.right
            leftMargin: 6
            rightMargin: 6
            verticalCenter: parent.verticalCenter
        }
        spacing: 3

        // Most chips of a list have a symbol; a category's has none.
        Loader {
            active: chip.symbolName !== ""
            visible: active
            sourceComponent: Symbol {
                symbolName: chip.symbolName
                pointSize: Theme.caption2.pixelSize
                tint: chip.shownTextColor
            }
        }
        Text {
            Layout.fillWidth: true
            text: chip.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.caption2
            color: chip.shownTextColor
        }
    }
}
