import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A toolbar item: a symbol and a title, with its help text on hover.
ToolButton {
    id: button

    property string symbolName
    property string help

    display: AbstractButton.TextBesideIcon
    icon.name: Icons.name(symbolName)
    font: Theme.body
    Accessible.name: text
    Accessible.description: help
    ToolTip.text: help
    ToolTip.visible: hovered && help !== ""
    ToolTip.delay: 600
}
