import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The Done column closed: a narrow green strip with the count; a press
// anywhere on it opens the column.
AbstractButton {
    id: strip

    property int count: 0

    implicitWidth: 60
    Accessible.name: qsTr("Show Done, %1").arg(Counts.text(count, qsTr("task"), qsTr("tasks")))

    background: Rectangle {
        radius: 8
        color: Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.1)
        border.width: 1
        border.color: Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.3)
    }
    contentItem: ColumnLayout {
        spacing: 8

        Item {
            Layout.fillHeight: true
        }
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbolName: "checkmark.circle.fill"
            pointSize: Theme.title.pixelSize
            tint: Theme.green
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Done")
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: strip.count
            textFormat: Text.PlainText
            font.pixelSize: Theme.headline.pixelSize
            font.bold: true
            color: Theme.readableOn(Theme.green, strip.background.color)
        }
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbolName: "chevron.left"
            pointSize: Theme.caption.pixelSize
            tint: Theme.secondaryText
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
