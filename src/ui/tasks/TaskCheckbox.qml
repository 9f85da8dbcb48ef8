import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// The selection toggle beside a task card: only the task's membership flips.
AbstractButton {
    id: toggle

    property bool isSelected: false
    property real symbolSize: Theme.body.pixelSize

    implicitWidth: symbolSize + 4
    implicitHeight: symbolSize + 4
    Accessible.name: isSelected ? qsTr("Deselect task") : qsTr("Select task")

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            symbolName: toggle.isSelected ? "checkmark.circle.fill" : "circle"
            pointSize: toggle.symbolSize
            tint: toggle.isSelected ? Theme.accent : Theme.secondaryText
        }
    }
}
