import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A toolbar item: a symbol and a title, with its help text on hover.
PlainToolButton {
    id: button

    property string symbolName
    property string help
    property bool compact: false

    display: compact ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
    icon.source: Icons.source(symbolName)
    icon.width: Math.round(Theme.body.pixelSize * 1.15)
    icon.height: Math.round(Theme.body.pixelSize * 1.15)
    font: Theme.body
    Accessible.name: text
    Accessible.description: help
    ToolTip.text: compact && help === "" ? text : help
    ToolTip.visible: hovered && help !== ""
    ToolTip.delay: 600
}
