import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Tasks

// The task's message in the detail sheet: the loaded message with a way to
// open it, else the task's snapshot marked as archived, else "Email not found".
TaskSheetSection {
    id: section

    property TaskDetailSheetModel sheet
    readonly property var info: sheet ? sheet.emailSection : ({ kind: "missing" })

    heading: qsTr("Email")

    Rectangle {
        Layout.fillWidth: true
        visible: section.info.kind !== "missing"
        implicitHeight: cardColumn.implicitHeight + 24
        radius: 8
        color: Theme.controlBackground

        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4

            Label {
                Layout.fillWidth: true
                text: section.info.subject ?? ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.Medium
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            RowLayout {
                Layout.fillWidth: true
                visible: (section.info.from ?? "") !== "" || (section.info.date ?? "") !== ""

                Label {
                    Layout.fillWidth: true
                    visible: (section.info.from ?? "") !== ""
                    text: qsTr("From: ") + (section.info.from ?? "")
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
                Label {
                    visible: text !== ""
                    text: section.info.date ?? ""
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
    }
    Button {
        visible: section.info.kind === "email"
        flat: true
        text: qsTr("View Full Email")
        icon.source: Icons.source("envelope.open")
        palette.buttonText: Theme.accent
        Accessible.name: text
        onClicked: section.sheet.viewFullEmail()
    }
    Label {
        visible: section.info.kind === "snapshot"
        text: qsTr("Email archived")
        font.pixelSize: Theme.caption.pixelSize
        font.italic: true
        color: Theme.secondaryText
    }
    Label {
        visible: section.info.kind === "missing"
        text: qsTr("Email not found")
        font.italic: true
        color: Theme.secondaryText
    }
}
