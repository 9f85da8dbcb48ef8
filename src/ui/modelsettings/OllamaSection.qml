import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.ModelSettings

// The local model server: its address, the model among those it lists, a
// status check and a test categorisation.
ColumnLayout {
    id: section

    required property OllamaServerSettings server

    spacing: 16

    Label {
        text: qsTr("Ollama Configuration")
        font: Theme.headline
        Accessible.role: Accessible.Heading
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        Label {
            text: qsTr("Ollama Base URL")
            font: Theme.caption
            color: Theme.secondaryText
        }
        TextField {
            Layout.fillWidth: true
            text: section.server.baseURL
            placeholderText: section.server.defaultBaseURL
            font: Theme.body
            selectByMouse: true
            Accessible.name: qsTr("Ollama Base URL")
            ToolTip.text: qsTr("URL where Ollama is running (default: %1)").arg(section.server.defaultBaseURL)
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onTextEdited: section.server.baseURL = text
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        Label {
            text: qsTr("Model")
            font: Theme.caption
            color: Theme.secondaryText
        }
        // One view at a time, each laid out afresh when it comes.
        Loader {
            Layout.fillWidth: true
            sourceComponent: [loadingView, failedView, pickerView, emptyView][section.server.modelView]
        }
    }
    Component {
        id: loadingView
        RowLayout {
            spacing: 8
            BusyIndicator {
                implicitWidth: Theme.body.pixelSize * 1.4
                implicitHeight: implicitWidth
                padding: 0
                running: true
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Loading models...")
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
    Component {
        id: failedView
        GridLayout {
            columns: 2
            columnSpacing: 8
            Label {
                Layout.fillWidth: true
                text: section.server.model
                textFormat: Text.PlainText
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.body.pixelSize
                elide: Text.ElideRight
            }
            RefreshButton {
                text: qsTr("Retry loading models")
                onClicked: section.server.loadInstalledModels()
            }
            Label {
                Layout.fillWidth: true
                Layout.columnSpan: 2
                text: section.server.modelLoadError
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.readableOn(Theme.orange, Theme.windowBackground)
                wrapMode: Text.WordWrap
            }
        }
    }
    Component {
        id: pickerView
        RowLayout {
            spacing: 8
            PlainComboBox {
                Layout.fillWidth: true
                model: section.server.models
                textRole: "displayLabel"
                valueRole: "name"
                currentIndex: section.server.modelRow
                font: Theme.body
                Accessible.name: qsTr("Model")
                ToolTip.text: qsTr("Select an installed Ollama model")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onActivated: index => section.server.model = valueAt(index)
            }
            RefreshButton {
                text: qsTr("Refresh model list")
                onClicked: section.server.loadInstalledModels()
            }
        }
    }
    Component {
        id: emptyView
        GridLayout {
            columns: 2
            columnSpacing: 8
            Label {
                Layout.fillWidth: true
                text: qsTr("No models found")
                font: Theme.body
                color: Theme.secondaryText
            }
            RefreshButton {
                text: qsTr("Refresh model list")
                onClicked: section.server.loadInstalledModels()
            }
            Label {
                Layout.fillWidth: true
                Layout.columnSpan: 2
                text: qsTr("Download a model in a terminal with “ollama pull <model>”, then refresh the list.")
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
        }
    }
    OutcomeRow {
        buttonText: qsTr("Check Ollama Status")
        help: qsTr("Test connection to Ollama and verify the model is available")
        busy: section.server.isCheckingOllama
        outcome: qsTr("Status: ") + section.server.ollamaStatus
        outcomeColor: section.server.isAvailable ? Theme.green : Theme.secondaryText
        onClicked: section.server.checkOllamaStatus()
    }
    OutcomeRow {
        buttonText: qsTr("Test Model")
        help: qsTr("Send a test categorization query to verify the model is installed and working")
        busy: section.server.isTestingModel
        outcome: section.server.modelTestStatus
        outcomeColor: section.server.testOutcome === OllamaServerSettings.Success
                      ? Theme.green
                      : section.server.testOutcome === OllamaServerSettings.Failure ? Theme.red : Theme.secondaryText
        onClicked: section.server.testModel()
    }

    component RefreshButton: ToolButton {
        display: AbstractButton.IconOnly
        icon.source: Icons.source("arrow.clockwise")
        Accessible.name: text
        ToolTip.text: text
        ToolTip.visible: hovered
        ToolTip.delay: 600
    }

    // A button, and beside it its outcome or a busy indicator while it runs.
    component OutcomeRow: RowLayout {
        id: row
        property string buttonText
        property string help
        property bool busy
        property string outcome
        property color outcomeColor
        signal clicked()

        Layout.fillWidth: true
        spacing: 12
        InsetButton {
            enabled: !row.busy
            text: row.buttonText
            ToolTip.text: row.help
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: row.clicked()
        }
        BusyIndicator {
            visible: row.busy
            running: visible
            implicitWidth: Theme.body.pixelSize * 1.4
            implicitHeight: implicitWidth
            padding: 0
        }
        Label {
            Layout.fillWidth: true
            visible: !row.busy
            text: row.outcome
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.readableOn(row.outcomeColor, Theme.windowBackground)
            wrapMode: Text.WordWrap
        }
    }
}
