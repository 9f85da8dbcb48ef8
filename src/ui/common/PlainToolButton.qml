import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A tool button that shows its text as written (see PlainIconLabel).
ToolButton {
    id: control

    contentItem: PlainIconLabel {
        control: control
    }
}
