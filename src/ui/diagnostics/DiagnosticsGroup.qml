import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One titled box of the diagnostics tab: a symbol and a title above a frame
// that holds the content with a margin of 8 all round.
ColumnLayout {
    id: group

    property string title
    property string symbolName
    default property alias content: body.data

    spacing: 6

    RowLayout {
        spacing: 6

        Symbol {
            symbolName: group.symbolName
            pointSize: Theme.headline.pixelSize
        }
        Label {
            text: group.title
            textFormat: Text.PlainText
            font: Theme.headline
            Accessible.role: Accessible.Heading
        }
    }
    Frame {
        Layout.fillWidth: true
        padding: 8

        ColumnLayout {
            id: body
            anchors {
                left: parent.left
                right: parent.right
            }
            spacing: 12
        }
    }
}
