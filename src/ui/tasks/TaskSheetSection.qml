import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One section of the task detail sheet: its heading above its content.
ColumnLayout {
    id: section

    property string heading
    default property alias content: body.data

    spacing: 8

    Label {
        visible: section.heading !== ""
        text: section.heading
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    ColumnLayout {
        id: body
        Layout.fillWidth: true
        spacing: 8
    }
}
