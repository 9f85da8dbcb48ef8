import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.SyncSettings

// The choice of smart or manual-range import, with what each does.
ColumnLayout {
    id: section

    required property FetchOptionsModel options

    spacing: 12

    Label {
        text: qsTr("Import Mode")
        font.pixelSize: Theme.subheadline.pixelSize
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
    }
    ChoiceBar {
        Layout.fillWidth: true
        ToolTip.text: qsTr("Smart Import progressively imports historical emails. Manual Range lets you specify exact dates.")
        ToolTip.visible: smart.hovered || manual.hovered
        ToolTip.delay: 600

        ButtonGroup {
            buttons: [smart, manual]
        }
        ChoiceButton {
            id: smart
            Layout.fillWidth: true
            checked: section.options.importMode === FetchOptionsModel.Smart
            text: qsTr("Smart Import")
            onClicked: section.options.importMode = FetchOptionsModel.Smart
        }
        ChoiceButton {
            id: manual
            Layout.fillWidth: true
            checked: section.options.importMode === FetchOptionsModel.Manual
            text: qsTr("Manual Range")
            onClicked: section.options.importMode = FetchOptionsModel.Manual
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
                text: section.options.modeInfo
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
        }
    }
}
