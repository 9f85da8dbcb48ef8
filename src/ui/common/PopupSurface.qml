import QtQuick
import Quillmarsh.Common

// The face of a menu, or of the list a combo box drops: its edge shows
// against what it opens over, in a light palette and a dark one alike. The
// style edges both a shade darker than the window, as dark as a dark
// palette's pages, lists and fields, where the edge is lost.
Rectangle {
    id: surface

    property color shadowColor

    implicitWidth: 200
    implicitHeight: 20
    border.color: Theme.edgeOn(color)

    Rectangle {
        z: -1
        x: 1
        y: 1
        width: parent.width
        height: parent.height
        color: surface.shadowColor
        opacity: 0.2
    }
}
