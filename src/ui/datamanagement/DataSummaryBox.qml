import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// What an export would hold, one row per kind of data. The rows keep the
// desktop's own text size, whatever the text scale.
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
                    implicitWidth: 20
                    implicitHeight: unscaledBody.pixelSize
                    Symbol {
                        anchors.centerIn: parent
                        symbolName: row.modelData.icon
                        pointSize: unscaledBody.pixelSize
                        tint: Theme.blue
                    }
                }
                Label {
                    text: row.modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: unscaledBody.pixelSize
                    color: Theme.secondaryText
                }
                Item {
                    Layout.fillWidth: true
                }
                Label {
                    text: row.modelData.value
                    textFormat: Text.PlainText
                    font.pixelSize: unscaledBody.pixelSize
                    font.weight: Font.Medium
                    color: row.modelData.tone === "green" ? Theme.readableOn(Theme.green, Theme.windowBackground)
                         : row.modelData.tone === "secondary" ? Theme.secondaryText : Theme.primaryText
                }
            }
        }
    }

    QtObject {
        id: unscaledBody
        readonly property real pixelSize: Theme.body.pixelSize / Math.max(Theme.textScale, 0.01)
    }
}
