import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The buttons under a first-run step: Back, and at the right the way on.
RowLayout {
    id: footer

    // "Continue" (prominent) or "Skip"; none hides it.
    property string forwardText: qsTr("Continue")
    property bool forwardProminent: true

    signal back()
    signal forward()

    spacing: 16

    Button {
        text: qsTr("Back")
        icon.source: Icons.source("chevron.left")
        font: Theme.body
        Accessible.name: text
        onClicked: footer.back()
    }
    Item {
        Layout.fillWidth: true
    }
    PlainButton {
        visible: footer.forwardText !== ""
        highlighted: footer.forwardProminent
        text: footer.forwardText
        icon.source: Icons.source("chevron.right")
        LayoutMirroring.enabled: true
        font: Theme.body
        Accessible.name: text
        onClicked: footer.forward()
    }
}
