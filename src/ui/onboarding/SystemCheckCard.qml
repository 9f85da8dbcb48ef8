import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Onboarding

// One requirement of the system check: what it is, what this computer has,
// and whether that is enough.
Rectangle {
    id: card

    required property string icon
    required property string title
    required property string value
    required property int status
    required property string message

    readonly property var statusSymbols: ["checkmark.circle.fill", "exclamationmark.triangle.fill",
        "xmark.circle.fill", "info.circle.fill"]
    readonly property var statusColors: [Theme.green, Theme.orange, Theme.red, Theme.blue]

    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Theme.controlBackground
    Accessible.role: Accessible.ListItem
    Accessible.name: title + ": " + value + ". " + message

    RowLayout {
        id: row
        anchors {
            fill: parent
            margins: 12
        }
        spacing: 12

        Item {
            Layout.preferredWidth: 32 * Theme.textScale
            implicitHeight: symbol.implicitHeight
            Symbol {
                id: symbol
                anchors.centerIn: parent
                symbolName: card.icon
                pointSize: Theme.title3.pixelSize
                tint: Theme.symbolOn(Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.7), [card.color])
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                text: card.value
                textFormat: Text.PlainText
                font.pixelSize: Theme.headline.pixelSize
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: card.message
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
        }
        Symbol {
            symbolName: card.statusSymbols[card.status]
            pointSize: Theme.title3.pixelSize
            tint: card.statusColors[card.status]
        }
    }
}
