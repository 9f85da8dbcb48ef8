import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Settings

// One account on the accounts page: its icon, name and address, renewing its
// sign-in and removing it; expanded, its categorisation instructions.
Item {
    id: row

    property string rowAccountId
    property string rowDisplayName
    property string rowEmail
    property string rowProviderSymbol
    property AccountsPageModel page
    property bool expanded: false

    readonly property url customImage: page !== null ? page.reauthButtonImage : ""
    readonly property bool isReauthenticatingThis: page !== null && page.reauthenticatingAccountId === rowAccountId

    signal removeRequested()

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors {
            left: parent.left
            right: parent.right
        }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ToolButton {
                text: row.expanded ? qsTr("Hide instructions for %1").arg(row.rowEmail)
                                   : qsTr("Show instructions for %1").arg(row.rowEmail)
                Accessible.name: text
                contentItem: Item {
                    implicitWidth: Theme.caption.pixelSize
                    implicitHeight: Theme.caption.pixelSize
                    Symbol {
                        anchors.centerIn: parent
                        symbolName: "chevron.right"
                        pointSize: Theme.caption.pixelSize
                        tint: Theme.secondaryText
                        rotation: row.expanded ? 90 : 0
                    }
                }
                onClicked: row.expanded = !row.expanded
            }
            Symbol {
                symbolName: row.rowProviderSymbol
                pointSize: Theme.body.pixelSize
                tint: Theme.primaryText
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.rowDisplayName
                    textFormat: Text.PlainText
                    font: Theme.headline
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: row.rowEmail
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
            }
            RowLayout {
                visible: row.isReauthenticatingThis
                spacing: 8
                Spinner {
                    size: Theme.body.pixelSize * 1.5
                    running: row.isReauthenticatingThis
                    Accessible.name: qsTr("Re-authenticating")
                }
                Button {
                    flat: true
                    text: qsTr("Cancel")
                    font: Theme.caption
                    palette.buttonText: Theme.readableOn(Theme.blue, Theme.windowBackground)
                    Accessible.name: text
                    ToolTip.text: qsTr("Cancel re-authentication")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: if (row.page) row.page.cancelReauth()
                }
            }
            ToolButton {
                visible: !row.isReauthenticatingThis
                enabled: row.page !== null && !row.page.isReauthenticating
                text: qsTr("Re-authenticate %1").arg(row.rowEmail)
                display: AbstractButton.IconOnly
                icon.source: row.customImage.toString() === "" ? Icons.source("arrow.clockwise") : row.customImage
                icon.width: 16 * Theme.textScale
                icon.height: 16 * Theme.textScale
                // A picture of the program's own keeps its colours.
                icon.color: row.customImage.toString() === "" ? Theme.blue : "transparent"
                Accessible.name: text
                ToolTip.text: qsTr("Re-authenticate to refresh OAuth tokens with updated permissions")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: if (row.page) row.page.startReauth(row.rowAccountId)
            }
            ToolButton {
                enabled: row.page !== null && !row.page.isReauthenticating
                text: qsTr("Remove %1").arg(row.rowEmail)
                display: AbstractButton.IconOnly
                icon.source: Icons.source("trash")
                icon.width: 16 * Theme.textScale
                icon.height: 16 * Theme.textScale
                icon.color: Theme.red
                Accessible.name: text
                ToolTip.text: qsTr("Remove this account and delete its tokens from the keyring")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: row.removeRequested()
            }
        }
        Loader {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            active: row.expanded
            visible: active
            sourceComponent: AccountDetail {
                accountId: row.rowAccountId
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
    }
}
