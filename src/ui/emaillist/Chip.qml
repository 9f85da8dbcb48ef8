import QtQuick
import Quillmarsh.Common

// A small tag on a card: an optional symbol and a text on a tint of its colour.
// The text takes the colour's hue, deepened as far as its tint needs to read.
// Placed by hand rather than by a layout: a list makes several per row.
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
    // Most chips of a list have a symbol; a category's has none.
    readonly property bool hasSymbol: symbolName !== ""
    readonly property real symbolSize: Theme.caption2.pixelSize

    implicitWidth: Math.min(label.x + Math.ceil(label.implicitWidth) + 6, maximumWidth)
    implicitHeight: Math.max(hasSymbol ? symbolSize : 0, Math.ceil(label.implicitHeight)) + 4
    radius: 4
    color: Qt.rgba(chipColor.r, chipColor.g, chipColor.b, backgroundOpacity)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Loader {
        x: 6
        y: Math.round((chip.height - height) / 2)
        active: chip.hasSymbol
        sourceComponent: Symbol {
            symbolName: chip.symbolName
            pointSize: chip.symbolSize
            tint: chip.shownTextColor
        }
    }
    Text {
        id: label

        x: chip.hasSymbol ? 6 + chip.symbolSize + 3 : 6
        y: Math.round((chip.height - height) / 2)
        width: chip.width - x - 6
        text: chip.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.caption2
        color: chip.shownTextColor
    }
}
