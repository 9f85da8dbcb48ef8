import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A menu entry that is one of several of which exactly one holds (one sort
// order of a few): marked as a radio button is, never as a check box, which
// reads as an option to switch on beside the others.
PlainMenuItem {
    id: control

    checkable: true
    Accessible.role: Accessible.RadioButton

    indicator: RadioMark {
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        button: control
        visible: control.checkable
    }
}
