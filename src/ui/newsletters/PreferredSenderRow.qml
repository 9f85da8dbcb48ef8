import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One preferred sender: who, the user's note when there is one, and since
// when. A right click offers Edit Note and Remove.
ItemDelegate {
    id: row

    required property int index
    required property string senderId
    required property string displayName
    required property string senderAddress
    required property string note
    required property bool hasNote
    required property string addedText
    property bool isCurrent: false

    signal editNoteRequested(string senderId)
    signal removeRequested(string senderId)

    topPadding: 8
    bottomPadding: 8
    leftPadding: 20
    rightPadding: 20
    background: Rectangle {
        color: row.isCurrent || row.hovered ? Theme.selectedBackground(row.isCurrent, row.hovered) : "transparent"
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: displayName

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    contentItem: RowLayout {
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            Label {
                Layout.fillWidth: true
                text: row.displayName
                textFormat: Text.PlainText
                font: Theme.headline
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: row.senderAddress
                textFormat: Text.PlainText
                font: Theme.subheadline
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 2
                visible: row.hasNote
                spacing: 4

                Symbol {
                    Layout.alignment: Qt.AlignTop
                    symbolName: "note.text"
                    pointSize: Theme.caption.pixelSize
                    tint: Theme.secondaryText
                }
                Label {
                    Layout.fillWidth: true
                    text: row.note
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop | Qt.AlignRight
            spacing: 4

            // The theme's filled star carries no colour of its own to tint.
            Label {
                Layout.alignment: Qt.AlignRight
                text: "\u2605"
                font.pixelSize: Theme.body.pixelSize
                color: "#e6b800"
                Accessible.ignored: true
            }
            Label {
                Layout.alignment: Qt.AlignRight
                text: row.addedText
                textFormat: Text.PlainText
                font: Theme.caption2
                color: Theme.secondaryText
            }
        }
    }

    EdgedMenu {
        id: menu

        MenuItem {
            icon.source: Icons.source("note.text")
            text: qsTr("Edit Note")
            Accessible.name: text
            onTriggered: row.editNoteRequested(row.senderId)
        }
        MenuSeparator {}
        MenuItem {
            icon.source: Icons.source("trash")
            text: qsTr("Remove")
            palette.windowText: Theme.readableOn(Theme.red, Theme.windowBackground)
            Accessible.name: text
            onTriggered: row.removeRequested(row.senderId)
        }
    }
}
