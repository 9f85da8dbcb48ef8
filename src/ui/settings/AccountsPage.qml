import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Settings

// The connected mail accounts: add one, renew one's sign-in, remove one, and
// edit each one's categorisation instructions.
Item {
    id: page

    AccountsPageModel {
        id: pageModel
    }
    AccountListModel {
        id: accountList
    }

    ColumnLayout {
        anchors {
            fill: parent
            margins: 20
        }
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Email Accounts")
                    font.pixelSize: Theme.title2.pixelSize
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                }
                Label {
                    Layout.fillWidth: true
                    text: pageModel.accountCountText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
            }
            Button {
                text: qsTr("Add Account")
                icon.source: Icons.source("plus.circle")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                enabled: !pageModel.isReauthenticating
                Accessible.name: text
                ToolTip.text: qsTr("Connect another Office 365 or Gmail account")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: setupSheet.open()
            }
        }

        ColumnLayout {
            objectName: "emptyAccounts"
            visible: !pageModel.hasAccounts
            Layout.fillWidth: true
            Layout.topMargin: 30
            Layout.bottomMargin: 30
            spacing: 12

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                symbolName: "envelope.badge.person.crop"
                pointSize: 40
                tint: Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("No accounts configured")
                font: Theme.headline
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Click \"Add Account\" to connect your first Office 365 or Gmail account.")
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
        }
        Item {
            visible: !pageModel.hasAccounts
            Layout.fillHeight: true
        }

        ListView {
            id: list
            objectName: "accountList"
            visible: pageModel.hasAccounts
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: accountList
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Email Accounts")
            ScrollBar.vertical: ScrollBar {
                // In view whenever there is more to see.
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            delegate: AccountRow {
                required property string accountId
                required property string displayName
                required property string email
                required property string providerSymbol

                width: ListView.view.width - (list.ScrollBar.vertical.visible ? list.ScrollBar.vertical.width : 0)
                rowAccountId: accountId
                rowDisplayName: displayName
                rowEmail: email
                rowProviderSymbol: providerSymbol
                page: pageModel
                onRemoveRequested: removeDialog.ask(accountId)
            }
        }

        RowLayout {
            visible: pageModel.showReauthSuccess
            Layout.fillWidth: true
            spacing: 6
            // The theme draws these symbols in their own colours.
            Symbol {
                symbolName: "checkmark.circle.fill"
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Re-authentication successful!")
                font: Theme.caption
                color: Theme.readableOn(Theme.green, Theme.windowBackground)
                wrapMode: Text.WordWrap
            }
        }
        RowLayout {
            objectName: "reauthError"
            visible: pageModel.reauthError !== ""
            Layout.fillWidth: true
            spacing: 6
            Symbol {
                symbolName: "exclamationmark.triangle.fill"
            }
            Label {
                Layout.fillWidth: true
                text: pageModel.reauthError
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.readableOn(Theme.red, Theme.windowBackground)
                wrapMode: Text.WordWrap
            }
            HoverActionButton {
                symbolName: "xmark.circle.fill"
                text: qsTr("Dismiss")
                onClicked: pageModel.dismissError()
            }
        }
    }

    AccountSetupSheet {
        id: setupSheet
    }
    RemoveAccountDialog {
        id: removeDialog
        page: pageModel
    }
}
