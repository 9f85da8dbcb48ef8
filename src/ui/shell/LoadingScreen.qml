import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.State

// Shown while all mail loads from the store, with the state's changing line.
Item {
    id: loading

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, loading.width - 48)
        spacing: 24

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            // The circle keeps its size whatever the text scale; the symbol grows.
            implicitWidth: 120
            implicitHeight: 120
            radius: 60
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)

            Symbol {
                anchors.centerIn: parent
                symbolName: "tray.full"
                pointSize: 50 * Theme.textScale
                tint: Theme.accent
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 480
            horizontalAlignment: Text.AlignHCenter
            text: MailState.loadingMessage
            textFormat: Text.PlainText
            font.pixelSize: Theme.title3.pixelSize
            font.weight: Font.Medium
            wrapMode: Text.WordWrap
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: loading.visible
        }
    }
}
