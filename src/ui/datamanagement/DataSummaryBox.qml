import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// What an export would hold, one row per kind of data, in body text that
// follows the text scale like the rest of the tab.
Frame {
    id: box

    property var rows: []

    padding: 16

    ColumnLayout {
        anchors {
            left: parent.left
            right: parent.right
        }
        spacing: 12

        Label {
            Layout.bottomMargin: 4
            text: qsTr("What will be exported:")
            font: Theme.caption
            color: Theme.secondaryText
        }
        Repeater {
            model: box.rows

            RowLayout {
                id: row

                required property var modelData

                Layout.fillWidth: true
                spacing: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.label + ": " + modelData.value

                Item {
                    implicitWidth: Math.round(20 * Theme.textScale)
                    implicitHeight: Theme.body.pixelSize
                    Symbol {
                        anchors.centerIn: parent
                        symbolName: row.modelData.icon
                        pointSize: Theme.body.pixelSize
                        tint: Theme.blue
                    }
                }
                Label {
                    text: row.modelData.label
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.secondaryText
                }
                Item {
                    Layout.fillWidth: true
                }
                Label {
                    text: row.modelData.value
                    textFormat: Text.PlainText
                    font.family: Theme.body.family
                    font.pixelSize: Theme.body.pixelSize
                    font.weight: Font.Medium
                    color: row.modelData.tone === "green" ? Theme.readableOn(Theme.green, Theme.windowBackground)
                         : row.modelData.tone === "secondary" ? Theme.secondaryText : Theme.primaryText
                }
            }
        }
    }
}
