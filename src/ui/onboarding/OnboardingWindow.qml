import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Onboarding

// The first-run window over the main window: one page per step, the
// progress bar over the middle steps and a close button. Only its own two
// exits end it: Escape and clicks outside do nothing. Each opening starts a
// new flow at the welcome. It keeps one size and place through the steps,
// so that Back and Continue stay under the pointer: as tall as the tallest
// step needs, growing with the text size, as far as the main window leaves
// room below its menu bar; a step that holds more scrolls.
Dialog {
    id: window

    // The room it leaves around itself in the main window.
    readonly property int inset: 12
    readonly property real grown: Math.max(1, Theme.textScale)
    // The menu bar stays in view above it.
    readonly property real top: ApplicationWindow.menuBar ? ApplicationWindow.menuBar.height : 0

    objectName: "onboardingWindow"
    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? top + Math.round((parent.height - top - height) / 2) : 0
    width: Math.min(Math.round(700 * grown), parent ? parent.width - 2 * inset : 700)
    height: Math.min(Math.round(720 * grown), parent ? parent.height - top - 2 * inset : 720)
    modal: true
    Overlay.modal: ModalDim {}
    // Keys go to the window, never to the list beneath it.
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    topPadding: 0
    bottomPadding: 0
    font: Theme.body
    // Names the window for assistive technology; the pages show their own titles.
    title: qsTr("Set Up Quillmarsh")
    header: null
    footer: null

    background: Rectangle {
        color: Theme.windowBackground
        radius: 6
    }

    contentItem: Loader {
        active: window.visible
        sourceComponent: content
    }

    Component {
        id: content

        ColumnLayout {
            spacing: 0

            OnboardingWindowModel {
                id: flow
                onEnded: window.close()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 12
                Item {
                    Layout.fillWidth: true
                }
                CloseButton {
                    objectName: "skipSetup"
                    text: qsTr("Skip setup and close")
                    onClicked: flow.close()
                }
            }
            OnboardingProgressBar {
                visible: flow.showsProgressBar
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                Layout.topMargin: 10
                Layout.bottomMargin: 16
                viewModel: flow.viewModel
            }
            Loader {
                id: page
                objectName: "onboardingPage"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: [welcome, systemCheck, llmSetup, accountSetup, null][flow.viewModel.currentStep]
            }

            Component {
                id: welcome
                WelcomeStep {
                    onNext: flow.viewModel.nextStep()
                }
            }
            Component {
                id: systemCheck
                SystemCheckStep {
                    viewModel: flow.viewModel
                    onNext: flow.viewModel.nextStep()
                    onBack: flow.viewModel.previousStep()
                    onSkip: flow.viewModel.nextStep()
                }
            }
            Component {
                id: llmSetup
                LLMSetupStep {
                    viewModel: flow.viewModel
                    onNext: flow.viewModel.nextStep()
                    onBack: flow.viewModel.previousStep()
                }
            }
            Component {
                id: accountSetup
                AccountSetupStep {
                    viewModel: flow.viewModel
                    onAccountAdded: account => flow.accountAdded(account)
                    onNext: flow.viewModel.nextStep()
                    onSkip: flow.viewModel.nextStep()
                    onBack: flow.viewModel.previousStep()
                }
            }
        }
    }
}
