import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A button that shows its text as written (see PlainIconLabel).
Button {
    id: control

    contentItem: PlainIconLabel {
        control: control
    }
}
