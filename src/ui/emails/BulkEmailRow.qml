import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One message of the bulk recategorise sheet: a tick, the subject, the sender
// and date, and at most two of its labels. A press anywhere flips the tick.
AbstractButton {
    id: row

    required property int index
    required property string subject
    required property string sender
    required property string date
    required property var labels
    required property bool selected

    padding: 8
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: subject

    background: Rectangle {
        radius: 6
        color: row.selected ? Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.1) : "transparent"
    }

    contentItem: RowLayout {
        spacing: 12

        Symbol {
            Layout.alignment: Qt.AlignVCenter
            symbolName: row.selected ? "checkmark.circle.fill" : "circle"
            pointSize: Theme.title3.pixelSize
            tint: row.selected ? Theme.blue : Theme.gray
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                Layout.fillWidth: true
                text: row.subject
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.Medium
                color: Theme.primaryText
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Label {
                    Layout.fillWidth: true
                    text: row.sender
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
                Label {
                    text: row.date
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
            Row {
                visible: row.labels.length > 0
                spacing: 4

                Repeater {
                    model: row.labels

                    Rectangle {
                        id: chip

                        required property var modelData

                        implicitWidth: chipRow.implicitWidth + 12
                        implicitHeight: chipRow.implicitHeight + 4
                        radius: 4
                        color: Qt.rgba(modelData.color.r, modelData.color.g, modelData.color.b, 0.15)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.text

                        Row {
                            id: chipRow

                            readonly property color textColor: Theme.chipText(chip.modelData.color,
                                                                              chip.modelData.color, 0.15,
                                                                              Theme.windowBackground)

                            anchors.centerIn: parent
                            spacing: 3

                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                symbolName: chip.modelData.symbol
                                pointSize: Theme.caption2.pixelSize
                                tint: chipRow.textColor
                            }
                            Label {
                                text: chip.modelData.text
                                textFormat: Text.PlainText
                                font: Theme.caption2
                                color: chipRow.textColor
                            }
                        }
                    }
                }
            }
        }
    }
}
