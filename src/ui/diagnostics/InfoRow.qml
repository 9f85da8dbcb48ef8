import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One line of the system information: the label at the leading edge, the
// value at the trailing edge.
RowLayout {
    id: row

    required property string label
    required property string value

    spacing: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Label {
        text: row.label + ":"
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
    }
    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.Medium
        elide: Text.ElideMiddle
    }
}
