import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.SyncSettings

// The sheet over the main window during the first sync after onboarding:
// the phase, the progress and the pipeline's status line. "Continue in
// Background" closes it while the run goes on; the emails tab closes it
// when the run ends.
Dialog {
    id: overlay

    signal continueInBackground()

    anchors.centerIn: Overlay.overlay
    modal: true
    Overlay.modal: ModalDim {}
    closePolicy: Popup.NoAutoClose
    padding: 32
    width: Math.min(Math.max(400 * Theme.textScale, implicitContentWidth) + 2 * padding,
                    parent ? parent.width - 24 : Infinity)
    font: Theme.body
    // Its content names it.
    header: null

    InitialSyncOverlayModel {
        id: sync
    }

    contentItem: ColumnLayout {
        spacing: 24

        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 0
        }
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbolName: "envelope.badge.shield.half.filled"
            pointSize: 48
            tint: Theme.accent
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Setting Up Your Inbox")
            font: Theme.title2
            Accessible.role: Accessible.Heading
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: sync.phaseText
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            spacing: 8

            ProgressBar {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 300
                from: 0
                to: 1
                value: Math.max(0, Math.min(1, sync.progress || 0))
                Accessible.name: qsTr("Sync progress")
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: sync.percentText
                textFormat: Text.PlainText
                font.family: Theme.monospaceFamily
                font.pixelSize: Theme.caption.pixelSize
                color: Theme.secondaryText
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 400 * Theme.textScale
            Layout.alignment: Qt.AlignHCenter
            visible: sync.statusMessage !== ""
            text: sync.statusMessage
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 0
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 24
            flat: true
            text: qsTr("Continue in Background")
            font: Theme.caption
            palette.buttonText: Theme.secondaryText
            Accessible.name: text
            onClicked: overlay.continueInBackground()
        }
    }

    // At least 400 by 300 inside its margins.
    implicitHeight: Math.max(300, implicitContentHeight) + topPadding + bottomPadding
}
