import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A toolbar item: a symbol and its title, or the symbol alone while its row
// has no room for the titles (see ToolbarRow), with its help text on hover.
// An item without a title is a bare symbol named by its help text.
PlainToolButton {
    id: button

    property string symbolName
    property string help
    property bool compact: false
    // Buttons of a lower rank give up their titles first where the row is short.
    property int titleRank: 0
    // The width it takes with its title, whether or not the title shows, and without.
    readonly property real titledWidth: bareWidth + (text !== "" ? spacing + titleMeasure.implicitWidth : 0)
    readonly property real bareWidth: leftPadding + rightPadding + icon.width

    display: compact || text === "" ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
    icon.source: Icons.source(symbolName)
    icon.width: Math.round(Theme.body.pixelSize * 1.15)
    icon.height: Math.round(Theme.body.pixelSize * 1.15)
    font: Theme.body
    Accessible.name: text !== "" ? text : help
    Accessible.description: help
    ToolTip.text: help !== "" ? help : text
    ToolTip.visible: hovered && ToolTip.text !== "" && (help !== "" || display === AbstractButton.IconOnly)
    ToolTip.delay: 600

    // Measured as the title is drawn, so that the row's decision and the
    // button's own width agree to the pixel.
    Text {
        id: titleMeasure
        visible: false
        text: button.text
        textFormat: Text.PlainText
        font: button.font
    }
}
