import QtQuick
import Quillmarsh.Common

// How a choice of a ChoiceBar shows its state, the same in every palette: the
// chosen one filled with the accent, another shaded under the pointer. Only
// keyboard focus draws a frame.
Rectangle {
    // The button it is drawn for.
    required property Item control

    radius: 4
    color: control.checked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
                           : control.hovered || control.down ? Theme.hoverFill : "transparent"
    border.width: control.visualFocus ? 2 : 0
    border.color: Theme.accent
}
