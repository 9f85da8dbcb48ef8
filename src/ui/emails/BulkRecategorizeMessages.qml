import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Emails

// The messages offered for the move, each with its tick, under the
// toggle-all button and the count of ticked ones.
ColumnLayout {
    id: section

    required property BulkRecategorizeSheetModel model

    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 16
        Layout.rightMargin: 16

        Label {
            Layout.fillWidth: true
            text: qsTr("Select emails to move:")
            font: Theme.headline
            elide: Text.ElideRight
        }
        PlainButton {
            flat: true
            text: section.model.toggleAllText
            font: Theme.caption
            ToolTip.text: qsTr("Toggle selection of all emails in this category")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            Accessible.name: text
            onClicked: section.model.toggleAll()
        }
    }
    Label {
        Layout.leftMargin: 16
        text: section.model.selectionCaption
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
    }
    ListView {
        id: rows

        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: 4
        clip: true
        spacing: 4
        leftMargin: 12
        rightMargin: 12
        bottomMargin: 8
        model: section.model
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Emails to move")
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }
        delegate: BulkEmailRow {
            width: rows.width - rows.leftMargin - rows.rightMargin
            onClicked: section.model.toggleEmailSelection(index)
        }
    }
}
