import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors

// One label offered in a group of the label editor. A predefined label is
// outlined in its colour and filled with it once chosen; a custom label is
// tinted with its colour, with a stronger border and a check once chosen.
AbstractButton {
    id: chip

    property string kind
    property string key
    property string name
    property string symbolName
    property color chipColor: Theme.gray
    property bool selected: false
    // What the chip is drawn on.
    property color surface: Theme.windowBackground
    readonly property bool custom: kind === "custom"
    readonly property color fill: custom ? Qt.rgba(chipColor.r, chipColor.g, chipColor.b,
                                                   chipColor.a * (selected ? 0.3 : 0.2))
                                         : selected ? chipColor : Qt.rgba(0.5, 0.5, 0.5, 0.1)
    readonly property color textColor: custom ? ReadableColors.textOn(chipColor, Qt.tint(surface, fill))
                                              : selected ? ReadableColors.textOn("white", chipColor)
                                                         : Theme.primaryText

    hoverEnabled: true
    // Checkable, so that assistive technology tells it as a check box with
    // its state; the choice itself is the editor's.
    checkable: true
    checked: selected
    horizontalPadding: custom ? 8 : 10
    verticalPadding: custom ? 4 : 6
    text: name
    Accessible.name: name
    ToolTip.text: !custom ? "" : selected ? qsTr("Remove %1 label").arg(name) : qsTr("Add %1 label").arg(name)
    ToolTip.visible: custom && hovered
    ToolTip.delay: 600
    // The click turned `checked` over on its own; it follows the editor again.
    onToggled: checked = Qt.binding(() => chip.selected)

    background: Rectangle {
        radius: chip.custom ? 6 : 8
        color: chip.fill
        border.width: chip.custom ? (chip.selected ? 2 : 1) : (chip.selected ? 0 : 1)
        border.color: chip.custom && !chip.selected ? Qt.rgba(0.5, 0.5, 0.5, 0.3) : chip.chipColor
        opacity: chip.visualFocus || chip.hovered ? 0.85 : 1.0
    }
    contentItem: RowLayout {
        spacing: 4

        Symbol {
            symbolName: chip.symbolName
            pointSize: Theme.caption.pixelSize
            tint: chip.textColor
        }
        Label {
            text: chip.name
            textFormat: Text.PlainText
            font: Theme.caption
            color: chip.textColor
        }
        Symbol {
            visible: chip.custom && chip.selected
            symbolName: "checkmark.circle.fill"
            pointSize: Theme.caption2.pixelSize
            tint: chip.textColor
        }
    }
}
