import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A state of what a toolbar acts on, among its buttons: a symbol and its
// title. There is nothing to press, so it is never drawn as a button (a
// dimmed one would read as an action not offered now), and it keeps its
// title where the buttons show only their symbols (a bare mark says little).
Control {
    id: mark

    property string symbolName
    property string text
    property color tint: Theme.green
    // What it takes in its row, as a toolbar button's titled width (see ToolbarRow).
    readonly property real titledWidth: implicitWidth

    padding: 6
    font: Theme.body
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    contentItem: RowLayout {
        spacing: 6

        Symbol {
            symbolName: mark.symbolName
            pointSize: Math.round(Theme.body.pixelSize * 1.15)
            tint: mark.tint
        }
        Label {
            text: mark.text
            textFormat: Text.PlainText
            font: mark.font
            color: Theme.primaryText
        }
    }
}
