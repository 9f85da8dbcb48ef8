import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.DataManagement

// The Data tab: what an export would hold, export and import of the user's
// settings, category recovery from a mailbox, duplicate removal and the
// maintenance actions, every outcome in one alert. Nothing asks for
// confirmation.
Item {
    id: page

    readonly property DataManagementModel model: dataModel
    // Each time the tab comes on screen, also when the window opens on it.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    onOnScreenChanged: {
        if (onScreen)
            dataModel.loadDuplicateCount();
    }

    DataManagementModel {
        id: dataModel
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 20

            ColumnLayout {
                Layout.topMargin: 20
                Layout.alignment: Qt.AlignHCenter
                spacing: 8

                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    symbolName: "externaldrive.badge.icloud"
                    pointSize: 40 * Theme.textScale
                    tint: Theme.blue
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Data Management")
                    font.pixelSize: Theme.title2.pixelSize
                    font.weight: Font.Bold
                    Accessible.role: Accessible.Heading
                }
                Caption {
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Export and import your settings, categories, and learning data")
                }
            }
            DataSummaryBox {
                Layout.fillWidth: true
                rows: dataModel.summaryRows
            }
            Divider {}

            ColumnLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                spacing: 16

                Block {
                    DataActionButton {
                        Layout.fillWidth: true
                        text: qsTr("Export Data")
                        symbolName: "square.and.arrow.up"
                        help: qsTr("Export all settings, categories, accounts, and learning data to a JSON file for backup")
                        onClicked: dataModel.chooseExportFile(page.Window.window)
                    }
                    Caption {
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("Sign-ins are not exported. After an import, accounts already on this computer stay signed in; you sign in to the others again.")
                        font: Theme.caption2
                        color: Theme.readableOn(Theme.orange, Theme.windowBackground)
                    }
                }
                Block {
                    ChoiceBar {
                        Layout.alignment: Qt.AlignHCenter
                        ToolTip.text: qsTr("Merge: Combine with existing data. Replace: Delete current data and use imported.")
                        ToolTip.visible: mergeButton.hovered || replaceButton.hovered
                        ToolTip.delay: 600
                        Accessible.name: qsTr("Import Mode")

                        ButtonGroup {
                            buttons: [mergeButton, replaceButton]
                        }
                        ChoiceButton {
                            id: mergeButton
                            checked: !dataModel.replaceOnImport
                            text: qsTr("Merge with existing")
                            onClicked: dataModel.replaceOnImport = false
                        }
                        ChoiceButton {
                            id: replaceButton
                            checked: dataModel.replaceOnImport
                            text: qsTr("Replace all data")
                            onClicked: dataModel.replaceOnImport = true
                        }
                    }
                    DataActionButton {
                        Layout.fillWidth: true
                        text: qsTr("Import Data")
                        symbolName: "square.and.arrow.down"
                        help: qsTr("Import settings, categories, accounts, and learning data from a previously exported JSON file. In both Merge and Replace modes, LLM and email fetch settings are applied from the import. Merge mode combines categories and learning data; Replace mode overwrites everything. Supports both v1.1 and v1.3 formats.")
                        onClicked: dataModel.chooseImportFile(page.Window.window)
                    }
                }
                Divider {}
                DataRecoveryBlock {
                    Layout.fillWidth: true
                    model: dataModel
                }
                Divider {}
                DataDuplicatesBlock {
                    Layout.fillWidth: true
                    model: dataModel
                }
                Divider {}
                DataActionButton {
                    Layout.fillWidth: true
                    text: qsTr("Force Recategorize All Emails")
                    symbolName: "arrow.clockwise.circle"
                    help: qsTr("Clear email cache to force re-categorization. Keeps your manual corrections and learning data. Use this to apply improved prompts/models to existing emails.")
                    onClicked: dataModel.forceRecategorizeAll()
                }
                Divider {}
                DataActionButton {
                    Layout.fillWidth: true
                    destructive: true
                    text: qsTr("Reset Learning Data")
                    symbolName: "trash"
                    help: qsTr("Delete all learned examples. Categorization will start from scratch. Categories are kept.")
                    onClicked: dataModel.resetLearning()
                }
                DataActionButton {
                    Layout.fillWidth: true
                    destructive: true
                    text: qsTr("Clear Processed Email History")
                    symbolName: "clock.arrow.circlepath"
                    help: qsTr("Clear the list of processed email IDs. Allows re-processing and re-categorizing previously seen emails.")
                    onClicked: dataModel.clearProcessedIds()
                }
            }
        }
    }

    AlertDialog {
        id: alert
        title: qsTr("Data Management")
        message: dataModel.alertMessage
        onAction: dataModel.dismissAlert()
    }
    Connections {
        target: dataModel
        function onAlertChanged() {
            if (dataModel.showingAlert)
                alert.open();
        }
    }

    component Block: ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }
    component Caption: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
}
