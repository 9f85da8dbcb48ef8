import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Settings

// Asks before an account goes with its mail, tasks and sign-in, naming the
// account's address. Cancel is the default.
Dialog {
    id: dialog

    property AccountsPageModel page
    property string accountId

    function ask(id) {
        accountId = id;
        open();
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 420, 420)
    modal: true
    Overlay.modal: ModalDim {}
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Remove Account?")
    font: Theme.body

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.bold: true
        padding: 6
    }

    ColumnLayout {
        anchors {
            left: parent.left
            right: parent.right
        }
        spacing: 16

        Label {
            objectName: "removalQuestion"
            Layout.fillWidth: true
            text: dialog.page ? dialog.page.removalQuestion(dialog.accountId) : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Item {
                Layout.fillWidth: true
            }
            Button {
                id: cancelButton
                text: qsTr("Cancel")
                focus: true
                Accessible.name: text
                onClicked: dialog.close()
            }
            PlainButton {
                text: qsTr("Remove")
                destructive: true
                Accessible.name: text
                onClicked: {
                    dialog.page.removeAccount(dialog.accountId);
                    dialog.close();
                }
            }
        }
    }
}
