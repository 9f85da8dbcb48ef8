import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A combo box whose entries show their text as written (see PlainMenuItem);
// its own box is a text field, which is plain already. Its list drops on the
// face of a menu, edged to show over a page or a list (PopupSurface).
ComboBox {
    id: control

    delegate: PlainMenuItem {
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                               : modelData
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
    }
    popup.background: PopupSurface {
        color: control.palette.base
        shadowColor: control.palette.shadow
    }
}
