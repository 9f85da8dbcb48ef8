import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// The text-size commands. Every window follows the size at once.
EdgedMenu {
    title: qsTr("&View")

    TextScaleCommands {
        id: commands
    }

    Action {
        text: qsTr("Make Text Bigger")
        shortcut: StandardKey.ZoomIn
        enabled: commands.canMakeBigger
        onTriggered: commands.makeBigger()
    }
    Action {
        text: qsTr("Make Text Smaller")
        shortcut: StandardKey.ZoomOut
        enabled: commands.canMakeSmaller
        onTriggered: commands.makeSmaller()
    }
    Action {
        text: qsTr("Actual Size")
        shortcut: "Ctrl+0"
        enabled: commands.canReset
        onTriggered: commands.reset()
    }
    MenuSeparator {}
    PlainMenuItem {
        text: commands.sizeText
        enabled: false
    }
}
