import QtQuick
import QtQuick.Templates as T
import Quillmarsh.Common

// The round mark of one choice among several: a ring, with a dot while it
// is the one chosen. The ring shows on a light and a dark palette alike,
// where the style's ring, a shade darker than the window, vanishes on a
// dark palette's menus and fields.
Rectangle {
    id: mark

    required property T.AbstractButton button

    // The style's size, growing with the text.
    implicitWidth: Math.max(14, Math.round(button.font.pixelSize * 1.1))
    implicitHeight: implicitWidth
    radius: width / 2
    color: button.palette.base
    border.color: Theme.edgeOn(color)

    Rectangle {
        anchors.centerIn: parent
        width: Math.round(parent.width * 0.43)
        height: width
        radius: width / 2
        color: mark.button.palette.text
        visible: mark.button.checked
    }
}
