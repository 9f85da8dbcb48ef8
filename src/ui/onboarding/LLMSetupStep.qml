import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Onboarding

// The first run's model set-up: without a local model server, the way to
// install one, a cloud service instead, or later; with one, the models this
// computer can run, downloaded when chosen or from the footer.
Item {
    id: step

    required property OnboardingViewModel viewModel

    signal next()
    signal back()

    // Everything it holds, its scrolled part at full length, and while no
    // model downloads the room a download's progress takes in its card: what
    // the window makes room for, so that it keeps its size and place as a
    // download starts and ends.
    implicitHeight: pageColumn.implicitHeight + downloadRoom
    readonly property real downloadRoom: setup.content === LLMSetupStepModel.ModelSelection
                                         && !viewModel.isDownloadingModel && cards.count > 0 && cards.itemAt(0)
                                         ? cards.itemAt(0).progressHeight : 0

    LLMSetupStepModel {
        id: setup
        viewModel: step.viewModel
    }

    ColumnLayout {
        id: pageColumn

        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.bottomMargin: 16
            spacing: 8
            Symbol {
                Layout.alignment: Qt.AlignHCenter
                symbolName: "cpu.fill"
                pointSize: 50 * Theme.textScale
                tint: "#af52de"
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("AI Setup")
                font.pixelSize: Theme.title.pixelSize
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                visible: setup.subtitle !== ""
                horizontalAlignment: Text.AlignHCenter
                text: setup.subtitle
                textFormat: Text.PlainText
                font: Theme.subheadline
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            // Nothing scrolls sideways; a horizontal bar would only take clicks at the foot.
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                x: 40
                width: scroll.availableWidth - 80
                spacing: 20

                // No local server: install one, or a cloud service, or later.
                SetupOptionCard {
                    Layout.fillWidth: true
                    visible: setup.content === LLMSetupStepModel.Installation && !setup.offersCloud
                    title: qsTr("Local AI (Recommended)")
                    description: qsTr("Install Ollama and run AI models on this computer for maximum privacy")
                    icon: "desktopcomputer"
                    benefits: [qsTr("100% private (no cloud)"), qsTr("Fast categorization"), qsTr("No ongoing costs"),
                        qsTr("Works offline")]
                    requirements: [qsTr("Time: ~15 minutes"), qsTr("Download: ~5-7 GB"),
                        qsTr("Requires: Ollama installation")]
                    actionText: qsTr("Install Ollama")
                    isRecommended: true
                    onAction: setup.install()
                }
                SetupOptionCard {
                    Layout.fillWidth: true
                    visible: setup.content === LLMSetupStepModel.Installation && setup.offersCloud
                    title: qsTr("Custom API (Recommended for Your System)")
                    description: qsTr("Use a cloud API or remote Ollama server for AI processing")
                    icon: "cloud.fill"
                    benefits: [qsTr("No local RAM required"), qsTr("Fast categorization"), qsTr("Access from any device")]
                    requirements: [qsTr("Setup: 5 minutes"), qsTr("Internet connection needed")]
                    actionText: qsTr("Configure Custom API")
                    isRecommended: true
                    onAction: {
                        setup.chooseCustomAPI();
                        step.next();
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: setup.content === LLMSetupStepModel.Installation
                    spacing: 12
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.bottomMargin: 10
                        implicitHeight: 1
                        color: Theme.separator
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Other Options")
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.Bold
                        color: Theme.secondaryText
                    }
                    LinkButton {
                        text: qsTr("I'll download Ollama manually")
                        onClicked: setup.openDownloadPage()
                    }
                    LinkButton {
                        text: qsTr("Skip for now (configure later)")
                        onClicked: {
                            setup.skipForNow();
                            step.next();
                        }
                    }
                }

                // A local server: its models.
                Rectangle {
                    Layout.fillWidth: true
                    visible: setup.content === LLMSetupStepModel.ModelSelection
                    implicitHeight: banner.implicitHeight + 24
                    radius: 8
                    color: Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.1)
                    RowLayout {
                        id: banner
                        anchors {
                            fill: parent
                            margins: 12
                        }
                        spacing: 12
                        Symbol {
                            symbolName: "checkmark.circle.fill"
                            pointSize: Theme.title2.pixelSize
                            tint: Theme.green
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label {
                                Layout.fillWidth: true
                                text: qsTr("Ollama is Installed")
                                font: Theme.headline
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: setup.installedCountText !== ""
                                text: setup.installedCountText
                                textFormat: Text.PlainText
                                font: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: setup.content === LLMSetupStepModel.ModelSelection
                    spacing: 12
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Select AI Model")
                        font: Theme.headline
                        Accessible.role: Accessible.Heading
                    }
                    Label {
                        Layout.fillWidth: true
                        text: setup.memoryText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                    Repeater {
                        id: cards

                        model: setup
                        delegate: ModelSelectionCard {
                            Layout.fillWidth: true
                            onClicked: setup.select(name)
                            onCancelRequested: setup.cancelDownload()
                        }
                    }

                }
            }
        }
        StepFooter {
            Layout.fillWidth: true
            Layout.margins: 20
            forwardText: setup.canProceed ? qsTr("Continue") : setup.canDownload ? qsTr("Download") : ""
            forwardSymbol: setup.canProceed ? "chevron.right" : "arrow.down.to.line"
            hint: setup.hint
            onBack: step.back()
            onForward: {
                if (!setup.canProceed) {
                    setup.downloadSelectedModel();
                    return;
                }
                setup.chooseSelectedModel();
                step.next();
            }
        }
    }

    component LinkButton: PlainButton {
        Layout.alignment: Qt.AlignHCenter
        flat: true
        font: Theme.body
        palette.buttonText: Theme.readableOn(Theme.blue, Theme.windowBackground)
        Accessible.name: text
    }
}
