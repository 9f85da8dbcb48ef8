import QtQuick
import QtQuick.Controls
import Quillmarsh.Common
import Quillmarsh.Reading

// A message's subject as its heading, in bold: selectable while it fits in
// three lines; a longer one shows those three lines, the rest elided, and
// the whole subject in its tooltip.
Column {
    id: heading

    property string text
    // Whether it is cut short: follows the shortened text, which lays itself
    // out only when asked and so may not be read from a binding.
    property bool cut: false

    SelectableText {
        id: whole

        width: heading.width
        visible: !heading.cut
        text: heading.text
        font.family: Theme.title2.family
        font.pixelSize: Theme.title2.pixelSize
        font.bold: true
    }
    Label {
        id: shortened

        objectName: "shortenedSubject"
        width: heading.width
        visible: heading.cut
        text: heading.text
        textFormat: Text.PlainText
        font: whole.font
        color: Theme.primaryText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        Accessible.name: heading.text
        onTruncatedChanged: heading.cut = truncated
        Component.onCompleted: heading.cut = truncated
        ToolTip.text: heading.text
        ToolTip.visible: heading.cut && pointer.hovered
        ToolTip.delay: 600

        HoverHandler {
            id: pointer
        }
    }
}
