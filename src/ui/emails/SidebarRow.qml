import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One row of the sidebar: a mark, a title with an optional subtitle, a count
// or a check at the right, and a warning when what the row names needs the
// user; a right click or the menu key can ask for its context menu.
ItemDelegate {
    id: row

    property string title
    property string subtitle
    // An address too long for the row keeps its domain with Text.ElideMiddle.
    property int subtitleElide: Text.ElideRight
    property bool emphasised: false
    property string countText
    property bool checkmark: false
    // What needs the user, in the status line's words; shown as a warning
    // mark and told in the tooltip.
    property string attention
    property string help
    property font titleFont: Theme.body
    property bool hasContextMenu: false
    default property alias mark: markHolder.data

    signal contextMenuRequested(point position)

    Layout.fillWidth: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 5
    bottomPadding: 5
    background: Rectangle {
        color: row.emphasised ? Theme.selectedBackground(true, false) : row.hovered ? Theme.hoverFill : "transparent"

        // Here rather than among the row's own children, which its mark takes.
        TapHandler {
            enabled: row.hasContextMenu
            acceptedButtons: Qt.RightButton
            onTapped: eventPoint => row.contextMenuRequested(eventPoint.position)
        }
    }
    Accessible.name: attention !== "" ? title + ", " + attention : title
    ToolTip.text: attention !== "" && help !== "" ? attention + "\n" + help : attention + help
    ToolTip.visible: hovered && ToolTip.text !== ""
    ToolTip.delay: 600
    Keys.onMenuPressed: {
        if (hasContextMenu)
            contextMenuRequested(Qt.point(width / 2, height / 2));
    }

    contentItem: RowLayout {
        spacing: 8

        Item {
            id: markHolder
            Layout.preferredWidth: Math.round(Theme.body.pixelSize * 1.1)
            Layout.preferredHeight: Math.round(Theme.body.pixelSize * 1.1)
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: row.titleFont.pixelSize
                font.weight: row.emphasised ? Font.DemiBold : Font.Normal
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                font: Theme.caption2
                color: Theme.secondaryText
                elide: row.subtitleElide
                maximumLineCount: 1
            }
        }
        Label {
            visible: row.countText !== ""
            text: row.countText
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
        }
        Symbol {
            visible: row.attention !== ""
            symbolName: "exclamationmark.triangle.fill"
            pointSize: Theme.body.pixelSize
            tint: Theme.readableOn(Theme.orange, Theme.windowBackground)
        }
        // The chosen row, not a state: plain, in the accent colour, unlike
        // the green of "all is well".
        Symbol {
            visible: row.checkmark
            symbolName: "checkmark"
            pointSize: Theme.body.pixelSize
            tint: Theme.accent
        }
    }
}
