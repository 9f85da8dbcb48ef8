import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.EmailList

// The toolbar over a list while items are selected: the count and a button
// per offered action, in four groups. Every button only reports its action.
Rectangle {
    id: bar

    property int selectedCount: 0
    property var availableActions: []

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
            text: BulkActionBar.countText(bar.selectedCount)
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        Repeater {
            model: BulkActionBar.items(bar.availableActions)

            Loader {
                required property var modelData

                sourceComponent: modelData.kind === "divider" ? divider : button

                Component {
                    id: divider

                    Rectangle {
                        implicitWidth: 1
                        implicitHeight: 16
                        color: Theme.separator
                    }
                }
                Component {
                    id: button

                    AbstractButton {
                        id: control

                        hoverEnabled: true
                        text: modelData.title
                        Accessible.name: modelData.title
                        ToolTip.text: modelData.help
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        onClicked: bar.triggered(modelData.action)
                        contentItem: RowLayout {
                            spacing: 4

                            Symbol {
                                symbolName: modelData.symbol
                                pointSize: 13
                                tint: modelData.destructive ? Theme.readableOn(Theme.red, bar.color) : Theme.primaryText
                            }
                            Label {
                                text: control.text
                                font.pixelSize: 13
                                color: modelData.destructive ? Theme.readableOn(Theme.red, bar.color) : Theme.primaryText
                            }
                        }
                        background: Rectangle {
                            radius: 4
                            color: control.hovered ? Theme.hoverFill : "transparent"
                        }
                    }
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
