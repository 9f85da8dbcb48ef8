import QtQuick
import Quillmarsh.Common

// An account's import as a small ring filled clockwise from the top, with a
// check mark when complete, else the whole percentage.
Item {
    id: ring

    property real fraction: 0
    property bool complete: false
    property string percent

    implicitWidth: 24 * Theme.textScale
    implicitHeight: implicitWidth

    Canvas {
        id: arc
        anchors.fill: parent

        readonly property real filled: Math.max(0, Math.min(1, ring.fraction || 0))
        readonly property color fill: ring.complete ? Theme.green : Theme.accent

        onFilledChanged: requestPaint()
        onFillChanged: requestPaint()
        onWidthChanged: requestPaint()

        onPaint: {
            const context = getContext("2d");
            const centre = width / 2;
            const radius = centre - 1.5;
            context.reset();
            context.lineWidth = 3;
            context.lineCap = "round";
            context.strokeStyle = Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.2);
            context.beginPath();
            context.arc(centre, centre, radius, 0, 2 * Math.PI);
            context.stroke();
            if (filled <= 0)
                return;
            context.strokeStyle = fill;
            context.beginPath();
            context.arc(centre, centre, radius, -Math.PI / 2, -Math.PI / 2 + filled * 2 * Math.PI);
            context.stroke();
        }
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
        font.pixelSize: Math.round(8 * Theme.textScale)
        font.weight: Font.Medium
        color: Theme.primaryText
    }
}
