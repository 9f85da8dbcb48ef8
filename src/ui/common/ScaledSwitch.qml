import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Fusion.impl as Fusion
import Quillmarsh.Common

// A switch whose track and handle grow with the text size, as its title
// does: the style draws them at one size whatever the text. Its title is
// plain text.
Switch {
    id: control

    readonly property real grown: Math.max(1, Theme.textScale)

    indicator: Item {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: Math.round(drawn.implicitWidth * control.grown)
        implicitHeight: Math.round(drawn.implicitHeight * control.grown)

        Fusion.SwitchIndicator {
            id: drawn

            control: control
            transform: Scale {
                xScale: control.grown
                yScale: control.grown
            }
        }
    }
    contentItem: Text {
        leftPadding: !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.palette.text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
