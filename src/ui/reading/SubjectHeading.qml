import QtQuick
import Quillmarsh.Common
import Quillmarsh.Reading

// A message's subject as its heading, in bold: selectable while it fits in
// three lines; a longer one shows those three lines, the rest elided, and
// the whole subject in its tooltip.
FittedText {
    maximumLineCount: 3
    font: Qt.font({
        family: Theme.title2.family,
        pixelSize: Theme.title2.pixelSize,
        bold: true
    })
}
