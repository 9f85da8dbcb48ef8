import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The list's one alert: a title, a message and the buttons, each {text,
// role}, in the order every alert keeps (AlertButtonRow). Escape presses the
// cancel-role button.
Dialog {
    id: alert

    property string message
    property var buttons: []

    signal answered(int index)

    function cancelIndex() {
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].role === "cancel")
                return i;
        }
        return -1;
    }

    anchors.centerIn: Overlay.overlay
    modal: true
    Overlay.modal: ModalDim {}
    closePolicy: cancelIndex() >= 0 ? Popup.CloseOnEscape : Popup.NoAutoClose
    // As wide in letters at every text size: a larger text on the same width
    // would break an address or a name that fits at the normal one.
    width: Math.min(Math.max(460 * Theme.textScale, footer.naturalWidth), parent ? parent.width - 48 : 460)
    padding: 20
    font: Theme.body
    onRejected: answered(cancelIndex())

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
        buttons: alert.buttons
        onPressed: index => {
            alert.close();
            alert.answered(index);
        }
    }
}
