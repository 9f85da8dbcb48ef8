import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// Shown while the master key is unlocked, and after an unlock failed.
Item {
    id: lock

    Label {
        anchors.centerIn: parent
        text: qsTr("Unlocking Quillmarsh…")
        font: Theme.title2
    }
}
