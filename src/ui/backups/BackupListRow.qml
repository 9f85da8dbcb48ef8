import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One backup of the list: its type's dot, when it was made, its type and
// size. A click selects it; a right click offers Export, Restore and Delete.
ItemDelegate {
    id: row

    required property string backupId
    required property string dateText
    required property string typeText
    required property color typeColor
    required property string sizeText
    required property bool isSelected

    signal exportRequested(string backupId)
    signal restoreRequested(string backupId)
    signal deleteRequested(string backupId)

    topPadding: 8
    bottomPadding: 8
    // The accent's light tint, as every selectable card has it, so that the
    // secondary texts stay readable.
    background: Rectangle {
        color: Theme.selectedBackground(row.isSelected, row.hovered)
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: typeText + ", " + dateText + ", " + sizeText
    Accessible.selected: isSelected

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    contentItem: RowLayout {
        spacing: 10

        Rectangle {
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: row.typeColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                Layout.fillWidth: true
                text: row.dateText
                textFormat: Text.PlainText
                font: Theme.headline
                wrapMode: Text.WordWrap
            }
            RowLayout {
                spacing: 8
                Label {
                    text: row.typeText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
                // Drawn at the body size between the two smaller texts.
                Label {
                    text: "\u2022"
                    font: Theme.body
                    color: Theme.secondaryText
                }
                Label {
                    text: row.sizeText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
    }

    EdgedMenu {
        id: menu

        MenuItem {
            text: qsTr("Export")
            icon.source: Icons.source("square.and.arrow.up")
            Accessible.name: text
            onTriggered: row.exportRequested(row.backupId)
        }
        MenuItem {
            text: qsTr("Restore")
            icon.source: Icons.source("arrow.uturn.backward")
            Accessible.name: text
            onTriggered: row.restoreRequested(row.backupId)
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Delete")
            icon.source: Icons.source("trash")
            palette.windowText: Theme.red
            Accessible.name: text
            onTriggered: row.deleteRequested(row.backupId)
        }
    }
}
