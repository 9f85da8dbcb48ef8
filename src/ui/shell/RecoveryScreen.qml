import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// Shown while the store could not be loaded.
Item {
    id: recovery

    Label {
        anchors.centerIn: parent
        text: qsTr("Database Problem")
        font: Theme.title2
    }
}
