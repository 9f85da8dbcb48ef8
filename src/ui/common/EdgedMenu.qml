import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A menu whose edge shows against what it opens over (PopupSurface).
Menu {
    id: control

    background: PopupSurface {
        color: control.palette.base
        shadowColor: control.palette.shadow
    }
}
