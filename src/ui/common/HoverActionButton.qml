import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A small square icon button of the cards and action bars: a gray rounded
// highlight under the pointer, the primary colour while hovered and the
// secondary colour otherwise, 0.9 scale while pressed, unless it opens a menu.
AbstractButton {
    id: button

    property real buttonSize: Math.round(28 * Theme.spacingScale)
    property string symbolName
    property real symbolSize: 14 * Theme.textScale
    property bool opensMenu: false
    // The name and, where the screen has one, its key: "Archive (Ctrl+E)".
    property string toolTipText: text

    implicitWidth: buttonSize
    implicitHeight: buttonSize
    scale: pressed && !opensMenu ? 0.9 : 1.0
    hoverEnabled: true
    Accessible.role: opensMenu ? Accessible.ButtonMenu : Accessible.Button
    Accessible.name: text
    ToolTip.text: toolTipText
    ToolTip.visible: hovered && toolTipText !== ""
    ToolTip.delay: 600

    background: Rectangle {
        radius: 6
        color: button.hovered ? Theme.hoverFill : "transparent"
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            symbolName: button.symbolName
            pointSize: button.symbolSize
            tint: button.hovered ? Theme.primaryText : Theme.secondaryText
        }
    }
}
