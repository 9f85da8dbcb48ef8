import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// The Close control of the sheet headers. Escape belongs to the sheet itself
// (one place per window), which wires it to the same action.
ToolButton {
    id: button

    flat: true
    display: AbstractButton.IconOnly
    icon.source: Icons.source("xmark.circle.fill")
    icon.width: Theme.title2.pixelSize
    icon.height: Theme.title2.pixelSize
    icon.color: Theme.secondaryText
    text: qsTr("Close")
    Accessible.name: text
    ToolTip.text: text
    ToolTip.visible: hovered
    ToolTip.delay: 600
}
