import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// The buttons of an alert in the one order every alert keeps: the
// cancel-role button first, the default one last, at the trailing edge, and
// the others between them, nearest the default as they are listed. `buttons`
// holds each as {text, role}, role "cancel", "default", "destructive" or "";
// a press reports the button's place in `buttons`.
Flow {
    id: row

    property var buttons: []
    // The width that holds every button on one line: an alert is at least
    // as wide, so that a large text size does not break the order over two.
    readonly property real naturalWidth: {
        let width = leftPadding + rightPadding;
        let shown = 0;
        for (let i = 0; i < children.length; ++i) {
            const child = children[i];
            if (child !== repeater && child.visible) {
                width += child.implicitWidth;
                ++shown;
            }
        }
        return Math.ceil(width + spacing * Math.max(0, shown - 1));
    }

    signal pressed(int index)

    // Drawn from the trailing edge: the listed order without the cancel
    // button, then the cancel button.
    function trailingFirst() {
        const order = [];
        let cancel = -1;
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].role === "cancel")
                cancel = i;
            else
                order.push(i);
        }
        if (cancel >= 0)
            order.push(cancel);
        return order;
    }

    layoutDirection: Qt.RightToLeft
    spacing: 12
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 16

    Repeater {
        id: repeater
        model: row.trailingFirst()

        PlainButton {
            required property int modelData
            readonly property var button: row.buttons[modelData]

            text: button.text
            highlighted: button.role === "default"
            destructive: button.role === "destructive"
            Accessible.name: text
            onClicked: row.pressed(modelData)
        }
    }
}
