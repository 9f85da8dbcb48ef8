import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Settings

// The sheet that connects one more mailbox: provider, the optional Office 365
// shared mailbox, and Connect, which signs in in the browser. Each opening
// starts afresh. The sheet grows with its form up to the window's height;
// beyond that the header leaves its symbol out, and the form scrolls between
// the header, which keeps the sheet's title and its way out in view, and the
// footer.
Dialog {
    id: sheet

    // Room left between the sheet and the window's edges.
    readonly property real windowMargin: 20
    // The provider each opening starts on.
    property bool startsWithGmail: false

    // The accounts part holds the signed-in account (an EmailAccount).
    signal accountAdded(var account)

    objectName: "accountSetupSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(500, parent ? parent.width - 2 * windowMargin : 500)
    height: Math.min(implicitHeight, parent ? parent.height - 2 * windowMargin : implicitHeight)
    modal: true
    Overlay.modal: ModalDim {}
    closePolicy: Popup.CloseOnEscape
    padding: 0
    topPadding: 0
    bottomPadding: 0
    font: Theme.body
    // Names the sheet for assistive technology; the hero header shows it.
    title: qsTr("Add Email Account")
    header: null

    contentItem: Loader {
        active: sheet.visible
        sourceComponent: content
    }

    Component {
        id: content

        ColumnLayout {
            spacing: 0

            AccountSetupModel {
                id: setup
                isGmail: sheet.startsWithGmail
                onAccountAdded: account => sheet.accountAdded(account)
                onFinished: sheet.close()
                // The reason sits below the form: bring it into view.
                onErrorMessageChanged: {
                    if (errorMessage !== "")
                        Qt.callLater(scroll.showEnd);
                }
            }

            PanelHeroHeader {
                id: header

                Layout.fillWidth: true
                // Where the window is too short for the whole form, the
                // symbol gives the form its room first.
                showsIcon: heightWithIcon + scroll.contentHeight + footer.implicitHeight
                           <= (sheet.parent ? sheet.parent.height - 2 * sheet.windowMargin : Infinity)
                title: qsTr("Add Email Account")
                subtitle: qsTr("Connect your Office 365 or Gmail account")
                icon: "envelope.badge.shield.half.filled"
                iconSize: 50
                onClose: sheet.close()
            }
            ScrollView {
                id: scroll

                objectName: "setupForm"

                function showEnd() {
                    ScrollBar.vertical.position = 1.0 - ScrollBar.vertical.size;
                }

                // The reason's lines wrap after it is set, growing the form.
                onContentHeightChanged: {
                    if (setup.errorMessage !== "")
                        Qt.callLater(showEnd);
                }

                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                // The bar stays in view whenever there is more to see: only
                // when the window keeps the sheet from its full height (the
                // form's own sizes pass through a larger value while it is
                // built, which would flash the bar).
                ScrollBar.vertical.policy: sheet.implicitHeight > sheet.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

                // The form, and its margins of 16 above and below.
                Item {
                    width: scroll.availableWidth
                    implicitHeight: form.implicitHeight + 32

                    ColumnLayout {
                        id: form

                        y: 16
                        width: parent.width
                        spacing: 20

                        ChoiceBar {
                            objectName: "providerChoice"
                            Layout.alignment: Qt.AlignHCenter
                            Accessible.role: Accessible.PageTabList
                            Accessible.name: qsTr("Email Provider")
                            ToolTip.text: qsTr("Choose your email provider type")
                            ToolTip.visible: officeButton.hovered || gmailButton.hovered
                            ToolTip.delay: 600

                            // One is chosen at all times: a press on the chosen one keeps it.
                            ButtonGroup {
                                buttons: [officeButton, gmailButton]
                            }
                            ChoiceButton {
                                id: officeButton
                                text: qsTr("Office 365")
                                checked: !setup.isGmail
                                onClicked: setup.isGmail = false
                            }
                            ChoiceButton {
                                id: gmailButton
                                text: qsTr("Gmail")
                                checked: setup.isGmail
                                onClicked: setup.isGmail = true
                            }
                        }

                        ColumnLayout {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: scroll.availableWidth - 80
                            spacing: 12
                            Repeater {
                                model: setup.featureLines
                                RowLayout {
                                    required property string modelData
                                    Layout.fillWidth: true
                                    spacing: 8
                                    Symbol {
                                        symbolName: "checkmark.circle.fill"
                                        pointSize: Theme.subheadline.pixelSize
                                        tint: Theme.green
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: parent.modelData
                                        textFormat: Text.PlainText
                                        font: Theme.subheadline
                                        wrapMode: Text.WordWrap
                                    }
                                }
                            }
                        }

                        ColumnLayout {
                            visible: !setup.isGmail
                            Layout.fillWidth: true
                            Layout.leftMargin: 40
                            Layout.rightMargin: 40
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            spacing: 10

                            ScaledSwitch {
                                id: sharedSwitch
                                objectName: "sharedMailboxSwitch"
                                Layout.fillWidth: true
                                text: qsTr("Access Shared Mailbox")
                                checked: setup.showSharedMailboxField
                                Accessible.name: text
                                ToolTip.text: qsTr("Enable this to access a shared mailbox (e.g., support@company.com) using your personal account")
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                onToggled: setup.showSharedMailboxField = checked
                            }
                            ColumnLayout {
                                visible: setup.showSharedMailboxField
                                Layout.fillWidth: true
                                Layout.topMargin: 5
                                spacing: 5
                                Label {
                                    Layout.fillWidth: true
                                    text: qsTr("Shared Mailbox Email:")
                                    font: Theme.caption
                                    color: Theme.secondaryText
                                }
                                TextField {
                                    Layout.fillWidth: true
                                    text: setup.sharedMailboxEmail
                                    placeholderText: qsTr("e.g., support@company.com")
                                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                    Accessible.name: qsTr("Shared Mailbox Email")
                                    ToolTip.text: qsTr("Enter the shared mailbox email address you want to access")
                                    ToolTip.visible: hovered
                                    ToolTip.delay: 600
                                    onTextEdited: setup.sharedMailboxEmail = text
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: qsTr("You'll authenticate with your personal account, but access this shared mailbox.")
                                    font: Theme.caption2
                                    color: Theme.secondaryText
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }

                        Label {
                            objectName: "setupError"
                            visible: setup.errorMessage !== ""
                            Layout.fillWidth: true
                            Layout.leftMargin: 40
                            Layout.rightMargin: 40
                            text: setup.errorMessage
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: Theme.readableOn(Theme.red, Theme.windowBackground)
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
            PanelFooter {
                id: footer

                Layout.fillWidth: true
                primaryLabel: setup.isAuthenticating ? "" : qsTr("Connect")
                hasPrimary: true
                primaryDisabled: setup.isAuthenticating
                primaryLoading: setup.isAuthenticating
                onCancel: sheet.close()
                onPrimary: setup.authenticate()
            }
        }
    }
}
