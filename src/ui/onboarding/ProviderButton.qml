import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A wide row that picks a mail provider: its symbol, its name and a chevron.
// The whole row is the button.
AbstractButton {
    id: button

    property string symbolName
    property color color: Theme.primaryText

    hoverEnabled: true
    padding: 12
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        radius: 10
        color: button.down ? Theme.hoverFill : Theme.controlBackground
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? Theme.accent : Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.2)
    }

    contentItem: RowLayout {
        spacing: 16
        Item {
            implicitWidth: 40
            implicitHeight: symbol.implicitHeight
            Symbol {
                id: symbol
                anchors.centerIn: parent
                symbolName: button.symbolName
                pointSize: Theme.title2.pixelSize
                tint: button.color
            }
        }
        Label {
            Layout.fillWidth: true
            text: button.text
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.primaryText
            elide: Text.ElideRight
        }
        Symbol {
            symbolName: "chevron.right"
            pointSize: Theme.body.pixelSize
            tint: Theme.secondaryText
        }
    }
}
