import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.ModelSettings

// The language-model tab: the provider; the Gemini key and quota, or the
// local server; the per-sync cap; the user's own categorisation rules.
Item {
    id: page

    readonly property LLMSettingsModel model: settingsModel
    // Each time the tab comes on screen, also when the window opens on it.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    onOnScreenChanged: {
        if (onScreen)
            settingsModel.shown();
    }

    LLMSettingsModel {
        id: settingsModel
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        // Nothing scrolls sideways; a horizontal bar would only take clicks at the foot.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 20

            Label {
                Layout.topMargin: 20
                text: qsTr("LLM Settings")
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                Label {
                    text: qsTr("LLM Provider")
                    font: Theme.headline
                    Accessible.role: Accessible.Heading
                }
                ChoiceBar {
                    ToolTip.text: qsTr("Select your LLM provider: Local (Ollama) or Cloud (Gemini)")
                    ToolTip.visible: local.hovered || cloud.hovered
                    ToolTip.delay: 600
                    ButtonGroup {
                        buttons: [local, cloud]
                    }
                    ChoiceButton {
                        id: local
                        checked: !settingsModel.isGemini
                        text: qsTr("Local (Ollama)")
                        onClicked: settingsModel.isGemini = false
                    }
                    ChoiceButton {
                        id: cloud
                        checked: settingsModel.isGemini
                        text: qsTr("Cloud (Gemini)")
                        onClicked: settingsModel.isGemini = true
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: info.implicitHeight + 16
                    radius: 6
                    color: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.05)
                    RowLayout {
                        id: info
                        anchors {
                            fill: parent
                            margins: 8
                        }
                        spacing: 8
                        Symbol {
                            symbolName: "info.circle"
                            pointSize: Theme.caption.pixelSize
                            tint: Theme.blue
                        }
                        Label {
                            Layout.fillWidth: true
                            text: settingsModel.providerInfo
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: Theme.secondaryText
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
            Divider {}
            GeminiSection {
                Layout.fillWidth: true
                visible: settingsModel.isGemini
                cloudKey: settingsModel.cloudKey
                quota: settingsModel.quota
            }
            OllamaSection {
                Layout.fillWidth: true
                visible: !settingsModel.isGemini
                server: settingsModel.server
            }
            Divider {}
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 16
                Label {
                    text: qsTr("Email Processing")
                    font: Theme.headline
                    Accessible.role: Accessible.Heading
                }
                MaxEmailsPicker {
                    Layout.fillWidth: true
                    value: settingsModel.maxEmailsToFetch
                    help: [qsTr("Maximum emails to process in a single sync operation."),
                        qsTr("• Most users see <100 new emails per sync, so this rarely matters"),
                        qsTr("• Higher values = slower syncs but faster historical backfill"),
                        qsTr("• For bulk processing thousands of old emails, use 2500-5000"),
                        qsTr("• For daily use, 500-1000 is a good balance")].join("\n")
                    onChosen: count => settingsModel.maxEmailsToFetch = count
                }
            }
            Divider {}
            InstructionsSection {
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                instructions: settingsModel.instructions
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }
}
