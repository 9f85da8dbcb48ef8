import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The category menu of a message's actions: one entry per category, in
// order, its colour as a dot before its name and a checkmark after the
// message's own. Choosing an entry, the current one too, reports its name.
EdgedMenu {
    id: menu

    // {name, color} per category.
    property var entries: []
    property string current

    signal chosen(string name)

    font: Theme.body
    width: 200 * Theme.textScale

    Repeater {
        model: menu.entries

        MenuItem {
            id: entry

            required property var modelData
            readonly property bool isCurrent: modelData.name === menu.current

            text: modelData.name
            Accessible.name: modelData.name
            Accessible.checkable: true
            Accessible.checked: isCurrent
            onTriggered: menu.chosen(modelData.name)

            contentItem: RowLayout {
                spacing: 8

                Rectangle {
                    implicitWidth: 10
                    implicitHeight: 10
                    radius: 5
                    color: entry.modelData.color
                }
                Label {
                    Layout.fillWidth: true
                    text: entry.modelData.name
                    textFormat: Text.PlainText
                    font: entry.font
                    color: entry.highlighted ? entry.palette.highlightedText : entry.palette.windowText
                    elide: Text.ElideRight
                }
                Symbol {
                    visible: entry.isCurrent
                    symbolName: "checkmark"
                    pointSize: entry.font.pixelSize
                    tint: entry.highlighted ? entry.palette.highlightedText : Theme.primaryText
                }
            }
        }
    }
}
