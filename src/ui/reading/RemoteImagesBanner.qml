import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// Offers the remote images a message's view blocked: for this message, or
// from its sender from now on.
Rectangle {
    id: banner

    property bool showsAlwaysAllow: true
    property string alwaysAllowTooltip

    signal displayImages()
    signal alwaysAllow()

    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.1)

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Symbol {
            symbolName: "photo.on.rectangle"
            pointSize: Theme.title2.pixelSize
            tint: Theme.blue
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                Layout.fillWidth: true
                text: qsTr("Remote images blocked for privacy")
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.Medium
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Images may contain tracking pixels")
                font: Theme.caption
                color: Theme.chipText(Theme.secondaryText, Theme.blue, 0.1, Theme.windowBackground)
                wrapMode: Text.WordWrap
            }
        }
        Button {
            text: qsTr("Display Images")
            font: Theme.body
            highlighted: true
            Accessible.name: text
            onClicked: banner.displayImages()
        }
        Button {
            visible: banner.showsAlwaysAllow
            text: qsTr("Always Allow Sender")
            font: Theme.body
            ToolTip.text: banner.alwaysAllowTooltip
            ToolTip.visible: hovered
            ToolTip.delay: 600
            Accessible.name: text
            Accessible.description: banner.alwaysAllowTooltip
            onClicked: banner.alwaysAllow()
        }
    }
}
