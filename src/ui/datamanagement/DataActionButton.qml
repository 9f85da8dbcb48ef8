import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A large button of the Data tab: a symbol and its title, or a small busy
// indicator while its action runs, with a tooltip.
PlainButton {
    id: button

    property string symbolName
    property string help
    property bool busy: false

    Layout.alignment: Qt.AlignHCenter
    topPadding: 8
    bottomPadding: 8
    leftPadding: 16
    rightPadding: 16
    font: Theme.body
    Accessible.name: text
    ToolTip.text: help
    ToolTip.visible: hovered && help !== ""
    ToolTip.delay: 600

    contentItem: Item {
        implicitWidth: busy ? spinner.implicitWidth : title.implicitWidth
        implicitHeight: title.implicitHeight

        RowLayout {
            id: title
            anchors.centerIn: parent
            visible: !button.busy
            spacing: 6

            Symbol {
                symbolName: button.symbolName
                pointSize: button.font.pixelSize
                tint: label.color
            }
            Label {
                id: label
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.destructive ? button.destructiveText : button.palette.buttonText
            }
        }
        Spinner {
            size: title.implicitHeight + 4
            id: spinner
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
        }
    }
}
