import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// A menu entry that shows its text as written, for names that come from a
// message, a provider or the user (categories, models, accounts): the
// style's entry would render markup in them and load its images.
MenuItem {
    id: control

    contentItem: PlainIconLabel {
        readonly property real arrowPadding: control.subMenu && control.arrow ? control.arrow.width + control.spacing : 0
        readonly property real indicatorPadding: control.checkable && control.indicator
                                                 ? control.indicator.width + control.spacing : 0

        control: control
        alignment: Qt.AlignLeft
        leftPadding: control.mirrored ? arrowPadding : indicatorPadding
        rightPadding: control.mirrored ? indicatorPadding : arrowPadding
        color: control.down || control.highlighted ? control.palette.highlightedText : control.palette.text
    }
}
