import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A main-window tab: its symbol and title, and a count badge unless 0.
TabButton {
    id: tab

    property string symbolName
    property int badge: 0

    // Never narrower than its content: a tight window scrolls the tab bar
    // rather than clipping a title or badge.
    width: TabBar.tabBar ? Math.max(implicitWidth, TabBar.tabBar.width / TabBar.tabBar.count) : implicitWidth
    Accessible.name: badge > 0 ? text + ", " + badge : text

    contentItem: RowLayout {
        spacing: 6

        Item {
            Layout.fillWidth: true
        }
        Symbol {
            symbolName: tab.symbolName
            pointSize: Theme.body.pixelSize
        }
        Label {
            text: tab.text
            font: tab.font
        }
        Rectangle {
            visible: tab.badge > 0
            implicitWidth: Math.max(implicitHeight, badgeText.implicitWidth + 10)
            implicitHeight: badgeText.implicitHeight + 2
            radius: implicitHeight / 2
            color: Theme.red

            Label {
                id: badgeText
                anchors.centerIn: parent
                text: tab.badge
                font: Theme.caption2
                color: "white"
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
