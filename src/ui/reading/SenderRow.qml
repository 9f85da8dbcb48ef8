import QtQuick
import Quillmarsh.Common
import Quillmarsh.Reading

// "From:", the sender's name and the address in angle brackets. A long name
// takes two lines at most and a long address one, each cut short with the
// whole sender in its tooltip.
HeaderRow {
    id: row

    property string name
    // "<address>", or empty for a sender without one.
    property string addressText
    property string whole

    caption: qsTr("From:")

    FittedText {
        maximumLineCount: 2
        text: row.name
        toolTipText: row.whole
        font: row.font
    }
    FittedText {
        visible: text !== ""
        text: row.addressText
        toolTipText: row.whole
        font: row.font
        color: Theme.secondaryText
        elide: Text.ElideMiddle
    }
}
