import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The buttons under a first-run step: Back, and at the right the way on,
// with a line before it that says what comes next.
RowLayout {
    id: footer

    // "Continue" (prominent) or "Skip"; none hides it.
    property string forwardText: qsTr("Continue")
    property bool forwardProminent: true
    property string forwardSymbol: "chevron.right"
    // What the way on does, or what the step waits for; none hides it.
    property string hint

    signal back()
    signal forward()

    spacing: 16

    InsetButton {
        objectName: "stepBack"
        Layout.alignment: Qt.AlignVCenter
        text: qsTr("Back")
        icon.source: Icons.source("chevron.left")
        onClicked: footer.back()
    }
    Label {
        objectName: "stepHint"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        horizontalAlignment: Text.AlignRight
        visible: footer.hint !== ""
        text: footer.hint
        textFormat: Text.PlainText
        font: Theme.subheadline
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
        Accessible.name: text
    }
    Item {
        Layout.fillWidth: true
        visible: footer.hint === ""
    }
    InsetButton {
        objectName: "stepForward"
        Layout.alignment: Qt.AlignVCenter
        visible: footer.forwardText !== ""
        highlighted: footer.forwardProminent
        text: footer.forwardText
        icon.source: Icons.source(footer.forwardSymbol)
        LayoutMirroring.enabled: true
        onClicked: footer.forward()
    }
}
