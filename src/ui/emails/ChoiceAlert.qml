import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// An alert whose buttons keep the order given. `choices` holds each button's
// text; `cancelIndex` is the one Escape presses (-1: none). Pressing a button
// closes the alert and reports its position.
Dialog {
    id: alert

    property string message
    property var choices: []
    property int cancelIndex: -1
    property int destructiveIndex: -1

    signal chosen(int index)

    anchors.centerIn: Overlay.overlay
    modal: true
    Overlay.modal: ModalDim {}
    closePolicy: cancelIndex >= 0 ? Popup.CloseOnEscape : Popup.NoAutoClose
    width: Math.min(460, parent ? parent.width - 48 : 460)
    padding: 20
    font: Theme.body

    onRejected: chosen(cancelIndex)

    // The title is the content's first line, not a second header above it.
    header: null

    contentItem: ColumnLayout {
        spacing: 8

        Label {
            Layout.preferredWidth: alert.availableWidth
            text: alert.title
            textFormat: Text.PlainText
            font: Theme.headline
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.preferredWidth: alert.availableWidth
            visible: alert.message !== ""
            text: alert.message
            textFormat: Text.PlainText
            font: Theme.callout
            wrapMode: Text.WordWrap
        }
    }

    footer: Flow {
        id: buttons
        layoutDirection: Qt.RightToLeft
        spacing: 12
        padding: 16
        topPadding: 0

        Repeater {
            model: alert.choices.slice().reverse()
            delegate: PlainButton {
                required property string modelData
                required property int index
                readonly property int position: alert.choices.length - 1 - index
                text: modelData
                highlighted: position === 0 && alert.destructiveIndex !== 0 && alert.cancelIndex !== 0
                destructive: position === alert.destructiveIndex
                palette.buttonText: Theme.primaryText
                Accessible.name: text
                onClicked: {
                    alert.close();
                    alert.chosen(position);
                }
            }
        }
    }
}
