import QtQuick
import QtQuick.Controls.impl
import Quillmarsh.Common

// A symbol of the texts drawn as its icon of the theme, at a size in points
// that follows the text scale when taken from a Theme font. Single-colour
// icons take the tint; icons that carry their own colours keep them, since a
// tint would flood them into a blot.
Item {
    id: symbol

    property string symbolName
    property real pointSize: Theme.caption.pixelSize
    property color tint: Theme.primaryText

    implicitWidth: pointSize
    implicitHeight: pointSize
    Accessible.ignored: true

    IconImage {
        anchors.fill: parent
        name: Icons.name(symbol.symbolName)
        color: Icons.isColoured(symbol.symbolName) ? "transparent" : symbol.tint
        sourceSize.width: symbol.pointSize
        sourceSize.height: symbol.pointSize
    }
}
