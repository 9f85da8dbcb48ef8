import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors

// A chosen label in the label editor's strip, with its button that takes it
// off again; or, without the button, the form's preview of a new label.
Rectangle {
    id: chip

    property string name
    property string symbolName
    property color chipColor: Theme.gray
    // Without its button the chip only shows a label, as the form's preview does.
    property bool removable: true
    // What the chip is drawn on.
    property color surface: Theme.controlBackground
    readonly property color textColor: ReadableColors.textOn(chipColor, Qt.tint(surface, color))

    signal remove()

    // A long name is cut short, so that its button stays in reach.
    implicitWidth: Math.min(row.implicitWidth + 16, 320 * Theme.textScale)
    implicitHeight: row.implicitHeight + 8
    radius: 6
    color: Qt.rgba(chipColor.r, chipColor.g, chipColor.b, chipColor.a * 0.2)
    Accessible.role: Accessible.StaticText
    Accessible.name: name

    RowLayout {
        id: row

        anchors {
            left: parent.left
            right: parent.right
            leftMargin: 8
            rightMargin: 8
            verticalCenter: parent.verticalCenter
        }
        spacing: 4

        Symbol {
            symbolName: chip.symbolName
            pointSize: Theme.caption.pixelSize
            tint: chip.textColor
        }
        Label {
            Layout.fillWidth: true
            text: chip.name
            textFormat: Text.PlainText
            font: Theme.caption
            color: chip.textColor
            elide: Text.ElideRight
        }
        AbstractButton {
            visible: chip.removable
            implicitWidth: Theme.caption.pixelSize + 4
            implicitHeight: Theme.caption.pixelSize + 4
            text: qsTr("Remove %1").arg(chip.name)
            Accessible.name: text
            onClicked: chip.remove()
            contentItem: Symbol {
                symbolName: "xmark.circle.fill"
                pointSize: Theme.caption.pixelSize
                tint: chip.textColor
            }
        }
    }
}
