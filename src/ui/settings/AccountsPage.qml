import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// The connected mail accounts.
Item {
    Label {
        anchors.centerIn: parent
        text: qsTr("Accounts")
        font: Theme.title3
    }
}
