import QtQuick
import Quillmarsh.Common

// The label of a borderless icon menu that looks like a HoverActionButton,
// without its pressed scaling.
Item {
    id: label

    property real size: Math.round(28 * Theme.spacingScale)
    property string symbolName
    property real symbolSize: 14 * Theme.textScale
    readonly property bool isHovered: hover.hovered

    implicitWidth: size
    implicitHeight: size

    HoverHandler {
        id: hover
    }
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: label.isHovered ? Theme.hoverFill : "transparent"
    }
    Symbol {
        anchors.centerIn: parent
        symbolName: label.symbolName
        pointSize: label.symbolSize
        tint: label.isHovered ? Theme.primaryText : Theme.secondaryText
    }
}
