import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Emails

// "Move to:" and the target picker: "Select category..." for none, then
// every other category with its colour.
Rectangle {
    id: section

    required property BulkRecategorizeSheetModel model

    implicitHeight: column.implicitHeight + 24
    color: Theme.controlBackground

    component CategoryEntry: RowLayout {
        property string name
        property color dotColor
        property bool hasDot: true

        spacing: 8

        Rectangle {
            visible: parent.hasDot
            implicitWidth: 12
            implicitHeight: 12
            radius: 6
            color: parent.dotColor
        }
        Label {
            Layout.fillWidth: true
            text: parent.name
            textFormat: Text.PlainText
            font: Theme.body
            elide: Text.ElideRight
        }
    }

    ColumnLayout {
        id: column

        anchors {
            left: parent.left
            right: parent.right
            verticalCenter: parent.verticalCenter
            leftMargin: 16
            rightMargin: 16
        }
        spacing: 8

        Label {
            text: qsTr("Move to:")
            font: Theme.headline
        }
        PlainComboBox {
            id: picker

            readonly property var entries: [{ name: qsTr("Select category..."), color: "transparent", dot: false }]
                .concat(section.model.targets.map(target => ({ name: target.name, color: target.color, dot: true })))

            Layout.fillWidth: true
            // The entry drawn in place of the default text field keeps its room.
            leftPadding: 8
            topPadding: 6
            bottomPadding: 6
            font: Theme.body
            model: entries
            textRole: "name"
            currentIndex: section.model.targetIndex + 1
            Accessible.name: qsTr("Target Category")
            ToolTip.text: qsTr("Choose the category to move selected emails to")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onActivated: index => section.model.targetIndex = index - 1

            contentItem: CategoryEntry {
                name: picker.displayText
                dotColor: picker.currentIndex > 0 ? picker.entries[picker.currentIndex].color : "transparent"
                hasDot: picker.currentIndex > 0
            }
            delegate: ItemDelegate {
                required property var modelData
                required property int index

                width: ListView.view ? ListView.view.width : implicitWidth
                highlighted: picker.highlightedIndex === index
                font: Theme.body
                Accessible.name: modelData.name
                contentItem: CategoryEntry {
                    name: modelData.name
                    dotColor: modelData.color
                    hasDot: modelData.dot
                }
            }
        }
    }
}
