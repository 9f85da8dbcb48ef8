import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.SyncSettings

// How far back smart import goes, how far it has come, Refresh Recent,
// Continue Import and the background auto-continue.
ColumnLayout {
    id: section

    required property FetchOptionsModel options

    spacing: 16

    Label {
        text: qsTr("Smart Import Settings")
        font.pixelSize: Theme.subheadline.pixelSize
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
    }
    ColumnLayout {
        spacing: 8
        Label {
            text: qsTr("Import emails from:")
            font: Theme.caption
            color: Theme.secondaryText
        }
        DateField {
            date: section.options.smartImportFromDate
            maximumDate: section.options.today
            help: qsTr("How far back in history to import emails")
            Accessible.name: qsTr("Import emails from:")
            onPicked: date => section.options.smartImportFromDate = date
        }
    }
    ImportProgressBox {
        Layout.fillWidth: true
        options: section.options
    }
    Flow {
        Layout.fillWidth: true
        spacing: 12

        Button {
            enabled: section.options.importBlockedText === ""
            text: qsTr("Refresh Recent (7 days)")
            icon.source: Icons.source("arrow.clockwise")
            icon.width: Theme.caption.pixelSize
            icon.height: Theme.caption.pixelSize
            font: Theme.caption
            Accessible.name: text
            ToolTip.text: qsTr("Re-fetch emails from the last 7 days to catch any new messages")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: section.options.refreshRecent()
        }
        Button {
            readonly property bool canContinue: section.options.canContinueImport

            enabled: canContinue && section.options.importBlockedText === ""
            text: canContinue ? qsTr("Continue Import") : qsTr("Import Complete")
            icon.source: Icons.source(canContinue ? "play.fill" : "checkmark.circle.fill")
            icon.width: Theme.caption.pixelSize
            icon.height: Theme.caption.pixelSize
            font: Theme.caption
            Accessible.name: text
            ToolTip.text: canContinue ? qsTr("Continue importing historical emails from where you left off")
                                      : qsTr("Historical import is complete")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: section.options.continueImport()
        }
    }
    // Why both actions wait.
    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: section.options.importBlockedText
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
    ScaledSwitch {
        Layout.fillWidth: true
        text: qsTr("Auto-continue in background")
        font: Theme.caption
        checked: section.options.autoContinue
        Accessible.name: text
        ToolTip.text: qsTr("Automatically continue importing historical emails during background sync")
        ToolTip.visible: hovered
        ToolTip.delay: 600
        onToggled: section.options.autoContinue = checked
    }
}
