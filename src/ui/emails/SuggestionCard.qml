import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One suggested category; a click anywhere toggles it.
AbstractButton {
    id: card

    required property string name
    required property string description
    required property string rationale
    required property var examples
    required property bool selected

    padding: 12
    Accessible.name: name
    Accessible.role: Accessible.CheckBox
    Accessible.checked: selected

    background: Rectangle {
        radius: 8
        color: card.selected ? Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.1)
                             : Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.05)
        border.width: card.selected ? 2 : 1
        border.color: card.selected ? Theme.blue : Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.2)
    }

    contentItem: RowLayout {
        spacing: 12

        Symbol {
            Layout.alignment: Qt.AlignTop
            symbolName: card.selected ? "checkmark.circle.fill" : "circle"
            pointSize: Theme.title3.pixelSize
            tint: card.selected ? Theme.blue : Theme.gray
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                Layout.fillWidth: true
                text: card.name
                textFormat: Text.PlainText
                font: Theme.headline
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: card.description
                textFormat: Text.PlainText
                font: Theme.subheadline
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Symbol {
                    Layout.alignment: Qt.AlignTop
                    symbolName: "lightbulb.fill"
                    pointSize: Theme.caption.pixelSize
                    tint: "#FFCC00"
                }
                Label {
                    Layout.fillWidth: true
                    text: card.rationale
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: card.examples.length > 0
                spacing: 4
                Label {
                    text: qsTr("Examples:")
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
                Repeater {
                    model: card.examples
                    delegate: Label {
                        required property string modelData
                        Layout.fillWidth: true
                        text: "• " + modelData
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
