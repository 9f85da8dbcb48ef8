import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Onboarding

// Where the first run stands: a numbered circle per middle step, green with
// a check once done, blue for the step shown, joined by lines.
RowLayout {
    id: bar

    property alias viewModel: progress.viewModel

    spacing: 12
    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Setup progress")

    OnboardingProgressModel {
        id: progress
    }

    Repeater {
        model: progress

        delegate: RowLayout {
            id: item

            required property string title
            required property string number
            required property int stepState
            required property bool isLast

            readonly property bool isCurrent: stepState === OnboardingProgressModel.Current
            readonly property bool isComplete: stepState === OnboardingProgressModel.Complete

            Layout.fillWidth: !isLast
            spacing: 8

            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 16
                // The current step's blue deep enough for its white number.
                color: item.isComplete ? Theme.green
                     : item.isCurrent ? Theme.readableOn(Theme.blue, "white")
                     : Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.3)
                Accessible.ignored: true

                Symbol {
                    anchors.centerIn: parent
                    visible: item.isComplete
                    symbolName: "checkmark"
                    pointSize: 14 * Theme.textScale
                    tint: "white"
                }
                Label {
                    anchors.centerIn: parent
                    visible: !item.isComplete
                    text: item.number
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 14 * Theme.textScale
                    font.weight: Font.DemiBold
                }
            }
            Label {
                text: item.title
                textFormat: Text.PlainText
                font: Theme.caption
                color: item.isCurrent ? Theme.primaryText : Theme.secondaryText
                Accessible.name: item.isComplete ? qsTr("%1, done").arg(item.title) : item.isCurrent ? qsTr(
                                                                                                            "%1, current step").arg(
                                                                                                            item.title) : item.title
            }
            Rectangle {
                visible: !item.isLast
                Layout.fillWidth: true
                Layout.minimumWidth: 8
                implicitHeight: 2
                color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.3)
            }
        }
    }
}
