import QtQuick
import Quillmarsh.Common

// A symbol of the texts drawn as its icon of the theme, at a size in points
// that follows the text scale when taken from a Theme font. Single-colour
// icons take the tint; icons that carry their own colours keep them, since a
// tint would flood them into a blot. A symbol on a filled circle is its glyph
// in white (dark where white would not stand out) on a disc of the tint; "circle" is a ring of the tint.
Item {
    id: symbol

    property string symbolName
    property real pointSize: Theme.caption.pixelSize
    property color tint: Theme.primaryText

    readonly property int shape: Icons.shape(symbolName)

    implicitWidth: pointSize
    implicitHeight: pointSize
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        visible: symbol.shape !== Icons.Plain
        radius: width / 2
        color: symbol.shape === Icons.Disc ? symbol.tint : "transparent"
        border.width: symbol.shape === Icons.Ring ? Math.max(1, Math.round(symbol.pointSize / 12)) : 0
        border.color: symbol.tint
    }
    Image {
        readonly property real side: symbol.shape === Icons.Disc ? Math.round(symbol.pointSize * 0.62)
                                                                 : symbol.pointSize
        // A disc too light for a white glyph takes a dark one.
        readonly property color fill: symbol.shape === Icons.Disc ? Theme.glyphOn(symbol.tint)
                                      : Icons.isColoured(symbol.symbolName) ? "transparent" : symbol.tint

        anchors.centerIn: parent
        width: side
        height: side
        visible: symbol.shape !== Icons.Ring
        source: Icons.drawing(symbol.symbolName, fill)
        sourceSize.width: side
        sourceSize.height: side
    }
}
