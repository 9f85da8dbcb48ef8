import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Newsletters

// The note of one preferred sender, kept exactly as typed; an empty note
// removes it. Return saves, Escape and Cancel leave it as it was.
Dialog {
    id: sheet

    property PreferredSendersModel senders

    objectName: "editNoteSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(450 * Theme.textScale, parent ? parent.width - 32 : 450)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    font: Theme.body
    title: senders ? senders.editNoteTitle : ""
    header: null

    onOpened: noteField.forceActiveFocus()
    onClosed: {
        if (senders && senders.showingEditNote)
            senders.cancelEditNote();
    }

    Connections {
        target: sheet.senders
        function onNoteSheetChanged() {
            if (sheet.senders.showingEditNote && !sheet.visible)
                sheet.open();
            else if (!sheet.senders.showingEditNote && sheet.visible)
                sheet.close();
        }
    }

    contentItem: ColumnLayout {
        spacing: 20

        Label {
            Layout.fillWidth: true
            text: sheet.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.title2.pixelSize
            font.weight: Font.Bold
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: qsTr("Note")
                font: Theme.caption
                color: Theme.secondaryText
            }
            TextField {
                id: noteField

                Layout.fillWidth: true
                font: Theme.body
                placeholderText: qsTr("Why do you want to keep emails from this sender?")
                text: sheet.senders ? sheet.senders.editedNote : ""
                onTextEdited: sheet.senders.editedNote = text
                Accessible.name: qsTr("Note")
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Button {
                text: qsTr("Cancel")
                Accessible.name: text
                onClicked: sheet.senders.cancelEditNote()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                highlighted: true
                text: qsTr("Save")
                Accessible.name: text
                onClicked: sheet.senders.saveNote()
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened
        onActivated: sheet.senders.saveNote()
    }
}
