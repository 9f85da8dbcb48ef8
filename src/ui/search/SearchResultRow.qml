import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One hit: the sender, the score as a percentage, the date, the subject, a
// preview of the body and the message's category, as found by the search.
// The whole row takes a click.
Rectangle {
    id: row

    required property int index
    required property string emailId
    required property string sender
    required property string scoreText
    required property string dateText
    required property string subject
    required property bool hasPreview
    required property string preview
    required property bool hasChip
    required property string chipName
    required property color chipColor

    signal activated(int index)

    implicitHeight: column.implicitHeight + 24
    color: hover.hovered ? Theme.hoverFill : Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g,
                                                     Theme.controlBackground.b, 0.5)
    Accessible.role: Accessible.Button
    Accessible.name: [subject, sender, scoreText, dateText, hasChip ? chipName : ""].filter(part => part !== "").join(", ")
    Accessible.onPressAction: row.activated(row.index)

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: row.activated(row.index)
    }

    ColumnLayout {
        id: column
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            margins: 12
        }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                Layout.fillWidth: true
                text: row.sender
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Rectangle {
                implicitWidth: score.implicitWidth + 12
                implicitHeight: score.implicitHeight + 4
                radius: 4
                color: Qt.rgba(1.0, 0.8, 0.0, 0.2)

                RowLayout {
                    id: score
                    anchors.centerIn: parent
                    spacing: 4

                    Symbol {
                        symbolName: "star.fill"
                        pointSize: Theme.caption2.pixelSize
                        tint: "#e6a700"
                    }
                    Label {
                        text: row.scoreText
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.Medium
                    }
                }
            }
            Label {
                text: row.dateText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
        Label {
            Layout.fillWidth: true
            text: row.subject
            textFormat: Text.PlainText
            font.pixelSize: Theme.body.pixelSize
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Label {
            Layout.fillWidth: true
            visible: row.hasPreview
            text: row.preview
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            visible: row.hasChip
            spacing: 4

            Rectangle {
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: row.chipColor
            }
            Label {
                Layout.fillWidth: true
                text: row.chipName
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }
    }
}
