import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// The selection toggle beside a task card: only the task's membership flips.
// Drawn as the email list draws its own.
AbstractButton {
    id: toggle

    property bool isSelected: false
    property real symbolSize: Theme.body.pixelSize

    implicitWidth: symbolSize
    implicitHeight: symbolSize
    Accessible.name: isSelected ? qsTr("Deselect task") : qsTr("Select task")

    contentItem: Rectangle {
        radius: width / 2
        color: toggle.isSelected ? Theme.accent : "transparent"
        border.width: toggle.isSelected ? 0 : 1.5
        border.color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.6)

        Label {
            anchors.centerIn: parent
            visible: toggle.isSelected
            text: "✓"
            color: Theme.glyphOn(Theme.accent)
            font.pixelSize: parent.height * 0.7
            font.bold: true
        }
    }
}
