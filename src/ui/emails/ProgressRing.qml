import QtQuick
import Quillmarsh.Common

// A small ring filled clockwise from the top to `fraction`.
Canvas {
    id: ring

    property real fraction: 0

    implicitWidth: 14
    implicitHeight: 14
    onFractionChanged: requestPaint()

    onPaint: {
        const context = getContext("2d");
        const centre = width / 2;
        const radius = centre - 1;
        context.reset();
        context.lineWidth = 2;
        context.strokeStyle = Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.3);
        context.beginPath();
        context.arc(centre, centre, radius, 0, 2 * Math.PI);
        context.stroke();
        const filled = Math.max(0, Math.min(1, ring.fraction));
        if (filled <= 0)
            return;
        context.strokeStyle = Theme.accent;
        context.beginPath();
        context.arc(centre, centre, radius, -Math.PI / 2, -Math.PI / 2 + filled * 2 * Math.PI);
        context.stroke();
    }
}
