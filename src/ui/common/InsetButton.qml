import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A button whose symbol and title stand as far inside its border on either
// side, whatever its title: the style's narrow padding, and its least width
// centring a short title, would set each title apart from its neighbours'.
PlainButton {
    horizontalPadding: Math.round(Theme.body.pixelSize)
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    icon.width: Theme.body.pixelSize
    icon.height: Theme.body.pixelSize
    font: Theme.body
    Accessible.name: text
}
