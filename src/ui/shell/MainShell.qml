import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The main window once unlocked and loaded.
Item {
    id: shell

    readonly property string windowTitle: "Quillmarsh"

    Label {
        anchors.centerIn: parent
        text: "Quillmarsh"
        font: Theme.title
    }
}
