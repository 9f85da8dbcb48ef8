import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A main-window tab of its ChoiceBar: its symbol and title, and a count
// badge unless 0.
TabButton {
    id: tab

    property string symbolName
    property int badge: 0

    checkable: false
    Accessible.name: badge > 0 ? text + ", " + badge : text

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 6

            Symbol {
                symbolName: tab.symbolName
                pointSize: Theme.body.pixelSize
            }
            Label {
                text: tab.text
                textFormat: Text.PlainText
                font: tab.font
                color: Theme.primaryText
            }
            Rectangle {
                visible: tab.badge > 0
                implicitWidth: Math.max(implicitHeight, badgeText.implicitWidth + 10)
                implicitHeight: badgeText.implicitHeight + 2
                radius: implicitHeight / 2
                color: Theme.readableOn(Theme.red, "white")

                Label {
                    id: badgeText
                    anchors.centerIn: parent
                    text: tab.badge
                    textFormat: Text.PlainText
                    font: Theme.caption2
                    color: "white"
                }
            }
        }
    }
    background: ChoiceBackground {
        control: tab
    }
}
