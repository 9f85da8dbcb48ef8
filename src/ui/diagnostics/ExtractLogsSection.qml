import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Diagnostics

// The last hour's log entries with the machine facts, written to the
// Downloads folder at the press of the button.
DiagnosticsGroup {
    id: section

    required property DiagnosticsViewModel model

    title: qsTr("Extract Logs")
    symbolName: "arrow.down.doc"

    Label {
        Layout.fillWidth: true
        text: qsTr("Extract recent logs (last hour) with system info to help diagnose issues.")
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
    Button {
        id: extractButton
        objectName: "extractLogsButton"
        Layout.fillWidth: true
        highlighted: true
        enabled: !section.model.isExtracting
        text: section.model.isExtracting ? qsTr("Extracting...") : qsTr("Extract & Download Logs")
        Accessible.name: text
        onClicked: section.model.extractLogs()

        contentItem: RowLayout {
            spacing: 4

            Item {
                Layout.fillWidth: true
            }
            Spinner {
                size: buttonText.implicitHeight + 2
                visible: section.model.isExtracting
                running: visible
            }
            Text {
                id: buttonText
                text: extractButton.text
                textFormat: Text.PlainText
                font: extractButton.font
                color: extractButton.palette.buttonText
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
    Label {
        objectName: "saveLocation"
        Layout.fillWidth: true
        text: section.model.saveLocationText
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
}
