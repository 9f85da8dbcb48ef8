import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Onboarding
import Quillmarsh.Settings

// The first run's mailbox: two provider buttons that open the add-account
// sheet above the window, then a card for the account it connected. Back
// is always there; beside it Skip for Now until an account is connected,
// then Continue.
Item {
    id: step

    required property OnboardingViewModel viewModel

    // The sheet connected `account` (an EmailAccount).
    signal accountAdded(var account)
    signal next()
    signal skip()
    signal back()

    // Everything it holds, its scrolled part at full length: what the window
    // makes room for.
    implicitHeight: pageColumn.implicitHeight

    ColumnLayout {
        id: pageColumn

        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.bottomMargin: 16
            spacing: 8
            Symbol {
                Layout.alignment: Qt.AlignHCenter
                symbolName: "envelope.fill"
                pointSize: 50 * Theme.textScale
                tint: Theme.blue
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Connect Your Email")
                font.pixelSize: Theme.title.pixelSize
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Connect an email account to start categorizing")
                font: Theme.subheadline
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                x: 40
                width: scroll.availableWidth - 80
                spacing: 20

                ColumnLayout {
                    objectName: "connectedAccount"
                    visible: step.viewModel.hasConnectedAccount
                    Layout.fillWidth: true
                    spacing: 16

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: card.implicitHeight + 24
                        radius: 10
                        color: Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.1)
                        RowLayout {
                            id: card
                            anchors {
                                fill: parent
                                margins: 12
                            }
                            spacing: 16
                            Symbol {
                                symbolName: "checkmark.circle.fill"
                                pointSize: 36 * Theme.textScale
                                tint: Theme.green
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Label {
                                    text: qsTr("Account Connected")
                                    font: Theme.headline
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: step.viewModel.connectedAccountEmail
                                    textFormat: Text.PlainText
                                    font: Theme.body
                                    elide: Text.ElideMiddle
                                }
                                Label {
                                    text: step.viewModel.connectedAccountProvider
                                    textFormat: Text.PlainText
                                    font: Theme.caption
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("You can add more accounts later in Settings")
                        font: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                    }
                }
                ColumnLayout {
                    objectName: "providerChoice"
                    visible: !step.viewModel.hasConnectedAccount
                    Layout.fillWidth: true
                    spacing: 16

                    Label {
                        text: qsTr("Choose your email provider:")
                        font: Theme.headline
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        ProviderButton {
                            Layout.fillWidth: true
                            text: qsTr("Office 365")
                            symbolName: "envelope.badge.fill"
                            color: Theme.blue
                            onClicked: step.openSheet(false)
                        }
                        ProviderButton {
                            Layout.fillWidth: true
                            text: qsTr("Gmail")
                            symbolName: "envelope.fill"
                            color: Theme.red
                            onClicked: step.openSheet(true)
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        text: qsTr("Your credentials are stored securely in the system keyring")
                        font: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
        // Back as on the other steps; the way on skips until an account is there.
        StepFooter {
            Layout.fillWidth: true
            Layout.margins: 20
            forwardText: step.viewModel.hasConnectedAccount ? qsTr("Continue") : qsTr("Skip for Now")
            forwardProminent: step.viewModel.hasConnectedAccount
            onBack: step.back()
            onForward: step.viewModel.hasConnectedAccount ? step.next() : step.skip()
        }
    }

    function openSheet(gmail) {
        sheet.startsWithGmail = gmail;
        sheet.open();
    }

    // Above the first-run window; Escape closes only the sheet.
    AccountSetupSheet {
        id: sheet
        z: 1
        onAccountAdded: account => step.accountAdded(account)
    }
}
