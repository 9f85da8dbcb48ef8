import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell

// The one-line strip above the email list: the manual run's progress, or the
// most important state of the program and how many messages are shown. A
// lasting state takes a line of its own beneath, never the strip's place.
Rectangle {
    id: bar

    property alias isProcessing: statusModel.isProcessing
    property alias progress: statusModel.progress
    property alias message: statusModel.message
    property alias categoryCount: statusModel.categoryCount

    readonly property real stripHeight: Math.round(44 * Theme.spacingScale)

    implicitHeight: stripHeight + (notices.visible ? notices.implicitHeight : 0)
    color: Theme.controlBackground

    StatusBarModel {
        id: statusModel
    }

    // The run's progress, made from the first step of its fade-in to the
    // last of its fade-out: most starts show no run.
    Loader {
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            leftMargin: 16
            rightMargin: 16
        }
        height: bar.stripHeight
        opacity: statusModel.isProcessing ? 1 : 0
        visible: opacity > 0
        active: visible
        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }

        sourceComponent: RowLayout {
            spacing: 12

            ProgressBar {
                Layout.preferredWidth: 200
                from: 0
                to: 1
                value: statusModel.progress
            }
            Label {
                Layout.preferredWidth: 35 * Theme.textScale
                horizontalAlignment: Text.AlignRight
                text: statusModel.percentText
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption.pixelSize
                color: Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                text: statusModel.message
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }
    }

    RowLayout {
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            leftMargin: 16
            rightMargin: 16
        }
        height: bar.stripHeight
        spacing: 12
        opacity: statusModel.isProcessing ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }

        Spinner {
            size: Theme.caption.pixelSize * 1.6
            visible: statusModel.status === StatusBarModel.BackgroundSync
            running: visible
        }
        Symbol {
            visible: statusModel.status !== StatusBarModel.BackgroundSync
            symbolName: statusModel.statusSymbol
            pointSize: Theme.caption.pixelSize
            tint: {
                switch (statusModel.status) {
                case StatusBarModel.SyncSkipped:
                case StatusBarModel.GeminiQuotaWarning:
                    return Theme.orange;
                case StatusBarModel.BackgroundSyncing:
                    return Theme.accent;
                default:
                    return Theme.green;
                }
            }
        }
        Label {
            id: statusLabel
            objectName: "statusText"
            Layout.fillWidth: true
            text: statusModel.statusText
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
            elide: Text.ElideRight
            ToolTip.text: text
            ToolTip.visible: truncated && statusHover.hovered
            HoverHandler {
                id: statusHover
            }
        }
        Label {
            visible: statusModel.summaryText !== ""
            text: statusModel.summaryText
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.readableOn(Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.7), bar.color)
        }
    }

    // The lasting notices, one a line: short enough to show whole, with the
    // whole of each in its tooltip and its description.
    ColumnLayout {
        id: notices
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            topMargin: bar.stripHeight
            leftMargin: 16
            rightMargin: 16
        }
        visible: noticeLines.count > 0
        spacing: 4

        Repeater {
            id: noticeLines
            model: statusModel.notices

            RowLayout {
                id: notice
                required property var modelData
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                spacing: 12

                Symbol {
                    symbolName: "exclamationmark.triangle.fill"
                    pointSize: Theme.caption.pixelSize
                    tint: Theme.orange
                }
                Label {
                    id: noticeLabel
                    objectName: "statusNotice"
                    Layout.fillWidth: true
                    text: notice.modelData.text
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                    Accessible.name: text
                    Accessible.description: notice.modelData.detail
                    ToolTip.text: notice.modelData.detail
                    ToolTip.visible: noticeHover.hovered && (truncated || ToolTip.text !== text)
                    ToolTip.delay: 500
                    HoverHandler {
                        id: noticeHover
                    }
                }
            }
        }
    }
}
