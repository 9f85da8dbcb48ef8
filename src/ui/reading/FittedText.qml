import QtQuick
import QtQuick.Controls
import Quillmarsh.Common
import Quillmarsh.Reading

// A text the user can select while it fits in `maximumLineCount` lines of
// its width; a longer one shows that many lines, the rest elided, and the
// whole of it (`toolTipText`) in its tooltip.
Item {
    id: fitted

    property string text
    property string toolTipText: text
    property font font: Theme.body
    property color color: Theme.primaryText
    property int maximumLineCount: 1
    property int elide: Text.ElideRight
    // Whether it is cut short: follows the shortened text, which lays itself
    // out only when asked and so may not be read from a binding.
    property bool cut: false

    implicitWidth: shortened.implicitWidth
    implicitHeight: cut ? shortened.implicitHeight : whole.implicitHeight

    SelectableText {
        id: whole

        width: fitted.width
        visible: !fitted.cut
        text: fitted.text
        font: fitted.font
        color: fitted.color
        wrapMode: fitted.maximumLineCount > 1 ? TextEdit.Wrap : TextEdit.NoWrap
    }
    Label {
        id: shortened

        objectName: "shortenedText"
        width: fitted.width
        visible: fitted.cut
        text: fitted.text
        textFormat: Text.PlainText
        font: fitted.font
        color: fitted.color
        wrapMode: fitted.maximumLineCount > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: fitted.maximumLineCount
        elide: fitted.elide
        Accessible.name: fitted.text
        onTruncatedChanged: fitted.cut = truncated
        Component.onCompleted: fitted.cut = truncated
        ToolTip.text: fitted.toolTipText
        ToolTip.visible: fitted.cut && pointer.hovered
        ToolTip.delay: 600

        HoverHandler {
            id: pointer
        }
    }
}
