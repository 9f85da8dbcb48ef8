import QtQuick
import Quillmarsh.Common

// The text-size keys for a window without the View menu.
Item {
    TextScaleCommands {
        id: commands
    }
    Shortcut {
        sequences: [StandardKey.ZoomIn, "Ctrl+="]
        enabled: commands.canMakeBigger
        onActivated: commands.makeBigger()
    }
    Shortcut {
        sequences: [StandardKey.ZoomOut]
        enabled: commands.canMakeSmaller
        onActivated: commands.makeSmaller()
    }
    Shortcut {
        sequence: "Ctrl+0"
        enabled: commands.canReset
        onActivated: commands.reset()
    }
}
