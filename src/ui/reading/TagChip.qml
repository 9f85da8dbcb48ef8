import QtQuick
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Reading

// A category or label of a message: an optional symbol and its name on a tint
// of its colour, the text deepened as far as the tint needs to read.
Rectangle {
    id: chip

    property string symbolName
    property string text
    property color chipColor: Theme.gray
    property font font: Theme.caption
    // What the chip is drawn on.
    property color surface: Theme.controlBackground
    readonly property color textColor: Theme.chipText(chipColor, chipColor, 0.2, surface)

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    radius: 4
    color: Qt.rgba(chipColor.r, chipColor.g, chipColor.b, 0.2 * chipColor.a)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: row

        anchors {
            left: parent.left
            right: parent.right
            leftMargin: 6
            rightMargin: 6
            verticalCenter: parent.verticalCenter
        }
        spacing: 4

        Symbol {
            visible: chip.symbolName !== ""
            symbolName: chip.symbolName
            pointSize: chip.font.pixelSize
            tint: chip.textColor
        }
        // A name wider than the header wraps, to two lines at most, then is
        // cut short: the header's flow gives the chip no more than its width.
        FittedText {
            Layout.fillWidth: true
            maximumLineCount: 2
            text: chip.text
            font: chip.font
            color: chip.textColor
        }
    }
}
