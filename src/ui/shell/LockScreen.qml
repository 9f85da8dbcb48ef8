import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell

// Shown while the master key is unlocked, and after an unlock failed: the
// retry, and after three retries the reset to a first launch.
Rectangle {
    id: lock

    color: Theme.windowBackground

    LockScreenModel {
        id: lockModel

        onResetFailed: message => {
            resetFailed.message = message;
            resetFailed.open();
        }
        onResetCompleted: resetComplete.open()
    }

    PasswordPrompt {
        id: prompt
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, lock.width - 48)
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
            Layout.alignment: Qt.AlignHCenter
            visible: lockModel.phase === LockScreenModel.Unlocking
            spacing: 15

            // Busy only while the password is being checked, not while it
            // waits for the user to type.
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: !prompt.isShown
                running: parent.visible && visible
                scale: 1.5
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Unlocking...")
                font: Theme.headline
                color: Theme.secondaryText
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Enter your login password to continue")
                font: Theme.subheadline
                color: Theme.secondaryText
            }
            TextField {
                id: passwordField

                objectName: "passwordField"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 280 * Theme.textScale
                visible: prompt.isShown
                echoMode: TextInput.Password
                font: Theme.body
                text: prompt.password
                placeholderText: qsTr("Password")
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                Accessible.name: qsTr("Password")
                onTextEdited: prompt.password = text
                onAccepted: prompt.submit()
                onVisibleChanged: if (visible) forceActiveFocus()
                Component.onCompleted: if (visible) forceActiveFocus()
            }
            RowLayout {
                id: promptButtons

                readonly property real buttonWidth: Math.max(cancelButton.implicitWidth, unlockButton.implicitWidth)

                Layout.alignment: Qt.AlignHCenter
                visible: prompt.isShown
                spacing: 16

                Button {
                    id: cancelButton

                    Layout.preferredWidth: promptButtons.buttonWidth
                    text: qsTr("Cancel")
                    font: Theme.body
                    horizontalPadding: 16 * Theme.textScale
                    Accessible.name: text
                    onClicked: prompt.cancel()
                }
                Button {
                    id: unlockButton

                    Layout.preferredWidth: promptButtons.buttonWidth
                    text: qsTr("Unlock")
                    font: Theme.body
                    horizontalPadding: 16 * Theme.textScale
                    highlighted: true
                    enabled: prompt.canSubmit
                    Accessible.name: text
                    onClicked: prompt.submit()
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 460
            visible: lockModel.phase === LockScreenModel.Failed
            spacing: 15

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                symbolName: "exclamationmark.triangle.fill"
                pointSize: 50 * Theme.textScale
                tint: Theme.orange
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Unlock Failed")
                font: Theme.headline
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                horizontalAlignment: Text.AlignHCenter
                text: lockModel.errorText
                textFormat: Text.PlainText
                font: Theme.subheadline
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: qsTr("Try Again")
                icon.source: Icons.source("arrow.clockwise")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                highlighted: true
                horizontalPadding: 16 * Theme.textScale
                verticalPadding: 6 * Theme.textScale
                Accessible.name: text
                onClicked: lockModel.retry()
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                visible: lockModel.canReset
                enabled: !lockModel.isResetting
                text: qsTr("Reset App")
                horizontalPadding: 16 * Theme.textScale
                verticalPadding: 6 * Theme.textScale
                palette.buttonText: Theme.readableOn(Theme.red, Theme.windowBackground)
                Accessible.name: text
                onClicked: confirmReset.open()
            }
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: lockModel.phase === LockScreenModel.Initializing
            text: qsTr("Initializing...")
            font: Theme.subheadline
            color: Theme.secondaryText
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: prompt.canSubmit && !passwordField.activeFocus
        onActivated: prompt.submit()
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: prompt.isShown
        onActivated: prompt.cancel()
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
