import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Templates as T

// What a button or menu entry shows, its icon and its text, the text as
// written: the style's own label renders markup in a text and loads its
// images, and the texts of ours come from messages, providers and users.
// Draws `control`'s icon, text, font, spacing and display.
Item {
    id: label

    required property T.AbstractButton control
    property color color: control.palette.buttonText
    property int alignment: Qt.AlignHCenter
    property real leftPadding: 0
    property real rightPadding: 0
    readonly property bool showsIcon: control.display !== T.AbstractButton.TextOnly
                                      && (control.icon.name !== "" || control.icon.source.toString() !== "")
    readonly property bool showsText: control.display !== T.AbstractButton.IconOnly && control.text !== ""

    implicitWidth: parts.implicitWidth + leftPadding + rightPadding
    implicitHeight: parts.implicitHeight

    RowLayout {
        id: parts

        readonly property real room: label.width - label.leftPadding - label.rightPadding

        x: label.leftPadding + (label.alignment === Qt.AlignHCenter ? Math.max(0, (room - width) / 2) : 0)
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, room)
        spacing: label.control.spacing
        layoutDirection: label.control.mirrored ? Qt.RightToLeft : Qt.LeftToRight

        IconImage {
            visible: label.showsIcon
            name: label.control.icon.name
            source: label.control.icon.source
            sourceSize: Qt.size(label.control.icon.width, label.control.icon.height)
            color: label.control.icon.color
        }
        Label {
            Layout.fillWidth: true
            visible: label.showsText
            text: label.control.text
            textFormat: Text.PlainText
            font: label.control.font
            color: label.color
            elide: Text.ElideRight
        }
    }
}
