import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One backup on offer; a click anywhere on it chooses it.
Rectangle {
    id: row

    required property string filename
    required property string typeText
    required property color typeColor
    required property string dateText
    required property string timeText
    required property string emailCountText
    required property string taskCountText
    required property string sizeText
    required property bool isSelected

    signal chosen(string filename)

    implicitHeight: content.implicitHeight + 16
    radius: 6
    color: isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1) : "transparent"
    Accessible.role: Accessible.RadioButton
    Accessible.name: typeText + " " + dateText + " " + timeText
    Accessible.checked: isSelected

    TapHandler {
        onTapped: row.chosen(row.filename)
    }

    RowLayout {
        id: content
        anchors {
            fill: parent
            margins: 8
        }
        spacing: 10

        Symbol {
            symbolName: row.isSelected ? "checkmark.circle.fill" : "circle"
            pointSize: Theme.body.pixelSize
            tint: row.isSelected ? Theme.accent : Theme.secondaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            RowLayout {
                spacing: 8
                Rectangle {
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: row.typeColor
                }
                Label {
                    text: row.typeText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body.pixelSize
                    font.weight: Font.Medium
                }
                Label {
                    text: row.dateText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
                Label {
                    text: row.timeText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
            RowLayout {
                spacing: 12
                Repeater {
                    model: [row.emailCountText, row.taskCountText, row.sizeText]
                    delegate: Label {
                        required property string modelData
                        text: modelData
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
