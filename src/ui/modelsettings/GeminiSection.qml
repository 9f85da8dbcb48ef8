import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.ModelSettings

// The Gemini key, checked before it is stored, and the monthly call quota.
ColumnLayout {
    id: section

    required property GeminiKeySettings cloudKey
    required property GeminiQuotaSettings quota

    spacing: 12

    Label {
        text: qsTr("Gemini Configuration")
        font: Theme.headline
        Accessible.role: Accessible.Heading
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        TextField {
            id: keyField
            Layout.fillWidth: true
            placeholderText: qsTr("Gemini API Key")
            text: section.cloudKey.apiKey
            echoMode: section.cloudKey.showAPIKey ? TextInput.Normal : TextInput.Password
            font.family: Theme.monospaceFamily
            font.pixelSize: Theme.body.pixelSize
            Accessible.name: qsTr("Gemini API Key")
            ToolTip.text: qsTr("Enter your Gemini API key from Google AI Studio")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onTextEdited: section.cloudKey.apiKey = text
        }
        ToolButton {
            display: AbstractButton.IconOnly
            icon.source: Icons.source(section.cloudKey.showAPIKey ? "eye.slash" : "eye")
            icon.color: Theme.secondaryText
            text: section.cloudKey.showAPIKey ? qsTr("Hide API key") : qsTr("Show API key")
            Accessible.name: text
            ToolTip.text: text
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: section.cloudKey.showAPIKey = !section.cloudKey.showAPIKey
        }
    }
    RowLayout {
        spacing: 12
        InsetButton {
            id: validate
            enabled: section.cloudKey.canValidate
            text: qsTr("Validate & Save")
            ToolTip.text: qsTr("Validate API key with Gemini and save securely")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: section.cloudKey.validateAndSave()

            // The symbol gives way to a small busy indicator while the key is checked.
            contentItem: RowLayout {
                spacing: 6
                Item {
                    implicitWidth: Theme.body.pixelSize
                    implicitHeight: Theme.body.pixelSize
                    Symbol {
                        anchors.fill: parent
                        visible: !section.cloudKey.isValidating
                        symbolName: "checkmark.circle"
                        pointSize: Theme.body.pixelSize
                        tint: validate.palette.buttonText
                    }
                    BusyIndicator {
                        anchors.fill: parent
                        padding: 0
                        visible: section.cloudKey.isValidating
                        running: visible
                    }
                }
                Text {
                    text: validate.text
                    textFormat: Text.PlainText
                    font: validate.font
                    color: validate.palette.buttonText
                    opacity: validate.enabled ? 1 : 0.5
                }
            }
        }
        InsetButton {
            visible: section.cloudKey.apiKey !== ""
            text: qsTr("Clear")
            icon.source: Icons.source("trash")
            destructive: true
            ToolTip.text: qsTr("Remove stored API key")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: section.cloudKey.clear()
        }
    }
    RowLayout {
        Layout.fillWidth: true
        visible: section.cloudKey.validationMessage !== ""
        spacing: 8
        readonly property color lineColor: Theme.readableOn(section.cloudKey.validationSuccess ? Theme.green : Theme.red,
                                                            Theme.windowBackground)
        Symbol {
            symbolName: section.cloudKey.validationSuccess ? "checkmark.circle.fill" : "xmark.circle.fill"
            pointSize: Theme.caption.pixelSize
            tint: parent.lineColor
        }
        Label {
            objectName: "keyResult"
            Layout.fillWidth: true
            text: section.cloudKey.validationMessage
            textFormat: Text.PlainText
            font: Theme.caption
            color: parent.lineColor
            wrapMode: Text.WordWrap
        }
    }
    Button {
        flat: true
        text: qsTr("Get Gemini API Key")
        icon.source: Icons.source("link")
        icon.color: Theme.blue
        font: Theme.caption
        palette.buttonText: Theme.readableOn(Theme.blue, Theme.windowBackground)
        Accessible.name: text
        onClicked: Qt.openUrlExternally("https://aistudio.google.com/app/apikey")
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }
    GeminiQuotaBox {
        Layout.fillWidth: true
        quota: section.quota
    }
}
