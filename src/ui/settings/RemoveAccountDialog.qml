import QtQuick
import QtQuick.Controls
import Quillmarsh.Common
import Quillmarsh.Settings

// Asks before an account goes with its mail, tasks and sign-in, naming the
// account's address. Return does not remove it; Escape keeps it.
AlertDialog {
    id: dialog

    property AccountsPageModel page
    property string accountId

    function ask(id) {
        accountId = id;
        open();
    }

    objectName: "removalQuestion"
    parent: Overlay.overlay
    title: qsTr("Remove Account?")
    message: page ? page.removalQuestion(accountId) : ""
    cancelText: qsTr("Cancel")
    actionText: qsTr("Remove")
    destructive: true
    onAction: page.removeAccount(accountId)
}
