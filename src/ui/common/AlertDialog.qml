import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A modal question or notice: a title, an explanation, and the buttons in the
// order every alert keeps (AlertButtonRow), "Cancel" first where there is
// one. The action answers Return unless it is destructive; Escape cancels.
Dialog {
    id: alert

    property string message
    property string cancelText
    property string actionText: qsTr("OK")
    property bool destructive: false

    signal action()
    signal cancelled()

    function act() {
        close();
        action();
    }

    anchors.centerIn: Overlay.overlay
    modal: true
    Overlay.modal: ModalDim {}
    closePolicy: cancelText !== "" ? Popup.CloseOnEscape : Popup.NoAutoClose
    // As wide in letters at every text size: a larger text on the same width
    // would break an address or a name that fits at the normal one.
    width: Math.min(Math.max(420 * Theme.textScale, footer.naturalWidth), parent ? parent.width - 48 : 420)
    height: parent ? Math.min(implicitHeight, parent.height - 24) : implicitHeight
    padding: 20
    font: Theme.body

    onRejected: cancelled()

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
        // A message too long for the window scrolls.
        ScrollView {
            id: messageScroll
            Layout.preferredWidth: alert.availableWidth
            Layout.preferredHeight: messageText.implicitHeight
            Layout.fillHeight: true
            visible: alert.message !== ""
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

            MarkedText {
                id: messageText
                width: messageScroll.availableWidth
                text: alert.message
                font: Theme.callout
                color: alert.palette.windowText
            }
        }
    }

    footer: AlertButtonRow {
        buttons: {
            const action = { text: alert.actionText, role: alert.destructive ? "destructive" : "default" };
            return alert.cancelText !== "" ? [{ text: alert.cancelText, role: "cancel" }, action] : [action];
        }
        onPressed: index => buttons[index].role === "cancel" ? alert.reject() : alert.act()
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: alert.opened && !alert.destructive
        onActivated: alert.act()
    }
}
