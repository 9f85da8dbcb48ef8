import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A button filled with a colour of its own (the green of completing), its
// text and icon white. The style would lighten the fill until white no
// longer reads on it; here the fill is darkened instead, just enough for
// white to read, in a light palette and a dark one alike.
Button {
    id: control

    property color fill: Theme.accent
    readonly property color readableFill: Theme.readableOn(fill, "white")

    icon.color: "white"
    Accessible.name: text

    contentItem: PlainIconLabel {
        control: control
        color: "white"
    }
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 24
        radius: 4
        color: control.down ? Qt.darker(control.readableFill, 1.15)
             : control.hovered ? Qt.darker(control.readableFill, 1.07) : control.readableFill
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
}
