import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell

// Shown while the store cannot be loaded: restore a backup, rebuild from the
// mail cache or start fresh; then the progress, and the result or the error.
Rectangle {
    id: recovery

    color: Theme.windowBackground

    RecoveryScreenModel {
        id: recoveryModel
    }

    // A button whose title stands inside its border as the other buttons'
    // do, with room above and below for a screen of few, large choices.
    component RecoveryButton: InsetButton {
        verticalPadding: Math.round(8 * Theme.spacingScale)
    }

    // While recovering
    ColumnLayout {
        anchors.centerIn: parent
        visible: recoveryModel.page === RecoveryScreenModel.Recovering
        spacing: 20

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: parent.visible
            scale: 1.5
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Recovering database...")
            font.pixelSize: Theme.title2.pixelSize
            font.weight: Font.Medium
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Please do not quit the app.")
            font: Theme.body
            color: Theme.secondaryText
        }
    }

    // After a success
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(400, recovery.width - 48)
        visible: recoveryModel.page === RecoveryScreenModel.Succeeded
        spacing: 20

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbolName: "checkmark.circle.fill"
            pointSize: 48 * Theme.textScale
            tint: Theme.green
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Recovery Complete")
            font.pixelSize: Theme.title2.pixelSize
            font.weight: Font.Bold
        }
        Label {
            Layout.fillWidth: true
            Layout.preferredWidth: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: recoveryModel.resultText
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        RecoveryButton {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Continue")
            highlighted: true
            horizontalPadding: Math.round(20 * Theme.spacingScale)
            verticalPadding: Math.round(8 * Theme.spacingScale)
            Accessible.name: text
            onClicked: recoveryModel.continueAfterRecovery()
        }
    }

    // The options. A wrapping label takes its column's width as its preferred
    // width: its one-line width would leave the column with the height of a
    // narrower layout, and the controls below it would run into the next
    // option.
    ScrollView {
        id: scroll
        anchors.fill: parent
        visible: recoveryModel.page === RecoveryScreenModel.Options
        contentWidth: availableWidth
        // A page taller than the window shows that it scrolls.
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

        ColumnLayout {
            width: scroll.availableWidth - 64
            x: 32
            spacing: 24

            Item {
                implicitHeight: 8
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                spacing: 12

                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    symbolName: "exclamationmark.triangle.fill"
                    pointSize: 48 * Theme.textScale
                    tint: Theme.orange
                }
                Label {
                    Layout.fillWidth: true
                    Layout.preferredWidth: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Database Recovery Required")
                    font.pixelSize: Theme.title.pixelSize
                    font.weight: Font.Bold
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                    Layout.maximumWidth: 440
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("The email database could not be loaded. Choose a recovery option below to restore your data.")
                    font: Theme.body
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }

            // Option 1
            ColumnLayout {
                objectName: "recoveryOption"
                Layout.fillWidth: true
                spacing: 12

                RowLayout {
                    spacing: 8
                    Label {
                        text: qsTr("Option 1: Restore from Backup")
                        font: Theme.headline
                    }
                    Label {
                        visible: recoveryModel.backupCount > 0
                        text: qsTr("Recommended")
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: "white"
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 2
                        bottomPadding: 2
                        background: Rectangle {
                            radius: 4
                            color: Theme.readableOn(Theme.green, "white")
                        }
                    }
                }
                Label {
                    visible: recoveryModel.backupCount === 0
                    text: qsTr("No backups available")
                    font: Theme.body
                    color: Theme.secondaryText
                }
                Repeater {
                    model: recoveryModel.backups
                    delegate: BackupRow {
                        required property int index
                        Layout.fillWidth: true
                        visible: index === 0
                        onChosen: filename => recoveryModel.selectBackup(filename)
                    }
                }
                Button {
                    id: olderToggle
                    visible: recoveryModel.backupCount >= 2
                    flat: true
                    checkable: true
                    text: qsTr("Show older backups...")
                    icon.source: Icons.source(checked ? "chevron.down" : "chevron.right")
                    Accessible.name: text
                }
                Repeater {
                    model: recoveryModel.backups
                    delegate: BackupRow {
                        required property int index
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        visible: index > 0 && olderToggle.checked
                        onChosen: filename => recoveryModel.selectBackup(filename)
                    }
                }
                RecoveryButton {
                    visible: recoveryModel.backupCount > 0
                    enabled: recoveryModel.hasSelectedBackup
                    highlighted: true
                    text: qsTr("Restore Selected Backup")
                    Accessible.name: text
                    onClicked: recoveryModel.restoreSelectedBackup()
                }
            }
            Rectangle {
                objectName: "optionSeparator"
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }

            // Option 2
            ColumnLayout {
                objectName: "recoveryOption"
                Layout.fillWidth: true
                spacing: 12

                Label {
                    text: qsTr("Option 2: Rebuild from Cache")
                    font: Theme.headline
                }
                Label {
                    visible: !recoveryModel.hasCachedEmails
                    text: qsTr("No cached emails available")
                    font: Theme.body
                    color: Theme.secondaryText
                }
                Label {
                    visible: recoveryModel.hasCachedEmails
                    text: recoveryModel.cacheText
                    textFormat: Text.PlainText
                    font: Theme.body
                }
                Label {
                    Layout.fillWidth: true
                    Layout.preferredWidth: parent.width
                    visible: recoveryModel.hasCachedEmails
                    text: qsTr("Encrypted email bodies and all tasks will be permanently lost. Email metadata and categories will be restored.")
                    font: Theme.caption
                    color: Theme.readableOn(Theme.orange, recovery.color)
                    wrapMode: Text.WordWrap
                }
                RecoveryButton {
                    visible: recoveryModel.hasCachedEmails
                    text: qsTr("Rebuild from Cache")
                    Accessible.name: text
                    onClicked: recoveryModel.rebuildFromCache()
                }
            }
            Rectangle {
                objectName: "optionSeparator"
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }

            // Option 3
            ColumnLayout {
                objectName: "recoveryOption"
                Layout.fillWidth: true
                spacing: 12

                Label {
                    text: qsTr("Option 3: Start Fresh")
                    font: Theme.headline
                }
                Label {
                    Layout.fillWidth: true
                    Layout.preferredWidth: parent.width
                    text: qsTr("All local email data and tasks will be permanently lost.")
                    font: Theme.caption
                    color: Theme.readableOn(Theme.red, recovery.color)
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.fillWidth: true
                    Layout.preferredWidth: parent.width
                    text: qsTr("You can re-import categories from your email accounts in Settings → Data after restart.")
                    font: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
                RecoveryButton {
                    visible: !recoveryModel.confirmStartFresh
                    text: qsTr("Start Fresh")
                    Accessible.name: text
                    onClicked: recoveryModel.startFresh()
                }
                RowLayout {
                    visible: recoveryModel.confirmStartFresh
                    spacing: 12
                    Label {
                        text: qsTr("Are you sure?")
                        font.pixelSize: Theme.body.pixelSize
                        font.weight: Font.Medium
                        color: Theme.readableOn(Theme.red, recovery.color)
                    }
                    RecoveryButton {
                        text: qsTr("Cancel")
                        Accessible.name: text
                        onClicked: recoveryModel.cancelFreshStart()
                    }
                    RecoveryButton {
                        text: qsTr("Yes, Start Fresh")
                        highlighted: true
                        palette.highlight: Theme.readableOn(Theme.red, "white")
                        Accessible.name: text
                        onClicked: recoveryModel.confirmFreshStart()
                    }
                }
            }

            // The last failure
            Rectangle {
                id: errorPanel

                Layout.fillWidth: true
                visible: recoveryModel.recoveryError !== ""
                implicitHeight: errorColumn.implicitHeight + 24
                radius: 8
                color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.08)

                ColumnLayout {
                    id: errorColumn
                    anchors {
                        fill: parent
                        margins: 12
                    }
                    spacing: 8

                    RowLayout {
                        spacing: 6
                        Symbol {
                            symbolName: "xmark.circle.fill"
                            pointSize: Theme.body.pixelSize
                            tint: Theme.readableOn(Theme.red, errorPanel.color)
                        }
                        Label {
                            text: qsTr("Recovery Failed")
                            font.pixelSize: Theme.body.pixelSize
                            font.weight: Font.Medium
                            color: Theme.readableOn(Theme.red, errorPanel.color)
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.preferredWidth: parent.width
                        text: recoveryModel.recoveryError
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.preferredWidth: parent.width
                        text: qsTr("You can try a different recovery option.")
                        font: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                    }
                }
            }
            Item {
                implicitHeight: 8
            }
        }
    }
}
