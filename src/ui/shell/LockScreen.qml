import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell

// Shown while the master key is unlocked, and after an unlock failed: the
// password field while the unlock waits for it, progress while it checks
// it, the failure with the retry. The reset to a first launch, offered
// after three retries, stands apart at the foot.
Rectangle {
    id: lock

    readonly property PasswordPrompt prompt: lockModel.prompt

    color: Theme.windowBackground

    LockScreenModel {
        id: lockModel

        onResetFailed: message => {
            resetFailed.message = message;
            resetFailed.open();
        }
        onResetCompleted: resetComplete.open()
    }

    ColumnLayout {
        anchors {
            fill: parent
            margins: 24
        }
        spacing: 0

        Item {
            Layout.fillHeight: true
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 460 * Theme.textScale
            spacing: 30

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                symbolName: "lock.shield.fill"
                pointSize: 80 * Theme.textScale
                tint: Theme.blue
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Quillmarsh"
                font.pixelSize: Theme.largeTitle.pixelSize
                font.weight: Font.Bold
            }

            ColumnLayout {
                objectName: "unlockState"
                // Without a growing child it keeps its own width: centred then.
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                spacing: 15

                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    visible: lockModel.phase === LockScreenModel.Unlocking
                    running: visible
                    scale: 1.5
                }
                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    visible: lockModel.phase === LockScreenModel.Failed
                    symbolName: "exclamationmark.triangle.fill"
                    pointSize: 50 * Theme.textScale
                    tint: Theme.orange
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    visible: text !== ""
                    text: lockModel.headline
                    textFormat: Text.PlainText
                    font: Theme.headline
                    color: lockModel.phase === LockScreenModel.Failed ? Theme.primaryText : Theme.secondaryText
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    visible: text !== ""
                    horizontalAlignment: Text.AlignHCenter
                    text: lockModel.detail
                    textFormat: Text.PlainText
                    font: Theme.subheadline
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
                TextField {
                    id: passwordField

                    objectName: "passwordField"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 280 * Theme.textScale
                    visible: lock.prompt.isShown
                    echoMode: TextInput.Password
                    font: Theme.body
                    text: lock.prompt.password
                    placeholderText: qsTr("Password")
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    Accessible.name: qsTr("Password")
                    onTextEdited: lock.prompt.password = text
                    onAccepted: lock.prompt.submit()
                    onVisibleChanged: if (visible) forceActiveFocus()
                    Component.onCompleted: if (visible) forceActiveFocus()
                }
                RowLayout {
                    id: promptButtons

                    readonly property real buttonWidth: Math.max(cancelButton.implicitWidth, unlockButton.implicitWidth)

                    Layout.alignment: Qt.AlignHCenter
                    visible: lock.prompt.isShown
                    spacing: 16

                    Button {
                        id: cancelButton

                        Layout.preferredWidth: promptButtons.buttonWidth
                        text: qsTr("Cancel")
                        font: Theme.body
                        horizontalPadding: 16 * Theme.textScale
                        Accessible.name: text
                        onClicked: lock.prompt.cancel()
                    }
                    Button {
                        id: unlockButton

                        Layout.preferredWidth: promptButtons.buttonWidth
                        text: qsTr("Unlock")
                        font: Theme.body
                        horizontalPadding: 16 * Theme.textScale
                        highlighted: true
                        enabled: lock.prompt.canSubmit
                        Accessible.name: text
                        onClicked: lock.prompt.submit()
                    }
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    visible: lockModel.phase === LockScreenModel.Failed
                    text: qsTr("Try Again")
                    font: Theme.body
                    icon.source: Icons.source("arrow.clockwise")
                    icon.width: Theme.body.pixelSize
                    icon.height: Theme.body.pixelSize
                    highlighted: true
                    horizontalPadding: 16 * Theme.textScale
                    verticalPadding: 6 * Theme.textScale
                    Accessible.name: text
                    onClicked: lockModel.retry()
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }

        // The way out when nothing unlocks: apart from the way on, and said
        // for what it is.
        ColumnLayout {
            objectName: "resetApp"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 460 * Theme.textScale
            Layout.topMargin: 24
            visible: lockModel.canReset && lockModel.phase === LockScreenModel.Failed
            spacing: 8

            Rectangle {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                implicitHeight: 1
                color: Theme.separator
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Still locked out? Resetting clears all app data, including accounts and settings.")
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
            PlainButton {
                Layout.alignment: Qt.AlignHCenter
                enabled: !lockModel.isResetting
                text: qsTr("Reset App")
                font: Theme.body
                horizontalPadding: 16 * Theme.textScale
                verticalPadding: 6 * Theme.textScale
                destructive: true
                Accessible.name: text
                onClicked: confirmReset.open()
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: lock.prompt.canSubmit && !passwordField.activeFocus
        onActivated: lock.prompt.submit()
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: lock.prompt.isShown
        onActivated: lock.prompt.cancel()
    }

    AlertDialog {
        id: confirmReset
        title: qsTr("Reset Quillmarsh?")
        message: qsTr("This will clear all app data including accounts and settings. You will need to re-authenticate all accounts. This action cannot be undone.")
        cancelText: qsTr("Cancel")
        actionText: qsTr("Reset App")
        destructive: true
        onAction: lockModel.reset()
    }
    AlertDialog {
        id: resetFailed
        title: qsTr("Reset Failed")
    }
    AlertDialog {
        id: resetComplete
        title: qsTr("App Reset Complete")
        message: qsTr("Please restart Quillmarsh to continue.")
        actionText: qsTr("Quit")
        onAction: Qt.quit()
    }
}
