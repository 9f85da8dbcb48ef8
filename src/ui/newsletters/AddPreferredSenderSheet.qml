import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Newsletters

// The sheet that adds a preferred sender: an address (it must hold an "@"),
// an optional name and note. Return adds, Escape and Cancel leave; both
// clear the fields for the next time.
Dialog {
    id: sheet

    property PreferredSendersModel senders

    objectName: "addPreferredSenderSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(450 * Theme.textScale, parent ? parent.width - 32 : 450)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    font: Theme.body
    title: qsTr("Add Preferred Sender")
    header: null

    onOpened: addressField.input.forceActiveFocus()
    onClosed: {
        if (senders && senders.showingAddSender)
            senders.cancelAddSender();
    }

    Connections {
        target: sheet.senders
        function onAddSheetChanged() {
            if (sheet.senders.showingAddSender && !sheet.visible)
                sheet.open();
            else if (!sheet.senders.showingAddSender && sheet.visible)
                sheet.close();
        }
    }

    component Field: ColumnLayout {
        id: field

        property alias label: caption.text
        property alias placeholderText: input.placeholderText
        property alias text: input.text
        property alias input: input

        signal edited(string text)

        Layout.fillWidth: true
        spacing: 8

        Label {
            id: caption
            font: Theme.caption
            color: Theme.secondaryText
        }
        TextField {
            id: input
            Layout.fillWidth: true
            font: Theme.body
            Accessible.name: caption.text
            onTextEdited: field.edited(text)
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
        Field {
            id: addressField

            label: qsTr("Email Address *")
            placeholderText: "name@example.com"
            text: sheet.senders ? sheet.senders.newSenderAddress : ""
            onEdited: text => sheet.senders.newSenderAddress = text
        }
        Field {
            label: qsTr("Display Name")
            placeholderText: qsTr("Sender Name (optional)")
            text: sheet.senders ? sheet.senders.newSenderName : ""
            onEdited: text => sheet.senders.newSenderName = text
        }
        Field {
            label: qsTr("Note")
            placeholderText: qsTr("Why do you want to keep emails from this sender? (optional)")
            text: sheet.senders ? sheet.senders.newSenderNote : ""
            onEdited: text => sheet.senders.newSenderNote = text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Button {
                text: qsTr("Cancel")
                Accessible.name: text
                onClicked: sheet.senders.cancelAddSender()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "addSenderButton"
                enabled: sheet.senders ? sheet.senders.isValid : false
                highlighted: true
                text: qsTr("Add Sender")
                Accessible.name: text
                onClicked: sheet.senders.addSender()
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && sheet.senders && sheet.senders.isValid
        onActivated: sheet.senders.addSender()
    }
}
