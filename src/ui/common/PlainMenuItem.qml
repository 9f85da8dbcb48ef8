import QtQuick
import QtQuick.Controls

// A menu entry that shows its text as written, for names that come from a
// message, a provider or the user (categories, models, accounts): the
// style's entry would render markup in them and load its images.
MenuItem {
    id: control

    contentItem: Label {
        readonly property real arrowPadding: control.subMenu && control.arrow ? control.arrow.width + control.spacing : 0
        readonly property real indicatorPadding: control.checkable && control.indicator
                                                 ? control.indicator.width + control.spacing : 0

        leftPadding: control.mirrored ? arrowPadding : indicatorPadding
        rightPadding: control.mirrored ? indicatorPadding : arrowPadding
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.down || control.highlighted ? control.palette.highlightedText : control.palette.text
    }
}
