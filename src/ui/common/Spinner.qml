import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A small spinning indicator that reads as one at text size. Fusion pads its
// busy indicator by 6 on every side, which leaves a dot at this size.
BusyIndicator {
    // The indicator's side; text-sized by default.
    property real size: Theme.body.pixelSize + 4

    padding: 0
    implicitWidth: size
    implicitHeight: size
}
