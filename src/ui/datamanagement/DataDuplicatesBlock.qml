import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.DataManagement

// Duplicate message rows: the removal button with their count, a notice
// when there are none, a small busy indicator until the first count.
ColumnLayout {
    id: block

    required property DataManagementModel model

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Symbol {
            symbolName: "doc.on.doc.fill"
            pointSize: Theme.headline.pixelSize
            tint: Theme.orange
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Remove Duplicate Emails")
            font: Theme.headline
            Accessible.role: Accessible.Heading
        }
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("The same message can be stored twice for one account. This keeps one copy per message (preferring the one with a category).")
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
    DataActionButton {
        visible: block.model.duplicateCountKnown && block.model.duplicateEmailRows >= 1
        enabled: !block.model.isDeduplicating
        busy: block.model.isDeduplicating
        text: block.model.removeDuplicatesText
        symbolName: "trash.slash"
        help: qsTr("Delete duplicate email rows (same message id and account). Keeps one row per message.")
        onClicked: block.model.removeDuplicateEmails()
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        visible: block.model.duplicateCountKnown && block.model.duplicateEmailRows === 0
        text: qsTr("No duplicate emails found")
        font: Theme.caption
        color: Theme.secondaryText
    }
    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: !block.model.duplicateCountKnown
        running: visible
        implicitWidth: Theme.body.pixelSize * 2
        implicitHeight: Theme.body.pixelSize * 2
        Accessible.name: qsTr("Counting duplicate emails")
    }
}
