import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.EmailList

// The toolbar over a list while items are selected: the count and a button
// per offered action, in four groups. What does not fit the width moves, from
// the end, into a "More" menu. Every button only reports its action. Its
// text is the body text, at the user's text size.
Rectangle {
    id: bar

    component BarButton: AbstractButton {
        id: control

        property string symbolName
        property bool destructive: false
        property string help

        hoverEnabled: true
        Accessible.name: text
        ToolTip.text: help
        ToolTip.visible: hovered && help !== ""
        ToolTip.delay: 600
        contentItem: RowLayout {
            spacing: 4

            Symbol {
                symbolName: control.symbolName
                pointSize: Theme.body.pixelSize
                tint: control.destructive ? Theme.readableOn(Theme.red, Theme.controlBackground) : Theme.primaryText
            }
            Label {
                objectName: "barButtonTitle"
                text: control.text
                textFormat: Text.PlainText
                font: Theme.body
                color: control.destructive ? Theme.readableOn(Theme.red, Theme.controlBackground) : Theme.primaryText
            }
        }
        background: Rectangle {
            radius: 4
            color: control.hovered || control.down ? Theme.hoverFill : "transparent"
        }
    }

    property int selectedCount: 0
    property var availableActions: []
    // The actions whose keys the host binds; their tooltips name the key.
    property var keyedActions: availableActions
    readonly property var entries: BulkActionBar.items(availableActions, keyedActions)
    // How many entries the row shows; the rest are in the overflow menu.
    readonly property int shownCount: {
        const widths = [];
        for (let i = 0; i < entryRepeater.count; ++i) {
            const entry = entryRepeater.itemAt(i);
            widths.push(entry ? entry.implicitWidth : 0);
        }
        // The spacer before "More" takes a spacing on each side.
        return BulkActionBar.fittingCount(entries, widths, row.width - countLabel.implicitWidth - 2 * row.spacing,
                                          row.spacing, moreButton.implicitWidth);
    }
    readonly property var overflowEntries: entries.slice(shownCount).filter(entry => entry.kind === "button")

    signal triggered(string action)

    implicitHeight: row.implicitHeight + 16
    color: Theme.controlBackground

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12

        Label {
            id: countLabel

            objectName: "bulkCount"
            text: BulkActionBar.countText(bar.selectedCount)
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
        }
        Repeater {
            id: entryRepeater

            model: bar.entries

            Loader {
                required property var modelData
                required property int index

                visible: index < bar.shownCount
                sourceComponent: modelData.kind === "divider" ? divider : button

                Component {
                    id: divider

                    Rectangle {
                        implicitWidth: 1
                        implicitHeight: Math.round(16 * Theme.textScale)
                        color: Theme.separator
                    }
                }
                Component {
                    id: button

                    BarButton {
                        objectName: "bulkAction_" + modelData.action
                        text: modelData.title
                        symbolName: modelData.symbol
                        destructive: modelData.destructive
                        help: modelData.help
                        onClicked: bar.triggered(modelData.action)
                    }
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
        BarButton {
            id: moreButton

            objectName: "bulkOverflow"
            // Measured while hidden too: the row keeps room for it.
            visible: bar.overflowEntries.length > 0
            text: qsTr("More")
            symbolName: "ellipsis.circle"
            help: qsTr("More actions for the selected emails")
            Accessible.name: qsTr("More Actions")
            onClicked: overflowMenu.popup(moreButton, 0, moreButton.height)

            EdgedMenu {
                id: overflowMenu

                objectName: "bulkOverflowMenu"
                font: Theme.body

                Repeater {
                    model: bar.overflowEntries

                    PlainMenuItem {
                        required property var modelData

                        text: modelData.title
                        icon.source: Icons.source(modelData.symbol)
                        icon.width: Theme.body.pixelSize
                        icon.height: Theme.body.pixelSize
                        icon.color: modelData.destructive ? Theme.red : Theme.primaryText
                        onTriggered: bar.triggered(modelData.action)
                    }
                }
            }
        }
    }
}
