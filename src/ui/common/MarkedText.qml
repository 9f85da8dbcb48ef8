import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// Plain text whose lines may begin with a mark ("✅ ", "⚠️ "), each mark
// drawn in the colour emoji font (TextMarks) so that the marks of one text
// look alike; the line's words wrap beside their mark.
Column {
    id: marked

    property string text
    property font font: Theme.body
    property color color: Theme.primaryText
    property int horizontalAlignment: Text.AlignLeft

    Repeater {
        model: TextMarks.lines(marked.text)

        Item {
            required property var modelData

            width: marked.width
            implicitWidth: (mark.visible ? mark.implicitWidth + mark.gap : 0) + words.implicitWidth
            implicitHeight: Math.max(mark.visible ? mark.implicitHeight : 0, words.implicitHeight)

            Label {
                id: mark

                readonly property real gap: Math.round(marked.font.pixelSize / 3)

                visible: text !== ""
                text: parent.modelData.mark
                textFormat: Text.PlainText
                font.family: "emoji"
                font.pixelSize: marked.font.pixelSize
                Accessible.ignored: true
            }
            Label {
                id: words

                x: mark.visible ? mark.implicitWidth + mark.gap : 0
                width: parent.width - x
                // A mark's meaning, read out with its words.
                text: parent.modelData.text
                textFormat: Text.PlainText
                font: marked.font
                color: marked.color
                horizontalAlignment: marked.horizontalAlignment
                wrapMode: Text.WordWrap
                Accessible.name: (mark.visible ? mark.text + " " : "") + text
            }
        }
    }
}
