import QtQuick
import Quillmarsh.Common

// One line of a message header: a caption such as "From:" and its values,
// wrapping at the width there is.
FlowLayout {
    id: row

    property string caption
    property font font: Theme.subheadline
    // Lines the caption up with values drawn on chips.
    property real captionTopPadding: 0

    spacing: 4

    SelectableText {
        text: row.caption
        font.family: row.font.family
        font.pixelSize: row.font.pixelSize
        font.weight: Font.DemiBold
        topPadding: row.captionTopPadding
        wrapMode: TextEdit.NoWrap
    }
}
