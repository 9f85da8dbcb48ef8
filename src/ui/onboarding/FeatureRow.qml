import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One highlight of the welcome page: a coloured symbol and its line.
RowLayout {
    id: row

    property string icon
    property string text
    property color color: Theme.primaryText

    spacing: 12

    Item {
        implicitWidth: Math.max(24, symbol.implicitWidth)
        implicitHeight: symbol.implicitHeight
        Symbol {
            id: symbol
            anchors.centerIn: parent
            symbolName: row.icon
            pointSize: Theme.title3.pixelSize
            tint: row.color
        }
    }
    Label {
        Layout.fillWidth: true
        text: row.text
        textFormat: Text.PlainText
        font: Theme.body
        wrapMode: Text.WordWrap
    }
}
