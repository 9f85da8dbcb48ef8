import QtQuick
import Quillmarsh.Common

// What lies behind a modal sheet or alert: dimmed, so that it reads as out
// of reach until the sheet closes. Fusion's own shade is too faint to see.
Rectangle {
    color: Qt.rgba(0, 0, 0, Theme.windowBackground.hslLightness < 0.5 ? 0.45 : 0.25)
}
