import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One choice of a ChoiceBar: its symbol, if any, and its title; `checked`
// when it is the chosen one.
Button {
    id: choice

    property string symbolName

    checkable: true
    hoverEnabled: true
    font: Theme.body
    leftPadding: 12
    rightPadding: 12
    topPadding: 5
    bottomPadding: 5
    Accessible.name: text

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight

        RowLayout {
            id: label

            anchors.centerIn: parent
            spacing: 6

            Symbol {
                visible: choice.symbolName !== ""
                symbolName: choice.symbolName
                pointSize: choice.font.pixelSize
                tint: title.color
            }
            Label {
                id: title

                text: choice.text
                textFormat: Text.PlainText
                font: choice.font
                color: choice.enabled ? Theme.primaryText : Theme.secondaryText
            }
        }
    }
    background: ChoiceBackground {
        control: choice
    }
}
