import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One category of the categories tab: its colour, name and description,
// with buttons to edit the description and, for all but "Other", to delete.
Item {
    id: row

    required property string categoryId
    required property string name
    required property string description
    required property bool hasDescription
    required property color color
    required property bool canDelete

    signal editRequested(string categoryId)
    signal deleteRequested(string categoryId)

    implicitHeight: content.implicitHeight + 8
    Accessible.role: Accessible.ListItem
    Accessible.name: hasDescription ? name + ", " + description : name

    RowLayout {
        id: content
        anchors {
            left: parent.left
            right: parent.right
            verticalCenter: parent.verticalCenter
            leftMargin: 8
            rightMargin: 8
        }
        spacing: 12

        Rectangle {
            implicitWidth: 20
            implicitHeight: 20
            radius: 10
            color: row.color
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                font.pixelSize: Theme.body.pixelSize
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: row.hasDescription
                text: row.description
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        ToolButton {
            display: AbstractButton.IconOnly
            icon.source: Icons.source("pencil.circle")
            icon.color: Theme.blue
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            text: qsTr("Edit category description")
            Accessible.name: text + " " + row.name
            ToolTip.text: text
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: row.editRequested(row.categoryId)
        }
        // Keeps its place for "Other", so that the edit buttons line up.
        Item {
            implicitWidth: deleteButton.implicitWidth
            implicitHeight: deleteButton.implicitHeight

            ToolButton {
                id: deleteButton

                anchors.fill: parent
                visible: row.canDelete
                display: AbstractButton.IconOnly
                icon.source: Icons.source("trash")
                icon.color: Theme.red
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                text: qsTr("Delete this category (cannot delete 'Other')")
                Accessible.name: qsTr("Delete category %1").arg(row.name)
                ToolTip.text: text
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: row.deleteRequested(row.categoryId)
            }
        }
    }
}
