import QtQuick
import Quillmarsh.Common

// An account's import as a small ring filled clockwise from the top, with a
// check mark when complete, else the whole percentage. Drawn from two
// clipped half rings, each turned as far as its half of the fill reaches.
Item {
    id: ring

    property real fraction: 0
    property bool complete: false
    property string percent

    readonly property real degrees: 360 * Math.max(0, Math.min(1, fraction || 0))
    readonly property color fillColor: complete ? Theme.green : Theme.accent
    readonly property real lineWidth: 3

    implicitWidth: 24 * Theme.textScale
    implicitHeight: implicitWidth

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: ring.lineWidth
        border.color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.2)
    }
    // The first half of the fill, 12 to 6 o'clock, shown on the right.
    HalfRing {
        x: width
        diameter: ring.width
        lineWidth: ring.lineWidth
        strokeColor: ring.fillColor
        turn: Math.min(180, ring.degrees)
        leftHalf: true
    }
    // The second half, 6 to 12 o'clock, shown on the left.
    HalfRing {
        x: 0
        diameter: ring.width
        lineWidth: ring.lineWidth
        strokeColor: ring.fillColor
        turn: Math.max(0, ring.degrees - 180)
        leftHalf: false
    }
    Symbol {
        anchors.centerIn: parent
        visible: ring.complete
        symbolName: "checkmark"
        pointSize: 10 * Theme.textScale
        tint: Theme.green
    }
    Text {
        anchors.centerIn: parent
        visible: !ring.complete
        text: ring.percent
        textFormat: Text.PlainText
        font.pixelSize: Math.round(8 * Theme.textScale)
        font.weight: Font.Medium
        color: Theme.primaryText
    }

    // A window on one half of the ring, through which a half ring from the
    // other side turns into view.
    component HalfRing: Item {
        id: half
        property real diameter
        property real lineWidth
        property color strokeColor
        property real turn
        // Which half of the ring turns into this window: the left one into
        // the right window, and the other way round.
        property bool leftHalf
        width: diameter / 2
        height: diameter
        clip: true
        visible: turn > 0

        Item {
            x: -half.x
            width: half.diameter
            height: half.diameter
            rotation: half.turn

            Item {
                x: half.leftHalf ? 0 : half.diameter / 2
                width: half.diameter / 2
                height: half.diameter
                clip: true
                Rectangle {
                    x: half.leftHalf ? 0 : -half.diameter / 2
                    width: half.diameter
                    height: half.diameter
                    radius: width / 2
                    color: "transparent"
                    border.width: half.lineWidth
                    border.color: half.strokeColor
                }
            }
        }
    }
}
