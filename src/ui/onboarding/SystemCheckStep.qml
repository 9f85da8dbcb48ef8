import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Onboarding

// The first run's system check: whether this computer can run a local
// model, as four requirement cards, with recommendations when a minimum is
// missed. The user may go on whatever the cards say.
Item {
    id: step

    required property OnboardingViewModel viewModel

    signal next()
    signal back()
    signal skip()

    // Everything it holds, its scrolled part at full length: what the window
    // makes room for.
    implicitHeight: pageColumn.implicitHeight

    SystemCheckStepModel {
        id: check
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
                symbolName: "checkmark.seal.fill"
                pointSize: 50 * Theme.textScale
                tint: Theme.blue
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("System Check")
                font.pixelSize: Theme.title.pixelSize
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Verifying your computer meets the requirements")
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
                spacing: 16

                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    visible: check.content === SystemCheckStepModel.Checking
                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        running: parent.visible
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Checking system...")
                        font: Theme.body
                        color: Theme.secondaryText
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: check.content === SystemCheckStepModel.Cards
                    spacing: 12
                    Repeater {
                        model: check
                        delegate: SystemCheckCard {
                            Layout.fillWidth: true
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        visible: check.recommendations.length > 0
                        implicitHeight: advice.implicitHeight + 24
                        radius: 8
                        color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.1)
                        ColumnLayout {
                            id: advice
                            anchors {
                                fill: parent
                                margins: 12
                            }
                            spacing: 8
                            RowLayout {
                                spacing: 8
                                Symbol {
                                    symbolName: "exclamationmark.triangle.fill"
                                    pointSize: Theme.headline.pixelSize
                                    tint: Theme.orange
                                }
                                Label {
                                    text: qsTr("Recommendations:")
                                    font: Theme.headline
                                }
                            }
                            Repeater {
                                model: check.recommendations
                                delegate: Label {
                                    required property string modelData
                                    Layout.fillWidth: true
                                    text: "• " + modelData
                                    textFormat: Text.PlainText
                                    font: Theme.caption
                                    color: Theme.secondaryText
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: check.content === SystemCheckStepModel.Error
                    spacing: 16
                    Symbol {
                        Layout.alignment: Qt.AlignHCenter
                        symbolName: "exclamationmark.triangle.fill"
                        pointSize: 40 * Theme.textScale
                        tint: Theme.orange
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("System Check Issue")
                        font.pixelSize: Theme.title3.pixelSize
                        font.weight: Font.Bold
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: check.error
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("You can skip this step and continue setup.")
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
        }
        StepFooter {
            Layout.fillWidth: true
            Layout.margins: 20
            forwardText: check.hasResult ? qsTr("Continue") : qsTr("Skip")
            forwardProminent: check.hasResult
            onBack: step.back()
            onForward: check.hasResult ? step.next() : step.skip()
        }
    }
}
