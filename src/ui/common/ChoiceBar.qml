import QtQuick
import QtQuick.Layouts
import Quillmarsh.Common

// A row of choices of which one is chosen, such as a tab bar or a pair of
// modes: one frame around them all, the chosen one filled (ChoiceBackground).
// Its choices are ChoiceButtons, or buttons drawn on a ChoiceBackground.
Rectangle {
    id: bar

    default property alias choices: row.data

    implicitWidth: row.implicitWidth + 2 * row.anchors.margins
    implicitHeight: row.implicitHeight + 2 * row.anchors.margins
    radius: 6
    color: Theme.controlBackground
    border.width: 1
    border.color: Theme.separator

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 2
        spacing: 2
    }
}
