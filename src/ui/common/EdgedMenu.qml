import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A menu whose edge shows against what it opens over, in a light palette
// and a dark one alike: the style edges it a shade darker than the window,
// as dark as a dark palette's lists, fields and the menu itself.
Menu {
    id: control

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 20
        color: control.palette.base
        border.color: Theme.edgeOn(color)

        Rectangle {
            z: -1
            x: 1
            y: 1
            width: parent.width
            height: parent.height
            color: control.palette.shadow
            opacity: 0.2
        }
    }
}
