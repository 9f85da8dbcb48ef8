import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// An alert over a list of choices, its buttons in the order every alert
// keeps (AlertButtonRow). `choices` holds each button's text; `cancelIndex`
// is the one Escape presses (-1: none). Pressing a button closes the alert
// and reports its place in `choices`.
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
    // As wide in letters at every text size: a larger text on the same width
    // would break an address or a name that fits at the normal one.
    width: Math.min(Math.max(460 * Theme.textScale, footer.naturalWidth), parent ? parent.width - 48 : 460)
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

    footer: AlertButtonRow {
        // The first choice is the default, unless it cancels or destroys.
        buttons: alert.choices.map((text, index) => {
            if (index === alert.cancelIndex)
                return { text: text, role: "cancel" };
            if (index === alert.destructiveIndex)
                return { text: text, role: "destructive" };
            return { text: text, role: index === 0 ? "default" : "" };
        })
        onPressed: index => {
            alert.close();
            alert.chosen(index);
        }
    }
}
