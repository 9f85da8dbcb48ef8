import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.DataManagement

// Category recovery: an account to scan for the labels the program once
// wrote, and the button that starts the scan; a notice without accounts.
ColumnLayout {
    id: block

    required property DataManagementModel model

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Symbol {
            symbolName: "arrow.down.circle.fill"
            pointSize: Theme.headline.pixelSize
            tint: Theme.green
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Recover from Email Provider")
            font: Theme.headline
            Accessible.role: Accessible.Heading
        }
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("Import Quillmarsh categories from your email account if local data was lost")
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
    RowLayout {
        Layout.fillWidth: true
        visible: block.model.hasAccounts
        spacing: 8

        Label {
            text: qsTr("Account")
            font: Theme.body
        }
        PlainComboBox {
            objectName: "recoveryAccountPicker"
            Layout.fillWidth: true
            model: block.model.accountChoices
            currentIndex: block.model.selectedAccountIndex
            font: Theme.body
            // Fusion keeps the box at its own height whatever the font: a
            // large text size would lose the lower half of the name.
            implicitHeight: Math.max(implicitBackgroundHeight, Math.ceil(Theme.body.pixelSize * 1.4) + 8)
            Accessible.name: qsTr("Account")
            ToolTip.text: qsTr("Choose which email account to scan for Quillmarsh labels")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onActivated: index => block.model.selectedAccountIndex = index
        }
    }
    DataActionButton {
        visible: block.model.hasAccounts
        enabled: block.model.selectedAccountIndex > 0 && !block.model.isImportingLabels
        busy: block.model.isImportingLabels
        text: qsTr("Recover Categories & Labels")
        symbolName: "arrow.down.circle"
        help: qsTr("Scan selected account for Quillmarsh- and QM- labels to rebuild local categories")
        onClicked: block.model.recoverLabelsFromProvider()
    }
    Label {
        Layout.fillWidth: true
        visible: !block.model.hasAccounts
        text: qsTr("Add an email account to use this feature")
        font: Theme.caption
        color: Theme.readableOn(Theme.orange, Theme.windowBackground)
        wrapMode: Text.WordWrap
    }
}
