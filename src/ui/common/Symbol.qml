import QtQuick
import QtQuick.Controls.impl
import Quillmarsh.Common

// A symbol of the texts drawn as its icon of the theme, at a size in points
// that follows the text scale when taken from a Theme font.
IconImage {
    id: symbol

    property string symbolName
    property real pointSize: Theme.caption.pixelSize

    name: Icons.name(symbolName)
    sourceSize.width: pointSize
    sourceSize.height: pointSize
    Accessible.ignored: true
}
