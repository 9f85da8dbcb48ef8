import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.ModelSettings

// The monthly cap of Gemini calls, this month's count against it, when it
// starts again, and the reset of the count.
Rectangle {
    id: box

    required property GeminiQuotaSettings quota
    readonly property color usageColor: quota.usageLevel === GeminiQuotaSettings.Critical
                                        ? Theme.red
                                        : quota.usageLevel === GeminiQuotaSettings.Warning ? Theme.orange : Theme.green

    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.05)

    ColumnLayout {
        id: content
        anchors {
            fill: parent
            margins: 12
        }
        spacing: 12

        Label {
            text: qsTr("Monthly API Call Quota")
            font.pixelSize: Theme.subheadline.pixelSize
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Set your monthly limit to control Google API costs")
            font: Theme.caption
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: box.quota.limitText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.Medium
                }
                Label {
                    text: box.quota.costText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
            Slider {
                Layout.fillWidth: true
                from: box.quota.minimumQuota
                to: box.quota.maximumQuota
                stepSize: 1000
                snapMode: Slider.SnapAlways
                value: box.quota.monthlyQuota
                Accessible.name: qsTr("Monthly API call limit")
                ToolTip.text: qsTr("Set your monthly API call limit")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onMoved: box.quota.monthlyQuota = Math.trunc(value)
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: box.quota.minimumQuotaText
                    textFormat: Text.PlainText
                    font: Theme.caption2
                    color: Theme.secondaryText
                }
                Label {
                    text: box.quota.maximumQuotaText
                    textFormat: Text.PlainText
                    font: Theme.caption2
                    color: Theme.secondaryText
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: qsTr("This Month")
                    font: Theme.caption
                    color: Theme.secondaryText
                }
                Label {
                    text: box.quota.usageText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.Medium
                }
            }
            Rectangle {
                id: track
                Layout.fillWidth: true
                implicitHeight: 8
                radius: 4
                color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.2)
                Accessible.role: Accessible.ProgressBar
                Accessible.name: qsTr("Calls this month")

                Rectangle {
                    width: track.width * box.quota.usageFill
                    height: parent.height
                    radius: 4
                    color: box.usageColor
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: box.quota.resetText
                    textFormat: Text.PlainText
                    font: Theme.caption2
                    color: Theme.secondaryText
                }
                Label {
                    text: box.quota.remainingText
                    textFormat: Text.PlainText
                    font: Theme.caption2
                    color: box.quota.remainingIsLow ? Theme.readableOn(Theme.red, Theme.windowBackground)
                                                    : Theme.secondaryText
                }
            }
        }
        InsetButton {
            text: qsTr("Reset Usage Counter")
            icon.source: Icons.source("arrow.clockwise")
            icon.width: Theme.caption.pixelSize
            icon.height: Theme.caption.pixelSize
            font: Theme.caption
            ToolTip.text: qsTr("Manually reset your usage counter (e.g., if you got a billing error)")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: box.quota.resetUsage()
        }
    }
}
