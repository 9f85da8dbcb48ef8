import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell

// The one-line strip above the email list: the manual run's progress, or the
// most important state of the program and how many messages are shown.
Rectangle {
    id: bar

    property alias isProcessing: status.isProcessing
    property alias progress: status.progress
    property alias message: status.message
    property alias categoryCount: status.categoryCount

    implicitHeight: Math.round(44 * Theme.spacingScale)
    color: Theme.controlBackground

    StatusBarModel {
        id: status
    }

    // The run's progress, made from the first step of its fade-in to the
    // last of its fade-out: most starts show no run.
    Loader {
        anchors {
            fill: parent
            leftMargin: 16
            rightMargin: 16
        }
        opacity: status.isProcessing ? 1 : 0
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
                value: status.progress
            }
            Label {
                Layout.preferredWidth: 35 * Theme.textScale
                horizontalAlignment: Text.AlignRight
                text: status.percentText
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption.pixelSize
                color: Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                text: status.message
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }
    }

    RowLayout {
        anchors {
            fill: parent
            leftMargin: 16
            rightMargin: 16
        }
        spacing: 12
        opacity: status.isProcessing ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }

        Spinner {
            size: Theme.caption.pixelSize * 1.6
            visible: status.status === StatusBarModel.BackgroundSync
            running: visible
        }
        Symbol {
            visible: status.status !== StatusBarModel.BackgroundSync
            symbolName: status.statusSymbol
            pointSize: Theme.caption.pixelSize
            tint: {
                switch (status.status) {
                case StatusBarModel.SignInNeeded:
                case StatusBarModel.SyncFailed:
                case StatusBarModel.ModelFailing:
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
            Layout.fillWidth: true
            text: status.statusText
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
            elide: Text.ElideRight
        }
        Label {
            visible: status.summaryText !== ""
            text: status.summaryText
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.readableOn(Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.7), bar.color)
        }
    }
}
